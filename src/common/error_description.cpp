/*
 * Turns an exception pointer into text by rethrowing it.
 */
#include "common/error_description.h"

namespace tolvanic {

std::string errorDescription(std::exception_ptr error) noexcept {
  static constexpr const char* unknown = "unknown error";
  if (!error) return unknown;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Building the string can itself throw, which noexcept would turn into termination.
    try {
      return e.what();
    } catch (...) {
      return unknown;
    }
  } catch (...) {
    return unknown;
  }
}

}  // namespace tolvanic
