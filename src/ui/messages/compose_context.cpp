/*
 * Builds the starting values of a compose form for a reply, a reply to all or a forward, and
 * compares such values. The three factories take a message summary and an optional body, and share
 * the helpers that prefix the subject and turn the body into plain text. A reply quotes that text
 * and carries threading ids; a reply to all starts as a reply and then replaces its mode and
 * recipients. A forward puts the text unquoted under a short header.
 */
#include "ui/messages/compose_context.h"

#include <QRegularExpression>
#include <QString>
#include <set>

#include "common/text.h"

namespace tolvanic {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Each of these separators fits in one UTF-16 unit, so testing a QString unit by unit finds them
// all.
bool isLineSeparator(char16_t c) { return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029; }

// The text with each CR LF pair as one line feed; a lone CR or LF stays as it is.
std::string withLineFeedBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR is skipped; the next pass appends its LF. "a\r\nb" becomes "a\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// In-Reply-To is the message's own id; References its chain with that id added once at the end.
void thread(ComposeContext& context, const MessageSummary& summary) {
  context.inReplyTo = summary.messageID;
  context.references = summary.references;
  // The whole chain is searched, not just its end, so an id already in it keeps its place. Without
  // a message id the chain is copied unchanged.
  if (summary.messageID &&
      std::find(context.references.begin(), context.references.end(), *summary.messageID) == context.references.end())
    context.references.push_back(*summary.messageID);
}

}  // namespace

ComposeContext::ComposeContext() : id(Uuid::random()) {}

ComposeContext::ComposeContext(Mode mode, std::optional<Uuid> lockedFromAccountID, std::string prefillTo,
                               std::string prefillSubject, std::string prefillBody,
                               std::optional<std::string> inReplyTo, std::vector<std::string> references)
    : id(Uuid::random()),
      mode(mode),
      lockedFromAccountID(lockedFromAccountID),
      prefillTo(std::move(prefillTo)),
      prefillSubject(std::move(prefillSubject)),
      prefillBody(std::move(prefillBody)),
      inReplyTo(std::move(inReplyTo)),
      references(std::move(references)) {}

// The id takes part, and each construction draws a random one: a copy equals its source until
// either changes, but two replies built from the same message differ.
bool operator==(const ComposeContext& a, const ComposeContext& b) {
  return a.id == b.id && a.mode == b.mode && a.lockedFromAccountID == b.lockedFromAccountID &&
         textEquals(a.prefillTo, b.prefillTo) && textEquals(a.prefillSubject, b.prefillSubject) &&
         textEquals(a.prefillBody, b.prefillBody) && optionalTextEquals(a.inReplyTo, b.inReplyTo) &&
         textListEquals(a.references, b.references);
}

std::string ComposeContext::prefixedSubject(std::string_view prefix, std::string_view subject) {
  const std::string trimmed = trimWhitespaceAndNewlines(subject);
  if (trimmed.empty()) return {};
  // Case is ignored and the subject's own spelling kept: with prefix "Re", "RE: Lunch" stays as it
  // is and "Lunch" becomes "Re: Lunch".
  if (nfc(fullLower(trimmed)).starts_with(nfc(fullLower(prefix)) + ":")) return trimmed;
  return std::string(prefix) + ": " + trimmed;
}

// A text body with more than white space wins and keeps its outer blanks; otherwise the HTML is
// flattened to one line. No value means neither gave any text.
std::optional<std::string> ComposeContext::plainBody(const std::optional<MessageBody>& body) {
  if (!body) return std::nullopt;
  // Mail arrives with CR LF line ends: each pair is one line break, to the quote and to the form alike.
  if (body->textBody && !trimWhitespaceAndNewlines(*body->textBody).empty()) {
    return withLineFeedBreaks(*body->textBody);
  }
  if (!body->htmlBody) return std::nullopt;
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  QString text = qt(*body->htmlBody);
  // A tag becomes a space so that words on either side of it stay apart. Blanks are collapsed
  // last, to take in the spaces made here: "<p>Hi</p><p>you</p>" ends as "Hi you".
  text.replace(tag, QStringLiteral(" "));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  text.replace(blanks, QStringLiteral(" "));
  std::string flat = trimWhitespaceAndNewlines(text.toStdString());
  if (flat.empty()) return std::nullopt;
  return flat;
}

// "Hi\n\nBye\n" splits into "Hi", "", "Bye" and "", loses the last, and gives "\n\n> Hi\n>\n>
// Bye". The leading breaks leave room above the quote.
std::string ComposeContext::quotedBody(const std::optional<MessageBody>& body) {
  const auto plain = plainBody(body);
  if (!plain) return {};
  const QString text = qt(*plain);
  QStringList lines;
  QString line;
  for (const QChar c : text) {
    if (isLineSeparator(c.unicode())) {
      lines.append(line);
      line.clear();
    } else {
      line.append(c);
    }
  }
  lines.append(line);
  // A line break ends the line before it: the breaks after the last line of text start no quoted lines of their own.
  while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  QString quoted;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) quoted.append(u'\n');
    quoted.append(lines[i].isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + lines[i]);
  }
  return "\n\n" + quoted.toStdString();
}

// "Ann <ann>" gives "ann"; without a complete pair of brackets the whole trimmed text is returned.
std::string ComposeContext::bareAddress(std::string_view address) {
  const std::string trimmed = trimWhitespaceAndNewlines(address);
  const auto open = trimmed.find('<');
  if (open == std::string::npos) return trimmed;
  const auto close = trimmed.find('>', open + 1);
  if (close == std::string::npos) return trimmed;
  return trimWhitespaceAndNewlines(std::string_view(trimmed).substr(open + 1, close - open - 1));
}

ComposeContext ComposeContext::reply(const MessageSummary& summary, const std::optional<MessageBody>& body) {
  ComposeContext context(Mode::reply, summary.key.mailbox().accountID(), summary.senderAddress,
                         prefixedSubject("Re", summary.subject), quotedBody(body), std::nullopt, {});
  // Fills in the threading fields, which the constructor call above leaves empty.
  thread(context, summary);
  return context;
}

ComposeContext ComposeContext::replyAll(const MessageSummary& summary, const std::optional<MessageBody>& body,
                                        const std::optional<std::string>& ownAddress) {
  ComposeContext context = reply(summary, body);
  context.mode = Mode::replyAll;
  const auto keyOf = [](std::string_view address) { return nfc(fullLower(bareAddress(address))); };
  const std::optional<std::string> ownKey = ownAddress ? std::optional(keyOf(*ownAddress)) : std::nullopt;
  std::vector<std::string> candidates{summary.senderAddress};
  candidates.insert(candidates.end(), summary.replyAllRecipients.begin(), summary.replyAllRecipients.end());
  std::set<std::string> seen;
  std::string to;
  for (const auto& candidate : candidates) {
    const std::string bare = bareAddress(candidate);
    const std::string key = keyOf(bare);
    // The sender comes first, so its spelling wins over later duplicates. With sender "Ann <ann>",
    // recipients "ANN" and "bob", and own address "bob", the result is "ann". It is empty when no
    // other address remains.
    if (key.empty() || key == ownKey || !seen.insert(key).second) continue;
    if (!to.empty()) to += ", ";
    to += bare;
  }
  context.prefillTo = std::move(to);
  return context;
}

// The recipient is left empty for the user, and the threading fields stay empty too, so a forward
// does not join the original's thread.
ComposeContext ComposeContext::forward(const MessageSummary& summary, const std::optional<MessageBody>& body) {
  std::string text =
      "\n\n---------- Forwarded ----------\nFrom: " + summary.senderAddress + "\nSubject: " + summary.subject;
  if (const auto plain = plainBody(body)) text += "\n\n" + *plain;
  return ComposeContext(Mode::forward, summary.key.mailbox().accountID(), {}, prefixedSubject("Fwd", summary.subject),
                        std::move(text), std::nullopt, {});
}

}  // namespace tolvanic
