#pragma once

#include <cstdint>

namespace tolvanic {

// What SELECT reported for a mailbox (any mailbox, INBOX or not).
struct InboxSelectStatus {
  std::uint32_t uidValidity = 0;
  std::uint32_t uidNext = 0;
  std::int64_t messageCount = 0;

  friend bool operator==(const InboxSelectStatus&, const InboxSelectStatus&) = default;
};

}  // namespace tolvanic
