#pragma once
// One job of the outbox as the store keeps it and the windows list it: the message, its status, its attempts and
// why a pending job waits. A plain value; the store's queue (store/outbox_repository.h) reads and writes it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/enum_text.h"
#include "domain/outgoing_message.h"

namespace tolvanic {

enum class OutboxStatus { pending, sending, sent, failed };

template <>
struct EnumTexts<OutboxStatus> {
  static constexpr std::string_view name = "OutboxStatus";
  static constexpr std::array<std::string_view, 4> texts{"pending", "sending", "sent", "failed"};
};
TOLVANIC_ENUM_JSON(OutboxStatus)

// Why a pending job waits: its account's proxy node is not its profile's active node, its account's server
// refused the sign-in and the account waits for the user, or its account's route (the node or a server behind it)
// did not answer and the job goes once it answers again. Each is its account's, not the message's: the account's
// mail written after such a job waits behind it.
enum class OutboxBlockedReason { accountNodeInactive, signInHeld, routeNotAnswering };

template <>
struct EnumTexts<OutboxBlockedReason> {
  static constexpr std::string_view name = "OutboxBlockedReason";
  static constexpr std::array<std::string_view, 3> texts{"account_node_inactive", "sign_in_held",
                                                         "route_not_answering"};
};
TOLVANIC_ENUM_JSON(OutboxBlockedReason)

// The stored failure of a job whose attempt ended after the end of its data was about to go out, without the
// server's answer to it (a crash or a kill, a lost connection, no reply in time): the server may have the message,
// so it is neither sent again nor dropped without a word.
inline constexpr std::string_view kOutboxInterruptedAfterDataEnd = "interruptedAfterDataEnd";
// The stored failure of a job whose attempt was still under way when the program quit: whether the server has it is
// unknown, so it is not sent again by itself.
inline constexpr std::string_view kOutboxInterruptedByQuit = "interruptedByQuit";

struct OutboxJobRecord {
  Uuid id;
  Uuid accountID;
  std::string subject;
  OutgoingMessage message;
  std::int64_t attemptCount = 0;
  std::optional<std::string> lastError;
  OutboxStatus status = OutboxStatus::pending;
  Timestamp createdAt;
  std::optional<Timestamp> nextAttemptAt;
  std::optional<OutboxBlockedReason> blockedReason;

  friend bool operator==(const OutboxJobRecord&, const OutboxJobRecord&) = default;
};

}  // namespace tolvanic
