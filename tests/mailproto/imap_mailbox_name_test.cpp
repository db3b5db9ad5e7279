/*
 * Checks mailbox names both ways between UTF-8 and IMAP's modified UTF-7, and the refusal of
 * malformed ones.
 */
#include "mailproto/imap_mailbox_name.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

TEST(ImapMailboxName, DecodesAndReEncodesByteExact) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"INBOX", "INBOX"},
      {"Tom & Jerry", "Tom &- Jerry"},
      {"已发送", "&XfJT0ZAB-"},
      {"Entwürfe", "Entw&APw-rfe"},
      {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"😀 fun", "&2D3eAA- fun"},
  };
  for (const auto& [text, wire] : rows) {
    EXPECT_EQ(encodeMailboxName(text), wire) << text;
    EXPECT_EQ(decodeMailboxName(wire), text) << wire;
  }
}

TEST(ImapMailboxName, RejectsInvalidWireNames) {
  // An ampersand opens a run that a hyphen must close, so "&" and "&Jjo" fail; raw 8-bit bytes
  // fail too.
  for (std::string wire : {"&", "&Jjo", "&AGE-", "&2D0-", "caf\xc3\xa9", "&U,BTF-", "a&*-"})
    EXPECT_EQ(decodeMailboxName(wire), std::nullopt) << wire;
}

}  // namespace
}  // namespace tolvanic
