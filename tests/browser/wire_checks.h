#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/json.h"

// Checks shared by the launcher protocol tests.
namespace tolvanic::testing {

// One line that must fail to read: the error's kind, coding path and, when given, description.
struct WireFailure {
  std::string line;
  DecodingErrorKind kind;
  std::string path;
  std::string description = {};
};

template <class T>
void expectWireFailure(const WireFailure& failure) {
  SCOPED_TRACE(failure.line);
  try {
    decodeJson<T>(failure.line);
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(rawText(error.kind), rawText(failure.kind)) << error.description;
    EXPECT_EQ(error.pathText(), failure.path) << error.description;
    if (!failure.description.empty()) {
      EXPECT_EQ(error.description, failure.description);
    }
  }
}

}  // namespace tolvanic::testing
