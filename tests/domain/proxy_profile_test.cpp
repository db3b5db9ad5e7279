/*
 * Pins down which node of a proxy profile counts as active, when its rotation interval takes
 * effect, and how the profile and an account binding are written to and read from JSON. The
 * profile cases start from clashProfile, which leaves the interval and update time unset, and then
 * change the fields under test. The JSON cases compare exact text for the sparse form and key
 * order for the full one, and decode both back.
 */
#include "domain/proxy_profile.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "domain/account_proxy_binding.h"
#include "json_form_checks.h"

namespace tolvanic {
namespace {

// Parsed from lower case, yet the JSON below carries it in upper case, so the written form of an
// id does not follow the spelling it was read from.
const Uuid kId = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// The active name is not checked against the node list, so cases can use a name such as "A" that
// availableNodes does not hold.
ProxyProfile clashProfile(std::optional<std::string> active) {
  return ProxyProfile{kId,
                      "Home",
                      ProxySource::clashSubscription("https://sub.example/c"),
                      {{"HK 01", "ss"}, {"JP 02", "vmess"}},
                      std::move(active),
                      std::nullopt,
                      std::nullopt};
}

TEST(ProxyProfile, IsActiveNodeRules) {
  using Name = std::optional<std::string>;
  ProxyProfile manual = clashProfile("A");
  // With a manual source the stored active name "A" has no say: "A", "Z" and no node at all are
  // expected to be active.
  manual.source = ProxySource::manual({"h", 1080, ProxyTransportKind::socks5, std::nullopt, std::nullopt});
  struct Case {
    ProxyProfile profile;
    Name node;
    bool active;
  };
  // A subscription without an active name accepts whatever it is asked about. With one, letter
  // case and spaces count and a missing node does not match. The last row spells the same word
  // once with a single accented letter (C3 A9) and once with a plain e and a combining accent (CC
  // 81). They must match, so a byte comparison would not do.
  const Case cases[] = {
      {manual, "A", true},
      {manual, "Z", true},
      {manual, std::nullopt, true},
      {clashProfile(std::nullopt), "A", true},
      {clashProfile(std::nullopt), std::nullopt, true},
      {clashProfile("A"), "A", true},
      {clashProfile("A"), "a", false},
      {clashProfile("A"), "B", false},
      {clashProfile("A"), " A", false},
      {clashProfile("A"), std::nullopt, false},
      {clashProfile("Caf\xC3\xA9"), "Cafe\xCC\x81", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.value_or("<none>") + " vs " + c.profile.activeNodeName.value_or("<none>"));
    EXPECT_EQ(c.profile.isActiveNode(c.node), c.active);
  }
}

TEST(ProxyProfile, EffectiveRotationIntervalIsPositiveOnly) {
  const std::optional<double> none;
  struct Case {
    std::optional<double> interval;
    std::optional<double> effective;
  };
  // NaN has its own row because comparisons with it are false: a test for "interval <= 0" would
  // let it through, while "interval > 0" turns it away.
  const Case cases[] = {
      {none, none}, {0.0, none}, {-60.0, none}, {std::nan(""), none}, {600.0, 600.0}, {0.5, 0.5},
  };
  for (const auto& c : cases) {
    ProxyProfile profile = clashProfile(std::nullopt);
    profile.rotationInterval = c.interval;
    EXPECT_EQ(profile.effectiveRotationInterval(), c.effective);
  }
}

TEST(ProxyProfile, JsonLeavesOutAbsentFieldsAndRequiresTheRest) {
  ProxyProfile bare = clashProfile(std::nullopt);
  bare.availableNodes.clear();
  EXPECT_EQ(encodeJson(bare),
            R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","name":"Home",)"
            R"("source":{"clashSubscription":{"urlString":"https:\/\/sub.example\/c"}},"availableNodes":[]})");
  ProxyProfile full = clashProfile("JP 02");
  full.rotationInterval = 900;
  // The fraction .75 is exact in binary, so the time can be compared for equality after the round
  // trip.
  full.lastSubscriptionUpdatedAt = Timestamp::fromReferenceSeconds(786'000'123.75);
  EXPECT_EQ(testing::writtenKeys(full),
            (std::vector<std::string>{"id", "name", "source", "availableNodes", "activeNodeName", "rotationInterval",
                                      "lastSubscriptionUpdatedAt"}));
  for (const auto& profile : {bare, full}) EXPECT_EQ(decodeJson<ProxyProfile>(encodeJson(profile)), profile);
  testing::expectRequiredKeys<ProxyProfile>(encodeJson(full), {"id", "name", "source", "availableNodes"});
  // A fault inside an array is reported at the element, whose position appears in the path as
  // "Index 0".
  testing::expectDecodingFailure<ProxyProfile>(
      R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","name":"n","source":{"clashFile":{"path":"p"}},"availableNodes":[{"name":"a"}]})",
      DecodingErrorKind::keyNotFound, "availableNodes.Index 0.type");
  // The key "x" names no known case, so zero case keys are found. The path ends at "source"
  // because the fault lies in that object and not in one of its members.
  try {
    decodeJson<ProxyProfile>(
        R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","name":"n","source":{"x":{}},"availableNodes":[]})");
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.description, "Invalid number of keys found, expected one.");
    EXPECT_EQ(error.codingPath, std::vector<std::string>{"source"});
  }
}

TEST(ProxyProfile, NonFiniteRotationIntervalFailsToEncode) {
  // JSON has no number for NaN or infinity. Encoding must throw and not drop the field, even
  // though effectiveRotationInterval treats NaN as absent.
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    ProxyProfile profile = clashProfile(std::nullopt);
    profile.rotationInterval = value;
    EXPECT_THROW(encodeJson(profile), EncodingError);
    AccountProxyBinding binding{kId, "Home", std::nullopt, "Clash Subscription", value};
    EXPECT_THROW(encodeJson(binding), EncodingError);
  }
}

TEST(AccountProxyBinding, JsonLeavesOutAbsentNodeAndInterval) {
  AccountProxyBinding bare{kId, "Home", std::nullopt, "Manual SOCKS5", std::nullopt};
  EXPECT_EQ(
      encodeJson(bare),
      R"({"profileID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","profileName":"Home","transportSummary":"Manual SOCKS5"})");
  AccountProxyBinding full{kId, "Home", "HK 01", "Clash File", 300};
  EXPECT_EQ(testing::writtenKeys(full), (std::vector<std::string>{"profileID", "profileName", "selectedNodeName",
                                                                  "transportSummary", "rotationInterval"}));
  for (const auto& binding : {bare, full}) EXPECT_EQ(decodeJson<AccountProxyBinding>(encodeJson(binding)), binding);
  testing::expectRequiredKeys<AccountProxyBinding>(encodeJson(full), {"profileID", "profileName", "transportSummary"});
  // The interval takes part in equality: 300 against 301, with all else the same, makes two
  // bindings differ.
  AccountProxyBinding otherInterval = full;
  otherInterval.rotationInterval = 301;
  EXPECT_NE(otherInterval, full);
}

}  // namespace
}  // namespace tolvanic
