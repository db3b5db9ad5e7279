/*
 * Checks how an exception pointer is turned into text.
 */
#include "common/error_description.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvanic {
namespace {

TEST(ErrorDescription, StandardErrorsGiveTheirTextAnythingElseAFixedOne) {
  EXPECT_EQ(errorDescription(std::make_exception_ptr(std::runtime_error("server said no"))), "server said no");
  EXPECT_EQ(errorDescription(std::make_exception_ptr(42)), "unknown error");
  // Here nullptr makes an empty exception_ptr, which holds nothing to rethrow and still has to
  // give text.
  EXPECT_EQ(errorDescription(nullptr), "unknown error");
}

}  // namespace
}  // namespace tolvanic
