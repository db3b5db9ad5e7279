/*
 * Finds an error's retry class by casting across from std::exception to ClassifiedError, which
 * works only when the thrown type inherits both.
 */
#include "domain/classified_error.h"

namespace tolvanic {

std::optional<RetryClass> retryClassOf(const std::exception& error) noexcept {
  if (const auto* classified = dynamic_cast<const ClassifiedError*>(&error)) return classified->retryClass();
  return std::nullopt;
}

std::optional<RetryClass> retryClassOf(std::exception_ptr error) noexcept {
  // Rethrowing a null exception_ptr is undefined behaviour.
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return retryClassOf(e);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tolvanic
