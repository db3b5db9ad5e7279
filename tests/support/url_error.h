#pragma once
// A failure of URL loading that carries nothing but its code, for tests that need an error of a given code without
// the client that would raise it.

#include <optional>
#include <stdexcept>
#include <string>

#include "common/url_error.h"

namespace tolvanic {

class UrlError : public std::runtime_error, public UrlErrorCodeCarrying {
 public:
  explicit UrlError(UrlErrorCode code) : std::runtime_error("URL error " + std::to_string(int(code))), code_(code) {}
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override { return code_; }

 private:
  UrlErrorCode code_;
};

}  // namespace tolvanic
