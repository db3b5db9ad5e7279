/*
 * Fixes the JSON form of a proxy source: an object in which one key names the case and its value
 * holds that case's data. Well-formed sources are written, compared as exact text and read back,
 * and malformed ones are checked for the kind of error and the path where decoding stopped. Case
 * keys are counted before the contents of a case are read, which decides the path that is
 * reported.
 */
#include "domain/proxy_source.h"

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

using testing::expectDecodingFailure;

const ManualProxySettings kManual{"10.0.0.1", 1080, ProxyTransportKind::socks5, std::nullopt, std::nullopt};

TEST(ProxySource, WritesOneCaseKeyWithOneInnerKey) {
  struct Case {
    ProxySource source;
    std::string json;
    std::string caseName;
  };
  // Manual settings sit one level deeper, under "_0", while the two clash cases hold a string
  // under a named key. An absent username and password reference leave no key, as the first manual
  // row shows.
  const Case cases[] = {
      {ProxySource::clashSubscription("https://sub.example/x?t=1"),
       R"({"clashSubscription":{"urlString":"https:\/\/sub.example\/x?t=1"}})", "clashSubscription"},
      {ProxySource::clashFile("/home/u/c.yaml"), R"({"clashFile":{"path":"\/home\/u\/c.yaml"}})", "clashFile"},
      {ProxySource::manual(kManual), R"({"manual":{"_0":{"host":"10.0.0.1","port":1080,"transport":"socks5"}}})",
       "manual"},
      {ProxySource::manual({"h", 8080, ProxyTransportKind::httpConnect, "u", "proxy-profile:X"}),
       R"({"manual":{"_0":{"host":"h","port":8080,"transport":"httpConnect","username":"u","passwordReference":"proxy-profile:X"}}})",
       "manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(encodeJson(c.source), c.json);
    EXPECT_EQ(decodeJson<ProxySource>(c.json), c.source);
    EXPECT_EQ(c.source.caseName(), c.caseName);
  }
}

TEST(ProxySource, ReadsExactlyOneCaseKeyIgnoringOthers) {
  // Unknown keys are skipped at both levels, and names are matched by letter case, so "x" and
  // "Manual" do not count and clashFile is the single case found.
  EXPECT_EQ(decodeJson<ProxySource>(R"({"x":1,"clashFile":{"path":"p","extra":2},"Manual":{}})"),
            ProxySource::clashFile("p"));
  // The recognised keys number 0, 0, 2, 3 and 2. In the fourth row "manual" lacks its "_0", yet
  // the count is what gets reported. In the last row the null clashFile still counts, so a null
  // value is not the same as an absent key.
  const char* wrongCounts[] = {
      R"({})",
      R"({"unknown":{"path":"p"}})",
      R"({"clashFile":{"path":"p"},"manual":{"_0":{"host":"h","port":1,"transport":"socks5"}}})",
      R"({"clashSubscription":{"urlString":"u"},"clashFile":{"path":"p"},"manual":{}})",
      R"({"clashFile":null,"clashSubscription":{"urlString":"u"}})",
  };
  for (const char* text : wrongCounts) {
    SCOPED_TRACE(text);
    try {
      decodeJson<ProxySource>(text);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind, DecodingErrorKind::typeMismatch);
      EXPECT_EQ(error.description, "Invalid number of keys found, expected one.");
      EXPECT_TRUE(error.codingPath.empty());
    }
  }
}

TEST(ProxySource, InnerFailures) {
  // The path of a missing key includes that key, here the "_0" wrapper that was left out.
  expectDecodingFailure<ProxySource>(R"({"manual":{"host":"h","port":1,"transport":"socks5"}})",
                                     DecodingErrorKind::keyNotFound, "manual._0");
  // The transport is a string as expected but not a known spelling, which makes it corrupted data
  // and not a type mismatch.
  expectDecodingFailure<ProxySource>(R"({"manual":{"_0":{"host":"h","port":1,"transport":"SOCKS5"}}})",
                                     DecodingErrorKind::dataCorrupted, "manual._0.transport");
  expectDecodingFailure<ProxySource>(R"({"manual":{"_0":{"host":"h","transport":"socks5"}}})",
                                     DecodingErrorKind::keyNotFound, "manual._0.port");
  expectDecodingFailure<ProxySource>(R"({"clashSubscription":{"urlString":5}})", DecodingErrorKind::typeMismatch,
                                     "clashSubscription.urlString");
  expectDecodingFailure<ProxySource>(R"({"clashFile":"p"})", DecodingErrorKind::typeMismatch, "clashFile");
  expectDecodingFailure<ProxySource>(R"([])", DecodingErrorKind::typeMismatch, "");
}

TEST(ProxySource, ManualSettingsRequireHostPortAndTransport) {
  testing::expectRequiredKeys<ManualProxySettings>(
      R"({"host":"h","port":1,"transport":"socks5","username":"u","passwordReference":"r"})",
      {"host", "port", "transport"});
}

}  // namespace
}  // namespace tolvanic
