/*
 * Sorts accounts by building one text key per account, sorting a list of positions by those keys,
 * and then moving the accounts out in that order.
 */
#include "domain/mail_account_ordering.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"

namespace tolvanic {

std::vector<MailAccount> MailAccountOrdering::sorted(std::vector<MailAccount> accounts) {
  // Each key is normalised once (NFC included), so the comparisons are plain byte comparisons.
  std::vector<std::string> keys;
  keys.reserve(accounts.size());
  for (const auto& account : accounts) keys.push_back(nfc(normalizedAccountAddress(account.emailAddress)));
  std::vector<std::size_t> order(accounts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (int c = keys[a].compare(keys[b]); c != 0) return c < 0;
    return accounts[a].id < accounts[b].id;
  });
  std::vector<MailAccount> result;
  result.reserve(accounts.size());
  // Accounts are moved only once sorting has finished, because the comparator reads accounts[a].id
  // to break ties between equal keys.
  for (std::size_t index : order) result.push_back(std::move(accounts[index]));
  return result;
}

}  // namespace tolvanic
