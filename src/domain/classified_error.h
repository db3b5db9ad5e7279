#pragma once
// An error that names, where it is raised, the failure class the windows show and whether a later attempt may help.

#include <exception>
#include <optional>
#include <string_view>

#include "domain/enum_text.h"
#include "domain/mailbox_operation_failure.h"

namespace tolvanic {

// Whether repeating a failed operation may help.
enum class RetryClass {
  temporary,       // a later attempt may succeed
  permanent,       // retrying cannot help
  connectionLost,  // the connection failed; a new one may succeed
};

template <>
struct EnumTexts<RetryClass> {
  static constexpr std::string_view name = "RetryClass";
  static constexpr std::array<std::string_view, 3> texts{"temporary", "permanent", "connectionLost"};
};

// Implemented by the errors of the store, the mail engine, the account registry, Microsoft sign-in and the proxy
// runtime beside std::exception; classifyKnownFailure() and retryClassOf() read it.
class ClassifiedError {
 public:
  virtual MailboxOperationFailure failureClass() const noexcept = 0;
  virtual RetryClass retryClass() const noexcept = 0;

 protected:
  ~ClassifiedError() = default;
};

// The retry class `error` names, or nothing when it names none. Never throws; a null pointer names none.
std::optional<RetryClass> retryClassOf(const std::exception& error) noexcept;
std::optional<RetryClass> retryClassOf(std::exception_ptr error) noexcept;

}  // namespace tolvanic
