// LIST, NAMESPACE, STATUS, CAPABILITY and tagged answers to a mailbox discovery, mapped to descriptors as a sync
// maps them. Only ImapParseError escapes the parser; attributes, delimiters, capabilities and warnings come out
// UTF-8, names that were UTF-8 keep display names that are, and an attribute that is not UTF-8 gives no role.
#include "fuzz_imap.h"
#include "mailengine/mailbox_discovery_mapper.h"

#include <algorithm>
#include <type_traits>

namespace tolvanic {
namespace {

// Parses the input as server answers, folds them into one mapper input, maps that and holds the
// result against what went in. inputOf takes the answers in order: mailboxes and warnings pile up,
// while a later capability answer replaces the earlier one. The target then pairs descriptors with
// input mailboxes by index, so the mapper has to keep both their number and their order.
MailboxDiscoveryMapper::Input inputOf(const std::vector<ImapResponse>& responses) {
  MailboxDiscoveryMapper::Input input;
  // Stands until a NAMESPACE answer turns up anywhere in the stream; its presence alone clears the
  // flag, and its contents are not read.
  input.isNamespaceInferred = true;
  input.isCompleteBaseList = true;
  for (const auto& response : responses) {
    if (const auto* list = std::get_if<ImapListData>(&response)) {
      std::optional<std::string> delimiter;
      // A delimiter byte above 0x7F makes a one-byte string that is not UTF-8, so the mapper has
      // to deal with it for the delimiter check to hold.
      if (list->delimiter) delimiter = std::string(1, *list->delimiter);
      input.mailboxes.push_back({list->mailbox, delimiter, list->attributes});
    } else if (const auto* capability = std::get_if<ImapCapabilityData>(&response)) {
      input.capabilities = capability->capabilities;
    } else if (std::holds_alternative<ImapNamespaceData>(response)) {
      input.isNamespaceInferred = false;
    } else if (const auto* status = std::get_if<ImapStatusData>(&response)) {
      MailboxStatusCounts counts;
      if (auto messages = status->item("MESSAGES")) counts.messageCount = static_cast<std::int64_t>(*messages);
      if (auto unseen = status->item("UNSEEN")) counts.unreadCount = static_cast<std::int64_t>(*unseen);
      // A second STATUS for the same name replaces the counts as a whole, so a count that only the
      // first one gave is lost.
      input.statusCountsByName[status->mailbox] = counts;
    } else if (const auto* tagged = std::get_if<ImapTaggedResponse>(&response)) {
      if (tagged->status != ImapStatus::ok)
        input.warnings.push_back({MailboxDiscoveryWarning::StatusFailed{tagged->tag, tagged->text}});
    }
  }
  return input;
}

bool warningIsUtf8(const MailboxDiscoveryWarning& warning) {
  return std::visit(
      [](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        // StatusFailed comes first because it carries two texts; the requires branch below would
        // accept it on its reason alone.
        if constexpr (std::is_same_v<Value, MailboxDiscoveryWarning::StatusFailed>)
          return isValidUtf8(value.mailbox) && isValidUtf8(value.reason);
        else if constexpr (requires { value.reason; })
          return isValidUtf8(value.reason);
        else
          return true;
      },
      warning.value);
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto responses = fuzz::imapAnswers(data, size);
  const auto input = inputOf(responses);
  const MailboxDiscoveryMapper mapper;
  const auto result = mapper.map(input);
  // Has to come before the loop, which indexes input.mailboxes by the result's length.
  fuzz::check(result.mailboxes.size() == input.mailboxes.size(), "every listed mailbox has a descriptor");
  fuzz::check(fuzz::allUtf8(result.capabilities), "capabilities are UTF-8");
  fuzz::check(std::all_of(result.warnings.begin(), result.warnings.end(), warningIsUtf8), "warnings are UTF-8");
  for (std::size_t i = 0; i < result.mailboxes.size(); ++i) {
    const auto& descriptor = result.mailboxes[i];
    const auto& raw = input.mailboxes[i];
    fuzz::check(fuzz::allUtf8(descriptor.rawAttributes), "attributes are UTF-8");
    fuzz::check(!descriptor.hierarchyDelimiter || isValidUtf8(*descriptor.hierarchyDelimiter), "delimiter is UTF-8");
    if (isValidUtf8(raw.name))
      fuzz::check(
          isValidUtf8(descriptor.displayName) && (!descriptor.parentPath || isValidUtf8(*descriptor.parentPath)),
          "a UTF-8 name keeps UTF-8 display name and parent");
    // The role is resolved again from the readable attributes alone and must match the mapper's.
    // With "\Sent" and a lone 0xFF byte as attributes, only "\Sent" is kept here.
    std::vector<std::string> readable;
    std::copy_if(raw.rawAttributes.begin(), raw.rawAttributes.end(), std::back_inserter(readable),
                 [](const std::string& attribute) { return isValidUtf8(attribute); });
    fuzz::check(mapper.roleResolver().resolve(raw.name, readable) ==
                    MailboxRoleResolver::Resolution{descriptor.role, descriptor.roleSource},
                "an attribute that is not UTF-8 gives no role");
  }
  return 0;
}
