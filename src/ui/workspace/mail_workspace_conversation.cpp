/*
 * Turns a loaded conversation into the list the reader shows. The steps depend on their order:
 * duplicates go before the size is checked, and sorting comes before the cut, which keeps the tail
 * as the newest.
 */
#include "ui/workspace/mail_workspace_conversation.h"

#include <algorithm>
#include <unordered_set>

namespace tolvanic {

bool conversationOrderLess(const MessageSummary& a, const MessageSummary& b) {
  if (a.receivedAt != b.receivedAt) return a.receivedAt < b.receivedAt;
  // Breaks ties so that equal times do not depend on load order.
  return a.key.id() < b.key.id();
}

std::vector<MessageSummary> displayedConversation(std::vector<MessageSummary> loaded, const MessageSummary& selected) {
  auto hasSelected = [&selected](const MessageSummary& summary) { return summary.key == selected.key; };
  if (std::none_of(loaded.begin(), loaded.end(), hasSelected)) loaded.push_back(selected);

  std::vector<MessageSummary> unique;
  std::unordered_set<MessageKey> seen;
  for (auto& summary : loaded) {
    if (seen.insert(summary.key).second) unique.push_back(std::move(summary));
  }
  std::stable_sort(unique.begin(), unique.end(), conversationOrderLess);
  if (unique.size() <= maxDisplayedConversationMessages) return unique;

  std::vector<MessageSummary> newest(unique.end() - maxDisplayedConversationMessages, unique.end());
  if (std::none_of(newest.begin(), newest.end(), hasSelected)) {
    // The oldest kept message gives way: of 40 with the 5th selected, the 5th and the 12th to 40th
    // remain.
    newest.erase(newest.begin());
    newest.push_back(*std::find_if(unique.begin(), unique.end(), hasSelected));
    std::stable_sort(newest.begin(), newest.end(), conversationOrderLess);
  }
  return newest;
}

}  // namespace tolvanic
