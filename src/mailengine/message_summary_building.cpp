#include "mailengine/message_summary_building.h"

#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/text.h"

namespace tolvanic {

namespace {

// Double quotes around a display name are dropped at both ends.
std::string stripQuotes(std::string text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == '"') ++first;
  while (last > first && text[last - 1] == '"') --last;
  text.erase(last);
  text.erase(0, first);
  return text;
}

void appendTrimmedAddresses(const std::vector<ImapAddress>& addresses, std::vector<std::string>& texts) {
  for (const auto& address : addresses) {
    auto text = takeTrimmed(address.text());
    if (!text.empty()) texts.push_back(std::move(text));
  }
}

std::optional<std::string> recipientSummary(const std::vector<std::string>& to) {
  if (to.empty()) return std::nullopt;
  std::string joined;
  for (const auto& address : to) {
    if (!joined.empty()) joined += ", ";
    joined += address;
  }
  return joined;
}

// The first header field of that name (case-insensitive), moved out of the message.
std::optional<std::string> takeHeader(ImapMessageInfo& info, std::string_view name) {
  for (auto& [key, value] : info.headers)
    if (asciiEqualsNoCase(key, name)) return std::move(value);
  return std::nullopt;
}

bool isDomainCharacter(char c) { return isAsciiAlphanumeric(c) || c == '.' || c == '-'; }
bool isLocalCharacter(char c) { return isDomainCharacter(c) || c == '_' || c == '%' || c == '+'; }

// As messageIdentifierText, taking the text over.
std::optional<std::string> identifierText(std::string raw) {
  auto whole = takeTrimmed(std::move(raw));
  std::string_view text = whole;
  const bool bracketed = text.size() >= 2 && text.front() == '<' && text.back() == '>';
  if (bracketed) text = text.substr(1, text.size() - 2);
  const auto at = text.find('@');
  if (text.empty() || at == 0 || at == std::string::npos || at + 1 == text.size()) return std::nullopt;
  // An identifier that would break out of its header (line breaks, brackets, blanks) is not one.
  for (char c : text) {
    if (c == '<' || c == '>' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  if (bracketed) return whole;
  std::string out;
  out.reserve(text.size() + 2);
  out += '<';
  out += text;
  out += '>';
  return out;
}

// The identifiers of a References field, each in its "<local@domain>" form: every "<...>" whose inside is not empty
// and holds no bracket and no blank. One pass over the text: headers of any length cost no more than their size.
std::vector<std::string> referenceTexts(const std::optional<std::string>& field) {
  std::vector<std::string> references;
  if (!field) return references;
  const std::string_view text = *field;
  std::size_t open = text.find('<');
  while (open != std::string_view::npos) {
    std::size_t end = open + 1;
    while (end < text.size() && text[end] != '<' && text[end] != '>' && !isAsciiBlank(text[end])) ++end;
    if (end < text.size() && text[end] == '>' && end > open + 1) {
      if (auto reference = identifierText(std::string(text.substr(open + 1, end - open - 1))))
        references.push_back(std::move(*reference));
      ++end;
    }
    open = text.find('<', end);
  }
  return references;
}

// The first run of the text shaped like an address, [A-Z0-9._%+-]+ "@" [A-Z0-9.-]+ "." [A-Z]{2,} in any letter
// case, as a leftmost greedy match finds it: the local part is a whole run of its characters ending at "@", and the
// domain ends at the last dot of the following run that is followed by two letters, taking all letters after it.
// Each character is looked at a bounded number of times.
std::optional<std::string_view> firstAddressLikeRun(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    if (!isLocalCharacter(text[start])) {
      ++start;
      continue;
    }
    std::size_t at = start;
    while (at < text.size() && isLocalCharacter(text[at])) ++at;
    if (at == text.size() || text[at] != '@') {
      start = at;
      continue;
    }
    std::size_t domainEnd = at + 1;
    while (domainEnd < text.size() && isDomainCharacter(text[domainEnd])) ++domainEnd;
    for (std::size_t dot = domainEnd; dot-- > at + 2;) {
      // Letters are domain characters: both lie inside the run.
      if (text[dot] != '.' || dot + 2 >= domainEnd || !isAsciiLetter(text[dot + 1]) || !isAsciiLetter(text[dot + 2]))
        continue;
      std::size_t end = dot + 3;
      while (end < text.size() && isAsciiLetter(text[end])) ++end;
      return text.substr(start, end - start);
    }
    start = at + 1;  // the domain's run begins the next candidate
  }
  return std::nullopt;
}

}  // namespace

Timestamp distantPast() { return Timestamp::fromReferenceSeconds(-63114076800.0); }

ParsedSender parseSenderAddress(const std::optional<std::string>& from) {
  if (!from) return {std::nullopt, ""};
  const auto trimmedFrom = trimWhitespaceAndNewlines(*from);
  const std::string_view text = trimmedFrom;
  if (text.empty()) return {std::nullopt, ""};
  const auto open = text.find('<');
  if (open != std::string::npos) {
    const auto close = text.find('>', open + 1);
    if (close != std::string::npos) {
      auto address = trimWhitespaceAndNewlines(text.substr(open + 1, close - open - 1));
      if (!address.empty()) {
        auto name = stripQuotes(trimWhitespaceAndNewlines(text.substr(0, open)));
        if (name.empty()) return {std::nullopt, std::move(address)};
        return {std::move(name), std::move(address)};
      }
    }
  }
  if (auto address = firstAddressLikeRun(text)) return {std::nullopt, std::string(*address)};
  return {std::nullopt, trimmedFrom};
}

bool countsAsAttachment(const ImapBodyPart& part) {
  const auto disposition = part.disposition ? fullLower(*part.disposition) : std::string();
  if (disposition == "attachment") return true;
  const bool named = part.fileName && !part.fileName->empty();
  if (named && disposition != "inline" && !part.contentId) return true;
  return fullLower(part.contentType).rfind("text/calendar", 0) == 0;
}

std::optional<std::string> messageIdentifierText(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return identifierText(*raw);
}

std::optional<MessageSummary> makeMessageSummary(ImapMessageInfo info, const std::string& mailboxPath) {
  if (!info.uid) return std::nullopt;
  if (!info.envelope) info.envelope.emplace();
  ImapEnvelope& envelope = *info.envelope;
  MessageSummary summary;
  summary.key = MessageSummary::legacyKey(mailboxPath, *info.uid);
  summary.subject = envelope.subject ? std::move(*envelope.subject) : std::string("(No Subject)");
  std::optional<std::string> from;
  if (!envelope.from.empty()) from = envelope.from.front().text();
  auto sender = parseSenderAddress(from);
  summary.senderDisplayName = std::move(sender.displayName);
  summary.senderAddress = std::move(sender.address);
  if (info.internalDate) {
    summary.receivedAt = Timestamp::fromSystemClock(*info.internalDate);
  } else if (auto date = envelope.date ? parseMessageDate(*envelope.date) : std::nullopt) {
    summary.receivedAt = Timestamp::fromSystemClock(*date);
  } else {
    summary.receivedAt = distantPast();
  }
  summary.snippet = takeHeader(info, kSnippetHeaderField).value_or("");
  summary.isRead = info.hasFlag("\\Seen");
  summary.isStarred = info.hasFlag("\\Flagged");
  for (const auto& part : info.parts) summary.hasAttachments = summary.hasAttachments || countsAsAttachment(part);
  auto& recipients = summary.replyAllRecipients;
  recipients.reserve(envelope.to.size() + envelope.cc.size());
  appendTrimmedAddresses(envelope.to, recipients);
  summary.recipientSummary = recipientSummary(recipients);  // the To addresses alone
  appendTrimmedAddresses(envelope.cc, recipients);
  if (envelope.messageId) summary.messageID = identifierText(std::move(*envelope.messageId));
  if (envelope.inReplyTo) summary.inReplyTo = identifierText(std::move(*envelope.inReplyTo));
  summary.references = referenceTexts(takeHeader(info, "References"));
  return summary;
}

}  // namespace tolvanic
