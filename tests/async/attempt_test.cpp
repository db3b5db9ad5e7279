/*
 * Runs small callables through attemptCall and checks what comes back: a value or a success flag
 * when they return, a stored exception when they throw. Without a type argument every exception is
 * captured; with one, a different exception passes through to the caller.
 */
#include "async/attempt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "async/cancellation.h"

namespace tolvanic {
namespace {

class Refusal : public std::runtime_error {
 public:
  Refusal() : std::runtime_error("refused") {}
};

// An exception_ptr cannot be inspected directly, so the exception is thrown again and caught to
// read its text. The pointer must not be null, as rethrow_exception requires one.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "not a std::exception";
  }
}

TEST(AttemptCall, KeepsTheValueOrTheError) {
  const auto value = attemptCall([] { return 7; });
  EXPECT_EQ(value.value, 7);
  EXPECT_FALSE(value.error);

  int calls = 0;
  // A void callable has no value to hold, so succeeded tells a normal return from a throw.
  const auto done = attemptCall([&] { ++calls; });
  EXPECT_TRUE(done.succeeded);
  EXPECT_FALSE(done.error);
  EXPECT_EQ(calls, 1);

  // Without an error type every error is kept, cancellation included.
  const auto failed = attemptCall([]() -> int { throw std::logic_error("broken"); });
  EXPECT_FALSE(failed.value);
  EXPECT_EQ(errorText(failed.error), "broken");
  const auto cancelled = attemptCall([] { throw CancellationError(); });
  EXPECT_FALSE(cancelled.succeeded);
  EXPECT_TRUE(isCancellationError(cancelled.error));
}

TEST(AttemptCall, GivenAnErrorTypeKeepsOnlyThatType) {
  const auto refused = attemptCall<Refusal>([] { throw Refusal(); });
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(errorText(refused.error), "refused");

  // Any other error leaves the call as it would have without the helper.
  EXPECT_THROW(attemptCall<Refusal>([] { throw std::runtime_error("other"); }), std::runtime_error);
  EXPECT_THROW(attemptCall<Refusal>([]() -> int { throw CancellationError(); }), CancellationError);

  const auto fine = attemptCall<Refusal>([] { return std::string("kept"); });
  EXPECT_EQ(fine.value, "kept");
  EXPECT_FALSE(fine.error);
}

}  // namespace
}  // namespace tolvanic
