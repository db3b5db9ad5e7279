#pragma once
// What the coordinator's log lines may carry of an error: its description passed through the diagnostics
// sanitizer, since servers echo user names and addresses in their error texts.

#include <exception>
#include <string>

#include "common/uuid.h"

namespace tolvanic {

std::string loggedErrorText(std::exception_ptr error);
/// The same, with the account's id (as the registry's refusals name it) replaced by its hashed log form.
std::string loggedErrorText(std::exception_ptr error, const Uuid& accountID);

}  // namespace tolvanic
