#pragma once
// Writing and comparing expected call-log entries.

#include <string>
#include <vector>

namespace tolvanic {

/// The log entry "name(arguments)".
std::string call(const std::string& name, const std::string& arguments = {});
void append(std::vector<std::string>& to, const std::vector<std::string>& more);
/// Compares logs entry by entry (a gtest failure per difference), leaving out the watches INBOX watch loops open at
/// their own pace; an expected entry ending in "*)" matches any arguments after that point.
void expectCalls(std::vector<std::string> actual, const std::vector<std::string>& expected);

}  // namespace tolvanic
