/*
 * Checks classifyMailboxOperationFailure against a table of errors. Each row holds a factory for
 * an exception pointer and the expected kind. The loop classifies the pointer first, then rethrows
 * it and classifies the caught std::exception by reference, so both ways in must give the same
 * answer.
 */
#include "coordinator_faces/mailbox_operation_failure_classification.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "async/cancellation.h"
#include "async/timeout_error.h"
#include "common/json.h"
#include "support/url_error.h"

namespace tolvanic {

// Stands outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup
// and prints the raw text in a failed comparison.
void PrintTo(MailboxOperationFailure failure, std::ostream* os) { *os << rawText(failure); }

namespace {

using F = MailboxOperationFailure;

struct ClassifyCase {
  std::string name;
  std::function<std::exception_ptr()> make;
  F expected;
};

// E is deduced from the argument, so the exception pointer holds the concrete type; passing the
// error as a base class would slice off its code before it could be classified.
template <class E>
std::function<std::exception_ptr()> raising(E error) {
  return [error] { return std::make_exception_ptr(error); };
}

std::function<std::exception_ptr()> urlError(UrlErrorCode code) { return raising(UrlError(code)); }
std::function<std::exception_ptr()> systemError(std::error_code code) { return raising(std::system_error(code)); }
// make_error_code puts an errc in the generic category. The ECONNRESET row builds its code in the
// system category instead, so both categories are exercised.
std::function<std::exception_ptr()> errnoError(std::errc code) { return systemError(std::make_error_code(code)); }

// An error of another layer that names its URL code.
class CarryingError : public std::runtime_error, public UrlErrorCodeCarrying {
 public:
  explicit CarryingError(std::optional<UrlErrorCode> code) : std::runtime_error("carrying"), code_(code) {}
  // std::exception has no such member, so in the by-reference check the code is reachable only
  // through the object's dynamic type. An empty optional is expected to classify as unknown.
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override { return code_; }

 private:
  std::optional<UrlErrorCode> code_;
};

TEST(MailboxOperationFailureClassify, Table) {
  // The type alone does not settle the outcome: a system_error is offline with ECONNREFUSED,
  // cancelled with ECANCELED and unknown with ENOENT.
  const std::vector<ClassifyCase> cases = {
      {"task cancellation", raising(CancellationError()), F::cancelled},
      {"null", [] { return std::exception_ptr(); }, F::unknown},
      {"non-standard exception", [] { return std::make_exception_ptr(42); }, F::unknown},
      {"database error", raising(std::runtime_error("SQLite: disk I/O error")), F::unknown},
      {"decoding error", raising(DecodingError(DecodingErrorKind::keyNotFound, {"key"}, "missing")), F::unknown},
      // URL errors by code, every code of the table.
      {"-1009", urlError(UrlErrorCode::notConnectedToInternet), F::offline},
      {"-1005", urlError(UrlErrorCode::networkConnectionLost), F::offline},
      {"-1004", urlError(UrlErrorCode::cannotConnectToHost), F::offline},
      {"-1003", urlError(UrlErrorCode::cannotFindHost), F::offline},
      {"-1006", urlError(UrlErrorCode::dnsLookupFailed), F::offline},
      {"-1001", urlError(UrlErrorCode::timedOut), F::offline},
      {"-1020", urlError(UrlErrorCode::dataNotAllowed), F::offline},
      {"-1018", urlError(UrlErrorCode::internationalRoamingOff), F::offline},
      {"-1019", urlError(UrlErrorCode::callIsActive), F::offline},
      {"-1008", urlError(UrlErrorCode::resourceUnavailable), F::offline},
      {"-999", urlError(UrlErrorCode::cancelled), F::cancelled},
      {"-1012", urlError(UrlErrorCode::userCancelledAuthentication), F::cancelled},
      {"-1013", urlError(UrlErrorCode::userAuthenticationRequired), F::authenticationRequired},
      {"-1011", urlError(UrlErrorCode::badServerResponse), F::unknown},
      {"-1200", urlError(UrlErrorCode::secureConnectionFailed), F::unknown},
      // Linux errors that mean the same (Asio's socket errors are these errno values).
      {"ECONNREFUSED", errnoError(std::errc::connection_refused), F::offline},
      {"ENETUNREACH", errnoError(std::errc::network_unreachable), F::offline},
      {"ECONNRESET system", systemError({ECONNRESET, std::system_category()}), F::offline},
      {"ETIMEDOUT generic", errnoError(std::errc::timed_out), F::offline},
      {"ECANCELED", errnoError(std::errc::operation_canceled), F::cancelled},
      {"ENOENT is not networking", errnoError(std::errc::no_such_file_or_directory), F::unknown},
      // The kit's time-out, and errors of other layers that name their code.
      {"time-out", raising(TimeoutError()), F::offline},
      {"carrying cannotConnectToHost", raising(CarryingError(UrlErrorCode::cannotConnectToHost)), F::offline},
      {"carrying userAuthenticationRequired", raising(CarryingError(UrlErrorCode::userAuthenticationRequired)),
       F::authenticationRequired},
      {"carrying serverCertificateUntrusted", raising(CarryingError(UrlErrorCode::serverCertificateUntrusted)),
       F::unknown},
      {"carrying no code", raising(CarryingError(std::nullopt)), F::unknown},
  };
  for (const auto& c : cases) {
    const std::exception_ptr error = c.make();
    EXPECT_EQ(classifyMailboxOperationFailure(error), c.expected) << c.name;
    // Rethrowing a null pointer is undefined behaviour, so the "null" row ends after the pointer
    // check.
    if (!error) continue;
    try {
      // Rethrowing recovers a reference to the stored error. The row holding the int 42 lands in
      // the catch-all, since it has no std::exception to pass on, and so is checked by pointer
      // only.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // Catching by reference keeps the dynamic type; catching by value would leave a bare
      // std::exception and lose the code.
      EXPECT_EQ(classifyMailboxOperationFailure(e), c.expected) << c.name << " (by reference)";
    } catch (...) {
    }
  }
}

}  // namespace
}  // namespace tolvanic
