#pragma once

#include <exception>
#include <string>

namespace tolvanic {

// The text a caught error describes itself with: what() of a std::exception, a fixed text for anything else
// (and for a null pointer). Never throws.
std::string errorDescription(std::exception_ptr error) noexcept;

}  // namespace tolvanic
