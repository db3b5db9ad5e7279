#pragma once

#include <exception>
#include <optional>
#include <string_view>

namespace tolvanic {

// How a failed send may be retried.
enum class SendFailureClass {
  connectionDead,  // the SMTP connection failed or answered unreadably
  permanent,       // retrying cannot help
  temporary,       // a later attempt may succeed
  unknown,         // not recognised
};

std::string_view toString(SendFailureClass failureClass);
std::optional<SendFailureClass> sendFailureClassFromString(std::string_view text);

// The SMTP client's kinds and reply codes map by table; any other error by the retry class it names
// (domain/classified_error.h: connectionLost is connectionDead), and one that names none is unknown.
struct SendFailureClassifier {
  static SendFailureClass classify(const std::exception& error);
  static SendFailureClass classify(std::exception_ptr error);
};

}  // namespace tolvanic
