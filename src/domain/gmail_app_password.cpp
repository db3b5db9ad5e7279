/*
 * Checks app passwords after removing white space, so "abcd efgh ijkl mnop", 19 characters as
 * pasted, is tested as its 16 letters.
 */
#include "domain/gmail_app_password.h"

#include "common/text.h"

namespace tolvanic {

std::string GmailAppPassword::normalized(std::string_view text) { return removeWhitespaceAndNewlines(text); }

bool GmailAppPassword::isValid(std::string_view text) {
  std::string password = normalized(text);
  if (password.size() != 16) return false;
  for (char c : password) {
    bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace tolvanic
