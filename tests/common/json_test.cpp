/*
 * Runs a struct that nests a list of another through encodeJson and decodeJson and checks the
 * exact text, the round trip and the errors. The library finds the to_json and from_json overloads
 * by argument type, so they stand in the same namespace as the structs. Both directions must agree
 * on key names and on how absent values are treated, or the round trip fails.
 */
#include "common/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

struct Inner {
  std::uint32_t port = 0;
  bool secure = false;
  friend bool operator==(const Inner&, const Inner&) = default;
};

void to_json(Json& json, const Inner& inner) {
  json = Json::object();
  json::put(json, "port", inner.port);
  json::put(json, "secure", inner.secure);
}

// Fields are read one by one and the first that fails throws, so the later ones keep their
// defaults. The range check belongs to the requested type: 4294967296 is a valid JSON number but
// one too large for uint32_t.
void from_json(const Json& json, Inner& inner) {
  inner.port = json::required<std::uint32_t>(json, "port");
  inner.secure = json::required<bool>(json, "secure");
}

// Keys deliberately not in alphabetical order.
struct Sample {
  Uuid id;
  std::string name;
  std::optional<std::string> note;
  Timestamp at;
  std::vector<Inner> servers;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// The order of these calls is the order of keys in the text: name comes before id although the
// struct declares id first. Moving a line changes the string that the first test expects.
void to_json(Json& json, const Sample& sample) {
  json = Json::object();
  json::put(json, "name", sample.name);
  json::put(json, "id", sample.id);
  // An absent note writes no key at all, whereas an empty string is written and comes back as an
  // empty string.
  json::putOptional(json, "note", sample.note);
  json::put(json, "at", sample.at);
  json::putUnlessEmpty(json, "servers", sample.servers);
}

void from_json(const Json& json, Sample& sample) {
  sample.name = json::required<std::string>(json, "name");
  sample.id = json::required<Uuid>(json, "id");
  sample.note = json::optional<std::string>(json, "note");
  sample.at = json::required<Timestamp>(json, "at");
  // A missing or null list becomes an empty vector, the counterpart of leaving the key out when
  // the list is empty.
  sample.servers = json::optional<std::vector<Inner>>(json, "servers").value_or(std::vector<Inner>{});
}

// Parsed from lower case on purpose to differ from the output: the encoder writes the same id in
// upper case.
const Uuid kId = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

TEST(Json, WritesCompactInDeclarationOrderWithEscapedSlash) {
  Sample sample{kId, "a/b", std::nullopt, Timestamp::fromReferenceSeconds(12.5), {{993, true}}};
  EXPECT_EQ(encodeJson(sample), R"({"name":"a\/b","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":12.5,)"
                                R"("servers":[{"port":993,"secure":true}]})");
}

TEST(Json, RoundTripsToAnEqualValue) {
  // Between them the samples cover a quote, a slash and a two-byte letter in one note, a negative
  // time, and a note that is empty rather than absent.
  const Sample samples[] = {
      {kId, "x", "n\xC3\xA9/\"q\"", Timestamp::fromReferenceSeconds(786'123'456.789012), {{1, false}, {2, true}}},
      {Uuid(), "", std::nullopt, Timestamp::fromReferenceSeconds(-3.25), {}},
      {kId, "y", "", Timestamp::now(), {}},
  };
  for (const auto& sample : samples) {
    std::string text = encodeJson(sample);
    SCOPED_TRACE(text);
    // The comparison is exact, so a time has to be written with enough digits to read back as the
    // same double.
    EXPECT_EQ(decodeJson<Sample>(text), sample);
  }
}

TEST(Json, NonFiniteNumbersFailToEncode) {
  for (double value :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // The value enters through the timestamp, which is encoded as a plain number, and JSON has no
    // spelling for NaN or infinity.
    Sample sample{kId, "x", std::nullopt, Timestamp::fromReferenceSeconds(value), {}};
    EXPECT_THROW(encodeJson(sample), EncodingError);
  }
}

TEST(Json, InvalidUtf8FailsToEncode) {
  // The byte C3 announces a two-byte sequence, but the string ends there.
  Sample sample{kId, "bad \xC3", std::nullopt, Timestamp(), {}};
  EXPECT_THROW(encodeJson(sample), EncodingError);
}

TEST(Json, ReadsNullAsAbsentAndIgnoresUnknownKeysInAnyOrder) {
  auto sample = decodeJson<Sample>(
      R"({"extra":{"deep":[1]},"at":1,"note":null,"servers":null,"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n"})");
  EXPECT_EQ(sample, (Sample{kId, "n", std::nullopt, Timestamp::fromReferenceSeconds(1), {}}));
}

// The path joins keys and array positions with dots, as in "servers.Index 1.secure" for the second
// server. It is empty when the fault lies in the whole document or the text cannot be parsed.
struct FailureCase {
  std::string json;
  DecodingErrorKind kind;
  const char* path;
};

TEST(Json, DecodingFailuresCarryKindAndPath) {
  const std::string valid = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0)";
  // A value of the wrong JSON type is a typeMismatch; one of the right type that does not fit,
  // such as port -1 or 1.5, is dataCorrupted.
  const FailureCase cases[] = {
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0})", DecodingErrorKind::keyNotFound, "name"},
      {R"({"name":null,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0})", DecodingErrorKind::valueNotFound, "name"},
      {R"({"name":7,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0})", DecodingErrorKind::typeMismatch, "name"},
      {R"({"name":"n","id":"E621E1F8","at":0})", DecodingErrorKind::dataCorrupted, "id"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":"0"})", DecodingErrorKind::typeMismatch, "at"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0,"servers":[{"port":1,"secure":true},{"port":1,"secure":1}]})",
       DecodingErrorKind::typeMismatch, "servers.Index 1.secure"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0,"servers":[{"port":4294967296,"secure":true}]})",
       DecodingErrorKind::dataCorrupted, "servers.Index 0.port"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0,"servers":[{"port":-1,"secure":true}]})",
       DecodingErrorKind::dataCorrupted, "servers.Index 0.port"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0,"servers":[{"port":1.5,"secure":true}]})",
       DecodingErrorKind::dataCorrupted, "servers.Index 0.port"},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":0,"servers":{}})",
       DecodingErrorKind::typeMismatch, "servers"},
      {R"([])", DecodingErrorKind::typeMismatch, ""},
      {R"({"name":)", DecodingErrorKind::dataCorrupted, ""},
      // Stored rows are outside input too: every way the text can be unreadable is a DecodingError.
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":1e400})", DecodingErrorKind::dataCorrupted, ""},
      {R"({"name":"n","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","at":-1E+999999999999})",
       DecodingErrorKind::dataCorrupted, ""},
      {"{\"name\":\"caf\xe9\"}", DecodingErrorKind::dataCorrupted, ""},
      {R"({"name":"\ud800"})", DecodingErrorKind::dataCorrupted, ""},
      {std::string(200000, '['), DecodingErrorKind::dataCorrupted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeJson<Sample>(c.json);
      // Reached only if decoding returned normally. An exception of another type passes the
      // handler below and fails the test as well.
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(rawText(error.kind), rawText(c.kind)) << error.description;
      EXPECT_EQ(error.pathText(), c.path);
      EXPECT_STREQ(error.what(), error.description.c_str());
    }
  }
}

TEST(Json, IntegersAcceptExactFloatsWithinRange) {
  EXPECT_EQ(decodeJson<std::uint32_t>("4294967295"), 4294967295u);
  // A float is accepted when it is whole, unlike the port 1.5 above.
  EXPECT_EQ(decodeJson<std::uint32_t>("7.0"), 7u);
  EXPECT_EQ(decodeJson<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decodeJson<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  // This is 2^63, one more than int64_t can hold; the next line does the same for int32_t with
  // 2^31.
  EXPECT_THROW(decodeJson<std::int64_t>("9223372036854775808"), DecodingError);
  EXPECT_THROW(decodeJson<std::int32_t>("2147483648"), DecodingError);
  // Booleans and numbers never stand in for each other, in either direction.
  EXPECT_THROW(decodeJson<std::uint32_t>("true"), DecodingError);
  EXPECT_THROW(decodeJson<bool>("1"), DecodingError);
}

}  // namespace
}  // namespace tolvanic
