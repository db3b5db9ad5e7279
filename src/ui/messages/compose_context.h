#pragma once
// A request to open the compose form: what is being written (new mail, a reply, a reply to all, a forward), the
// sender it is fixed to, the texts the form starts with and the threading headers. The builders derive a request
// from a cached message and, when loaded, its body. Everything here is pure: no input or output, no failure.

#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "domain/message_body.h"
#include "domain/message_summary.h"

namespace tolvanic {

struct ComposeContext {
  enum class Mode { newMessage, reply, replyAll, forward };

  // New mail: fresh id, nothing locked, nothing filled in.
  ComposeContext();
  ComposeContext(Mode mode, std::optional<Uuid> lockedFromAccountID, std::string prefillTo, std::string prefillSubject,
                 std::string prefillBody, std::optional<std::string> inReplyTo, std::vector<std::string> references);

  Uuid id;  // fresh for every context: every request opens a form of its own
  Mode mode = Mode::newMessage;
  std::optional<Uuid> lockedFromAccountID;
  std::string prefillTo;
  std::string prefillSubject;
  std::string prefillBody;
  std::optional<std::string> inReplyTo;
  std::vector<std::string> references;

  static ComposeContext reply(const MessageSummary& summary, const std::optional<MessageBody>& body);
  // `ownAddress`: the replying account's address, left out of the recipients.
  static ComposeContext replyAll(const MessageSummary& summary, const std::optional<MessageBody>& body,
                                 const std::optional<std::string>& ownAddress);
  static ComposeContext forward(const MessageSummary& summary, const std::optional<MessageBody>& body);

  // "Re: Plans"; the subject unchanged when it already starts with the prefix and a colon; "" for a blank subject.
  static std::string prefixedSubject(std::string_view prefix, std::string_view subject);
  // The text body unless blank, else the HTML body flattened to one line; none when neither has text.
  static std::optional<std::string> plainBody(const std::optional<MessageBody>& body);
  // "\n\n" and every line of the plain body after "> " (an empty line as ">"); "" without a plain body.
  static std::string quotedBody(const std::optional<MessageBody>& body);
  // The text inside the first pair of angle brackets, trimmed; the whole trimmed text without such a pair.
  static std::string bareAddress(std::string_view address);

  friend bool operator==(const ComposeContext& a, const ComposeContext& b);
};

}  // namespace tolvanic
