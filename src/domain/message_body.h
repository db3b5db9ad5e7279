#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/message_key.h"

namespace tolvanic {

// The body of one message as cached after a full fetch.
struct MessageBody {
  MessageKey key;
  std::optional<std::string> htmlBody;
  std::optional<std::string> textBody;

  MessageBody() = default;
  MessageBody(MessageKey key, std::optional<std::string> htmlBody, std::optional<std::string> textBody);
  // The older path-keyed form: personal namespace, the inbox rule on the path, UIDVALIDITY 0.
  MessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid, std::optional<std::string> htmlBody,
              std::optional<std::string> textBody);

  friend bool operator==(const MessageBody& a, const MessageBody& b);
};

// One message body, shared read-only between whoever holds it: the reader's inputs, their comparisons and the
// document build pass it along without touching its text, so nothing on the GUI thread costs in proportion to a
// message's size. Two are equal when they are the same body (identity), not when their texts match.
class SharedMessageBody {
 public:
  SharedMessageBody() = default;
  SharedMessageBody(std::nullopt_t) {}
  SharedMessageBody(MessageBody body) : body_(std::make_shared<const MessageBody>(std::move(body))) {}
  SharedMessageBody(std::optional<MessageBody> body) {
    if (body) body_ = std::make_shared<const MessageBody>(std::move(*body));
  }

  bool has_value() const { return body_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const MessageBody& operator*() const { return *body_; }
  const MessageBody* operator->() const { return body_.get(); }
  const MessageBody* get() const { return body_.get(); }
  void reset() { body_.reset(); }
  // A copy of its own, for a holder that keeps a body by value.
  std::optional<MessageBody> copied() const { return body_ ? std::optional<MessageBody>(*body_) : std::nullopt; }

  friend bool operator==(const SharedMessageBody&, const SharedMessageBody&) = default;

 private:
  std::shared_ptr<const MessageBody> body_;
};

// Written with "key"; read through "key" when present, otherwise from the older
// "accountID", "mailboxPath" and "uid" (all required).
void to_json(Json& json, const MessageBody& body);
void from_json(const Json& json, MessageBody& body);

}  // namespace tolvanic
