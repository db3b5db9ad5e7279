#pragma once
// Which accounts a profile's node change concerns, and which node a rotation moves the profile to. Node names compare
// by canonical equivalence (the same name typed composed or decomposed is one node).

#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "domain/mail_account.h"

namespace tolvanic {

/// The accounts bound to the profile, with or without a node, in the order given.
std::vector<MailAccount> boundAccounts(const std::vector<MailAccount>& accounts, const Uuid& profileID);

/// Whether the account's bound node is `node`; an absent node matches only an account without binding or node.
bool isOnNode(const MailAccount& account, const std::optional<std::string>& node);

/// The distinct nodes of the bound accounts in ascending order; of equivalent spellings the first account's is kept.
std::vector<std::string> rotationPool(const std::vector<MailAccount>& bound);

/// The first pool name that differs from `current` (any name when there is no current node); absent when none does.
/// Deliberately not the name after the current one: with A, B and C, A gives B, B gives A and C gives A.
std::optional<std::string> nextRotationNode(const std::vector<std::string>& pool,
                                            const std::optional<std::string>& current);

}  // namespace tolvanic
