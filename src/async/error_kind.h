#pragma once

#include <exception>

namespace tolvanic {

// Whether `error` holds an exception of type Error or of one derived from it.
template <typename Error>
bool holdsError(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Error&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tolvanic
