/*
 * Each function checks its fields for bytes that would break the message, joins them in the
 * mechanism's layout and encodes the result as base64.
 */
#include "mailproto/smtp_sasl.h"

namespace tolvanic {

namespace {

bool hasAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// The explicit length keeps the NUL in the view; without it the view would end before that byte.
constexpr std::string_view lineBreaksAndNul("\r\n\0", 3);
constexpr std::string_view lineBreaksAndCtrlA("\r\n\x01", 3);

}  // namespace

std::optional<std::string> saslPlainResponse(std::string_view user, std::string_view password) {
  if (hasAny(user, lineBreaksAndNul) || hasAny(password, lineBreaksAndNul)) return std::nullopt;
  std::string message;
  message.push_back('\0');
  message.append(user);
  message.push_back('\0');
  message.append(password);
  return base64Encode(message);
}

std::optional<std::string> saslLoginField(std::string_view field) {
  if (hasAny(field, lineBreaksAndNul)) return std::nullopt;
  return base64Encode(field);
}

std::optional<std::string> xoauth2Response(std::string_view user, std::string_view accessToken) {
  if (hasAny(user, lineBreaksAndCtrlA) || hasAny(accessToken, lineBreaksAndCtrlA)) return std::nullopt;
  std::string message = "user=";
  message.append(user);
  // The literal is split because "\x01a" would be read as one hex escape, swallowing the "a" of
  // "auth".
  message.append(
      "\x01"
      "auth=Bearer ");
  message.append(accessToken);
  message.append("\x01\x01");
  return base64Encode(message);
}

}  // namespace tolvanic
