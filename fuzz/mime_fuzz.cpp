// Fetched messages and header texts: MIME decoding with GMime, encoded words, header blocks and
// modified UTF-7 mailbox names. What comes out for display must be UTF-8.
#include "common/text.h"
#include "fuzz_check.h"
#include "mailproto/imap_mailbox_name.h"
#include "mailproto/imap_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const std::string_view input = fuzz::bytes(data, size);

  const ImapDecodedMessage message = decodeMessage(input);
  fuzz::check(!message.textBody || isValidUtf8(*message.textBody), "a text body is UTF-8");
  fuzz::check(!message.htmlBody || isValidUtf8(*message.htmlBody), "an HTML body is UTF-8");
  for (const auto& attachment : message.attachments)
    fuzz::check(!attachment.fileName || isValidUtf8(*attachment.fileName), "an attachment name is UTF-8");

  for (const auto& [name, value] : parseHeaderBlock(input)) (void)name, (void)value;
  (void)decodeHeaderText(input);

  if (auto decoded = decodeMailboxName(input)) {
    fuzz::check(isValidUtf8(*decoded), "a decoded mailbox name is UTF-8");
    fuzz::check(decodeMailboxName(encodeMailboxName(*decoded)) == decoded, "mailbox name survives a round trip");
  }
  (void)parseImapDateTime(input);
  return 0;
}
