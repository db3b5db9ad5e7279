// JSON of every stored and exchanged type. Whatever a stored row holds, reading it either gives a value or
// throws DecodingError (the corrupt-row handling catches nothing else); a value read back writes and reads again
// to an equal value.
#include "common/json.h"
#include "domain/account_operation_token.h"
#include "domain/account_proxy_binding.h"
#include "domain/imported_proxy_node.h"
#include "domain/mail_account.h"
#include "domain/mail_authentication.h"
#include "domain/mail_server_config.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/mailbox_descriptor.h"
#include "domain/mailbox_key.h"
#include "domain/manual_proxy_settings.h"
#include "domain/message_body.h"
#include "domain/message_key.h"
#include "domain/message_query.h"
#include "domain/message_summary.h"
#include "domain/outgoing_message.h"
#include "domain/proxy_profile.h"
#include "domain/proxy_source.h"
#include "fuzz_check.h"

#include <array>

namespace tolvanic {
namespace {

template <class T>
void readWriteRead(std::string_view text) {
  T value;
  try {
    value = decodeJson<T>(text);
  } catch (const DecodingError&) {
    return;
  }
  const std::string written = encodeJson(value);
  const T again = decodeJson<T>(written);
  fuzz::check(again == value, "a value read back writes and reads to an equal value");
  fuzz::check(encodeJson(again) == written, "writing is stable");
}

constexpr std::array<fuzz::Reader, 17> readers = {
    readWriteRead<MailAccount>,
    readWriteRead<ProxyProfile>,
    readWriteRead<MessageSummary>,
    readWriteRead<OutgoingMessage>,
    readWriteRead<MailboxDescriptor>,
    readWriteRead<MessageBody>,
    readWriteRead<AccountProxyBinding>,
    readWriteRead<ImportedProxyNode>,
    readWriteRead<MailTunnelEndpoint>,
    readWriteRead<MailAuthentication>,
    readWriteRead<MailServerConfig>,
    readWriteRead<ManualProxySettings>,
    readWriteRead<ProxySource>,
    readWriteRead<MailboxKey>,
    readWriteRead<MessageKey>,
    readWriteRead<MessageCursor>,
    readWriteRead<AccountOperationToken>,
};

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvanic::fuzz::readWithPickedReader(tolvanic::readers, data, size);
  return 0;
}
