#pragma once
// Which messages of a conversation the reader shows: one per key, oldest first, at most
// maxDisplayedConversationMessages, always the selected one.

#include <cstddef>
#include <vector>

#include "domain/message_summary.h"

namespace tolvanic {

inline constexpr std::size_t maxDisplayedConversationMessages = 30;

// Orders by receipt time, equal times by key id text.
bool conversationOrderLess(const MessageSummary& a, const MessageSummary& b);

// The conversation as loaded from the store, with `selected` appended when missing, repeated keys removed (the
// first met stays), sorted, and cut to the newest messages while keeping the selected one.
std::vector<MessageSummary> displayedConversation(std::vector<MessageSummary> loaded, const MessageSummary& selected);

}  // namespace tolvanic
