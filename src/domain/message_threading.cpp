/*
 * Sorts summaries into conversations. Each message yields its normalised identifiers; a
 * per-account table remembers which input position first used each one, and a later use joins the
 * two positions in a union-find forest. The trees become groups, each group loses its duplicate
 * copies, is sorted by time and gets its id, and finally the conversations are sorted. The order
 * matters: linking comes before duplicate removal, and the id is taken from messages already
 * sorted. The other public entry points reuse these steps.
 */
#include "domain/message_threading.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"

namespace tolvanic {
namespace {

// Union-find over input positions.
class Forest {
 public:
  // Every position starts as its own root, so a message that shares no identifier ends up in a
  // group of one.
  explicit Forest(std::size_t size) : parent_(size) {
    for (std::size_t i = 0; i < size; ++i) parent_[i] = i;
  }

  // Follows parents to the root, then points every entry passed straight at it.
  std::size_t root(std::size_t i) {
    std::size_t top = i;
    while (parent_[top] != top) top = parent_[top];
    // With the chain 3 to 2 to 1 to 0, root(3) returns 0 and leaves 1, 2 and 3 all pointing at 0,
    // which keeps later lookups short.
    while (parent_[i] != top) {
      const std::size_t next = parent_[i];
      parent_[i] = top;
      i = next;
    }
    return top;
  }

  // The root of i becomes the parent, so a root is not necessarily the lowest position of its
  // tree: join(1, 0) makes 1 the root of 0.
  void join(std::size_t i, std::size_t j) {
    const std::size_t rootI = root(i);
    const std::size_t rootJ = root(j);
    if (rootI != rootJ) parent_[rootJ] = rootI;
  }

 private:
  std::vector<std::size_t> parent_;
};

// An identifier in the form tokens are matched in: normalised, then NFC, so canonically
// equivalent identifiers meet.
std::optional<std::string> matchingToken(const std::string& raw) {
  auto token = MessageThreading::normalizedIdentifier(raw);
  if (token) *token = nfc(*token);
  return token;
}

// The valid identifiers of one message, Message-ID first, then In-Reply-To, then
// References in order, each once.
std::vector<std::string> identifiersOf(const MessageSummary& summary) {
  std::vector<std::string> tokens;
  auto add = [&tokens](const std::string& raw) {
    // Comparing after normalisation makes "<A@x>" and "<a@x>" count as one identifier.
    auto token = matchingToken(raw);
    if (token && std::find(tokens.begin(), tokens.end(), *token) == tokens.end()) tokens.push_back(std::move(*token));
  };
  if (summary.messageID) add(*summary.messageID);
  if (summary.inReplyTo) add(*summary.inReplyTo);
  for (const auto& reference : summary.references) add(reference);
  return tokens;
}

// Points into the caller's input, which must outlive the entry. The key id is kept beside it so
// that sorting does not build it anew for each comparison.
struct Entry {
  const MessageSummary* summary;
  std::string keyID;
};

// Needs a non-empty list sorted oldest first. If the oldest message has Message-ID "<a@x>" and no
// references, and a reply references "<a@x>", the id ends in "<a@x>" with or without the reply.
std::string conversationID(const std::vector<Entry>& ordered) {
  std::string id = "conversation:" + ordered.front().summary->key.mailbox().accountID().lowercaseText() + ":";
  for (const auto& entry : ordered) {
    for (const auto& reference : entry.summary->references) {
      if (auto token = MessageThreading::normalizedIdentifier(reference)) return id + *token;
    }
  }
  for (const auto& entry : ordered) {
    if (!entry.summary->messageID) continue;
    if (auto token = MessageThreading::normalizedIdentifier(*entry.summary->messageID)) return id + *token;
  }
  return id + ordered.front().keyID;
}

// Drops later copies of a message: same Message-ID; a message without a valid one is
// keyed by "key:" and its key id, which no other message shares.
std::vector<Entry> withoutDuplicates(const std::vector<std::size_t>& group, const std::vector<MessageSummary>& input) {
  // Looking within one group is enough, because copies share their Message-ID token and so were
  // joined. A dropped copy's identifiers have already done their linking, but its references no
  // longer count towards the conversation id.
  std::vector<Entry> kept;
  kept.reserve(group.size());
  std::unordered_set<std::string> seen;
  for (std::size_t position : group) {
    const MessageSummary& summary = input[position];
    std::string keyID = summary.key.id();
    std::optional<std::string> messageID;
    if (summary.messageID) messageID = matchingToken(*summary.messageID);
    std::string duplicateKey = messageID ? std::move(*messageID) : "key:" + nfc(keyID);
    if (seen.insert(std::move(duplicateKey)).second) kept.push_back({&summary, std::move(keyID)});
  }
  return kept;
}

MessageConversation makeConversation(std::vector<Entry> entries) {
  // The key id breaks ties between equal times, so the result does not hinge on input order there.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const double ta = a.summary->receivedAt.secondsSinceReferenceDate;
    const double tb = b.summary->receivedAt.secondsSinceReferenceDate;
    if (ta != tb) return ta < tb;
    return textLess(a.keyID, b.keyID);
  });
  MessageConversation conversation;
  conversation.id = conversationID(entries);
  conversation.messages.reserve(entries.size());
  for (const auto& entry : entries) conversation.messages.push_back(*entry.summary);
  return conversation;
}

// Message identifiers are nearly always ASCII: trim and lower-case those without ICU.
// Within ASCII the white-space-and-newline set is U+0009 to U+000D and the space.
std::string asciiNormalizedIdentifier(std::string_view identifier) {
  auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = identifier.size();
  while (begin < end && isBlank(identifier[begin])) ++begin;
  while (end > begin && isBlank(identifier[end - 1])) --end;
  std::string token(identifier.substr(begin, end - begin));
  for (char& c : token) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return token;
}

bool isAscii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass as below
  // 0x80.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<std::string> MessageThreading::normalizedIdentifier(std::string_view identifier) {
  std::string token =
      isAscii(identifier) ? asciiNormalizedIdentifier(identifier) : fullLower(trimWhitespaceAndNewlines(identifier));
  // Outer line breaks are trimmed by now, so this rejects only inner ones: " <A@X>\r\n" gives
  // "<a@x>", while "<a\r\n@x>" gives nothing.
  if (token.empty() || token.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return token;
}

std::vector<std::string> MessageThreading::linkTokens(const MessageSummary& summary) { return identifiersOf(summary); }

std::vector<MessageConversation> MessageThreading::conversations(const std::vector<MessageSummary>& summaries) {
  if (summaries.empty()) return {};

  // Link: messages sharing an identifier within one account join one tree.
  // One token table per account, so tokens of different accounts never meet.
  Forest forest(summaries.size());
  std::unordered_map<Uuid, std::unordered_map<std::string, std::size_t>> firstPosition;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    auto& table = firstPosition[summaries[i].key.mailbox().accountID()];
    for (auto& token : identifiersOf(summaries[i])) {
      // The table keeps the first position for a token. If message 0 has a, message 1 has b and
      // message 2 has both, message 2 joins 0 and then 1, and all three form one tree.
      const auto [it, inserted] = table.try_emplace(std::move(token), i);
      if (!inserted) forest.join(i, it->second);
    }
  }

  // Group by tree in input order (a tree never spans accounts: its tokens name the account).
  std::unordered_map<std::size_t, std::size_t> groupOfRoot;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    // groups.size() is read before the new group is appended, so it is exactly that group's index.
    // Groups come out in the order of their first message, whichever position is the root.
    const auto [it, inserted] = groupOfRoot.try_emplace(forest.root(i), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(i);
  }

  std::vector<MessageConversation> result;
  result.reserve(groups.size());
  for (const auto& group : groups) result.push_back(makeConversation(withoutDuplicates(group, summaries)));

  std::stable_sort(result.begin(), result.end(), [](const MessageConversation& a, const MessageConversation& b) {
    // back() is the newest message, and it exists: each group holds at least one position and
    // duplicate removal keeps the first.
    const double ta = a.messages.back().receivedAt.secondsSinceReferenceDate;
    const double tb = b.messages.back().receivedAt.secondsSinceReferenceDate;
    if (ta != tb) return ta > tb;
    return textLess(a.id, b.id);
  });
  return result;
}

std::vector<std::vector<MessageSummary>> MessageThreading::groupMessages(const std::vector<MessageSummary>& summaries) {
  std::vector<std::vector<MessageSummary>> groups;
  for (auto& conversation : conversations(summaries)) groups.push_back(std::move(conversation.messages));
  return groups;
}

std::vector<MessageSummary> MessageThreading::conversationMessages(const MessageSummary& selected,
                                                                   const std::vector<MessageSummary>& candidates) {
  const Uuid& account = selected.key.mailbox().accountID();
  // The selected message goes in first because duplicate removal keeps the first copy; behind a
  // candidate with the same Message-ID it would be dropped and the search by key below would miss
  // it.
  std::vector<MessageSummary> input{selected};
  for (const auto& candidate : candidates) {
    if (candidate.key.mailbox().accountID() == account && !(candidate.key == selected.key)) input.push_back(candidate);
  }
  for (auto& conversation : conversations(input)) {
    const bool holdsSelected = std::any_of(conversation.messages.begin(), conversation.messages.end(),
                                           [&](const MessageSummary& m) { return m.key == selected.key; });
    if (holdsSelected) return std::move(conversation.messages);
  }
  return {selected};
}

}  // namespace tolvanic
