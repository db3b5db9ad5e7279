#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvanic {

// What the compose window hands over to send one message.
struct ComposeDraft {
  std::vector<std::string> to;
  std::string subject;
  std::string body;
  std::optional<std::string> inReplyTo;
  std::vector<std::string> references;
  friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};

}  // namespace tolvanic
