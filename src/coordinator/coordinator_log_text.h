#pragma once
// What the coordinator's log lines may carry of an error: its description passed through the diagnostics
// sanitizer, since servers echo user names and addresses in their error texts.

#include <exception>
#include <string>

namespace tolvanic {

std::string loggedErrorText(std::exception_ptr error);

}  // namespace tolvanic
