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
#include "fuzz_json.h"

#include <array>

namespace tolvanic {
namespace {

constexpr std::array<fuzz::Reader, 17> readers = {
    fuzz::readWriteRead<MailAccount>,
    fuzz::readWriteRead<ProxyProfile>,
    fuzz::readWriteRead<MessageSummary>,
    fuzz::readWriteRead<OutgoingMessage>,
    fuzz::readWriteRead<MailboxDescriptor>,
    fuzz::readWriteRead<MessageBody>,
    fuzz::readWriteRead<AccountProxyBinding>,
    fuzz::readWriteRead<ImportedProxyNode>,
    fuzz::readWriteRead<MailTunnelEndpoint>,
    fuzz::readWriteRead<MailAuthentication>,
    fuzz::readWriteRead<MailServerConfig>,
    fuzz::readWriteRead<ManualProxySettings>,
    fuzz::readWriteRead<ProxySource>,
    fuzz::readWriteRead<MailboxKey>,
    fuzz::readWriteRead<MessageKey>,
    fuzz::readWriteRead<MessageCursor>,
    fuzz::readWriteRead<AccountOperationToken>,
};

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvanic::fuzz::readWithPickedReader(tolvanic::readers, data, size);
  return 0;
}
