/*
 * Checks the JSON form of an outgoing message, comparing exact text when the optional headers are
 * absent and key order when they are present, then decoding both forms back to an equal value.
 */
#include "domain/outgoing_message.h"

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

TEST(OutgoingMessage, WritesRecipientsAlwaysAndReferencesOnlyWhenPresent) {
  OutgoingMessage bare{"Hi", "Body", "me@example.com", {}, std::nullopt, std::nullopt, {}};
  // An empty recipient list is still written as [], while absent ids and an empty references list
  // leave no key at all.
  EXPECT_EQ(encodeJson(bare), R"({"subject":"Hi","textBody":"Body","fromAddress":"me@example.com","toAddresses":[]})");
  EXPECT_EQ(decodeJson<OutgoingMessage>(encodeJson(bare)), bare);

  // The slash in the body takes the round trip through an escape, since the encoder writes / as
  // \/.
  OutgoingMessage reply{"Re: Hi",  "a/b",   "me@example.com",  {"x@example.com", "y@example.com"},
                        "<id@me>", "<p@x>", {"<r@x>", "<p@x>"}};
  EXPECT_EQ(testing::writtenKeys(reply),
            (std::vector<std::string>{"subject", "textBody", "fromAddress", "toAddresses", "messageIDHeader",
                                      "inReplyToHeader", "referencesHeaders"}));
  EXPECT_EQ(decodeJson<OutgoingMessage>(encodeJson(reply)), reply);
  testing::expectRequiredKeys<OutgoingMessage>(encodeJson(reply),
                                               {"subject", "textBody", "fromAddress", "toAddresses"});
}

}  // namespace
}  // namespace tolvanic
