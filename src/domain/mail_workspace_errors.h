#pragma once

#include <exception>
#include <string>

#include "domain/deferred_localized_text.h"
#include "domain/mailbox_selection.h"

namespace tolvanic {

// One account's refresh ended in failure(reason) while all accounts were refreshed.
class MailWorkspaceHardRefreshFailure : public std::exception {
 public:
  explicit MailWorkspaceHardRefreshFailure(DeferredLocalizedText reason) : reason_(std::move(reason)) {}

  const DeferredLocalizedText& reason() const { return reason_; }
  // The reason in the interface language in effect at the moment of the call.
  std::string description() const { return reason_.displayText(); }
  // description(), kept per thread until that thread's next call.
  const char* what() const noexcept override;

  friend bool operator==(const MailWorkspaceHardRefreshFailure& a, const MailWorkspaceHardRefreshFailure& b) {
    return a.reason_ == b.reason_;
  }

 private:
  DeferredLocalizedText reason_;
};

// Part of the contract; nothing raises it yet.
class MailWorkspaceCapabilityPendingError : public std::exception {
 public:
  explicit MailWorkspaceCapabilityPendingError(AggregatableMailboxRole role) : role_(role) {}
  AggregatableMailboxRole role() const { return role_; }
  const char* what() const noexcept override { return "MailWorkspaceCapabilityPendingError"; }
  friend bool operator==(const MailWorkspaceCapabilityPendingError& a, const MailWorkspaceCapabilityPendingError& b) {
    return a.role_ == b.role_;
  }

 private:
  AggregatableMailboxRole role_;
};

namespace detail {
// A field-less error: every value equals every other of its type.
template <typename Tag>
class FieldlessWorkspaceError : public std::exception {
 public:
  const char* what() const noexcept override { return Tag::name; }
  friend bool operator==(const FieldlessWorkspaceError&, const FieldlessWorkspaceError&) { return true; }
};
struct StorageUnavailableTag {
  static constexpr const char* name = "MailWorkspaceStorageUnavailableError";
};
struct PublicIPUnavailableTag {
  static constexpr const char* name = "MailWorkspacePublicIPUnavailableError";
};
struct MutationUnavailableTag {
  static constexpr const char* name = "MailWorkspaceMutationUnavailableError";
};
struct AccountActivationUnavailableTag {
  static constexpr const char* name = "MailWorkspaceAccountActivationUnavailableError";
};
}  // namespace detail

// No local message query store, or no catalogue store for a role mailbox other than the inbox and Sent.
using MailWorkspaceStorageUnavailableError = detail::FieldlessWorkspaceError<detail::StorageUnavailableTag>;
// The loader offers no public-address lookup.
using MailWorkspacePublicIPUnavailableError = detail::FieldlessWorkspaceError<detail::PublicIPUnavailableTag>;
// The loader offers no message changes.
using MailWorkspaceMutationUnavailableError = detail::FieldlessWorkspaceError<detail::MutationUnavailableTag>;
// An account selection cannot be activated: the account, its proxy binding or its profile is missing.
using MailWorkspaceAccountActivationUnavailableError =
    detail::FieldlessWorkspaceError<detail::AccountActivationUnavailableTag>;

}  // namespace tolvanic
