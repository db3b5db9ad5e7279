#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include "common/uuid.h"
#include "domain/enum_text.h"
#include "domain/mailbox_key.h"
#include "domain/mailbox_role.h"

namespace tolvanic {

// One account, or all accounts.
class AccountScope {
 public:
  static AccountScope allAccounts() { return AccountScope(std::nullopt); }
  static AccountScope account(Uuid id) { return AccountScope(id); }

  // The account of `account`, nothing for `allAccounts`.
  const std::optional<Uuid>& accountID() const { return accountID_; }

  friend bool operator==(const AccountScope&, const AccountScope&) = default;

 private:
  explicit AccountScope(std::optional<Uuid> id) : accountID_(id) {}
  std::optional<Uuid> accountID_;
};

// A mailbox role that can be shown across accounts. Shares order and codes with the
// first eight cases of MailboxRole, so the two convert and compare directly.
enum class AggregatableMailboxRole { inbox, flagged, sent, drafts, junk, trash, archive, allMail };

template <>
struct EnumTexts<AggregatableMailboxRole> {
  static constexpr std::string_view name = "AggregatableMailboxRole";
  static constexpr std::array<std::string_view, 8> texts{"inbox", "flagged", "sent",    "drafts",
                                                         "junk",  "trash",   "archive", "allMail"};
};

TOLVANIC_ENUM_JSON(AggregatableMailboxRole)

constexpr MailboxRole mailboxRole(AggregatableMailboxRole role) { return static_cast<MailboxRole>(role); }
// Nothing for `custom`.
constexpr std::optional<AggregatableMailboxRole> aggregatableRole(MailboxRole role) {
  if (role == MailboxRole::custom) return std::nullopt;
  return static_cast<AggregatableMailboxRole>(role);
}

class MailboxSelectionError;

// What the user looks at: one physical mailbox, one role across the accounts of the
// scope, or the starred messages of the scope.
class MailboxTarget {
 public:
  struct Physical {
    MailboxKey key;
    friend bool operator==(const Physical&, const Physical&) = default;
  };
  struct Aggregate {
    AggregatableMailboxRole role;
    friend bool operator==(const Aggregate&, const Aggregate&) = default;
  };
  struct VirtualStarred {
    friend bool operator==(const VirtualStarred&, const VirtualStarred&) = default;
  };
  using Value = std::variant<Physical, Aggregate, VirtualStarred>;

  static MailboxTarget physical(MailboxKey key) { return MailboxTarget(Physical{std::move(key)}); }
  static MailboxTarget aggregate(AggregatableMailboxRole role) { return MailboxTarget(Aggregate{role}); }
  static MailboxTarget virtualStarred() { return MailboxTarget(VirtualStarred{}); }

  const Value& value() const { return value_; }
  bool isPhysical() const { return std::holds_alternative<Physical>(value_); }
  // The key of a physical target, nullptr otherwise.
  const MailboxKey* physicalKey() const;
  // The role of an aggregate target, nothing otherwise.
  std::optional<AggregatableMailboxRole> aggregateRole() const;

  // Throws MailboxSelectionError when a physical target does not fit the scope:
  // any physical target in allAccounts, or a key of another account.
  void validate(const AccountScope& scope) const;

  friend bool operator==(const MailboxTarget&, const MailboxTarget&) = default;

 private:
  explicit MailboxTarget(Value value) : value_(std::move(value)) {}
  Value value_;
};

// Why a target does not fit a scope. Carries no text for the user.
class MailboxSelectionError : public std::runtime_error {
 public:
  enum class Kind { physicalTargetInAllAccountsScope, physicalTargetAccountMismatch };

  static MailboxSelectionError physicalTargetInAllAccountsScope(MailboxKey key);
  static MailboxSelectionError physicalTargetAccountMismatch(Uuid expected, Uuid actual);

  Kind kind() const { return kind_; }
  // physicalTargetInAllAccountsScope: the rejected key.
  const std::optional<MailboxKey>& key() const { return key_; }
  // physicalTargetAccountMismatch: the scope's account and the key's account.
  const std::optional<Uuid>& expected() const { return expected_; }
  const std::optional<Uuid>& actual() const { return actual_; }

  friend bool operator==(const MailboxSelectionError& a, const MailboxSelectionError& b) {
    return a.kind_ == b.kind_ && a.key_ == b.key_ && a.expected_ == b.expected_ && a.actual_ == b.actual_;
  }

 private:
  MailboxSelectionError(Kind kind, std::optional<MailboxKey> key, std::optional<Uuid> expected,
                        std::optional<Uuid> actual);

  Kind kind_;
  std::optional<MailboxKey> key_;
  std::optional<Uuid> expected_;
  std::optional<Uuid> actual_;
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::AccountScope> {
  std::size_t operator()(const tolvanic::AccountScope& scope) const noexcept;
};

template <>
struct std::hash<tolvanic::MailboxTarget> {
  std::size_t operator()(const tolvanic::MailboxTarget& target) const;
};
