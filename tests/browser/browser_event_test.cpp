#include "browser/browser_event.h"

#include <set>

#include <gtest/gtest.h>

#include "browser/browser_wire_codec.h"
#include "wire_checks.h"

namespace tolvanic {
namespace {

using E = BrowserEvent;
using testing::WireFailure;

const Uuid kRequest = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// The first bytes of a JPEG file; their base64 holds "/", written escaped.
const std::vector<std::uint8_t> kJpegStart{0xFF, 0xD8, 0xFF, 0xE0};

struct Golden {
  BrowserEvent event;
  std::string line;
};

const Golden kGolden[] = {
    {{E::Startup{BrowserStartupStage::preparingSession}}, R"({"ev":"startup","stage":"preparing_session"})"},
    {{E::Startup{BrowserStartupStage::loadingFingerprint}}, R"({"ev":"startup","stage":"loading_fingerprint"})"},
    {{E::Startup{BrowserStartupStage::launchingBrowser}}, R"({"ev":"startup","stage":"launching_browser"})"},
    {{E::Startup{BrowserStartupStage::renderingPage}}, R"({"ev":"startup","stage":"rendering_page"})"},
    {{E::Ready{{1280, 720}, "socks5://127.0.0.1:1080", true}},
     R"({"ev":"ready","viewport":{"w":1280,"h":720},"proxy":"socks5:\/\/127.0.0.1:1080","geoip":true})"},
    {{E::Ready{{800, 600}, std::nullopt, false}}, R"({"ev":"ready","viewport":{"w":800,"h":600},"geoip":false})"},
    {{E::Frame{kJpegStart, 2, 1}}, R"({"ev":"frame","data":"\/9j\/4A==","w":2,"h":1})"},
    {{E::Frame{{}, 0, 0}}, R"({"ev":"frame","data":"","w":0,"h":0})"},
    {{E::Url{0, "https://example.com/"}}, R"({"ev":"url","index":0,"url":"https:\/\/example.com\/"})"},
    {{E::Title{3, "Inbox \xE2\x80\x94 Mail"}}, R"({"ev":"title","index":3,"title":"Inbox — Mail"})"},
    {{E::LoadState{1, true}}, R"({"ev":"load_state","index":1,"state":"loading"})"},
    {{E::LoadState{1, false}}, R"({"ev":"load_state","index":1,"state":"loaded"})"},
    {{E::Pages{{{0, "about:blank", ""}, {4, "https://a.example", "A"}}, 4}},
     R"({"ev":"pages","pages":[{"index":0,"url":"about:blank","title":""},{"index":4,"url":"https:\/\/a.example","title":"A"}],"active":4})"},
    {{E::Dialog{BrowserDialogKind::alert, "Hi", std::nullopt}}, R"({"ev":"dialog","type":"alert","message":"Hi"})"},
    {{E::Dialog{BrowserDialogKind::confirm, "Sure?", std::nullopt}},
     R"({"ev":"dialog","type":"confirm","message":"Sure?"})"},
    {{E::Dialog{BrowserDialogKind::prompt, "Name?", "x"}},
     R"({"ev":"dialog","type":"prompt","message":"Name?","default":"x"})"},
    {{E::Dialog{BrowserDialogKind::beforeunload, "", std::nullopt}},
     R"({"ev":"dialog","type":"beforeunload","message":""})"},
    {{E::GoogleAppPassword{kRequest, "abcd efgh ijkl mnop", std::nullopt}},
     R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","password":"abcd efgh ijkl mnop"})"},
    {{E::GoogleAppPassword{kRequest, std::nullopt, BrowserAppPasswordImportError::wrongPage}},
     R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","error":"wrong_page"})"},
    {{E::GoogleAppPassword{kRequest, std::nullopt, BrowserAppPasswordImportError::invalidSelection}},
     R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","error":"invalid_selection"})"},
    {{E::GoogleAppPassword{kRequest, std::nullopt, BrowserAppPasswordImportError::timedOut}},
     R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","error":"timed_out"})"},
    {{E::GoogleAppPassword{kRequest, std::nullopt, BrowserAppPasswordImportError::unavailable}},
     R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","error":"unavailable"})"},
    {{E::Error{"screenshot failed: x"}}, R"({"ev":"error","message":"screenshot failed: x"})"},
    {{E::Exit{0}}, R"({"ev":"exit","code":0})"},
    {{E::Exit{-2147483647 - 1}}, R"({"ev":"exit","code":-2147483648})"},
};

TEST(BrowserEvent, EveryCaseHasItsExactWireFormAndReadsBack) {
  std::set<std::size_t> casesSeen;
  for (const auto& golden : kGolden) {
    SCOPED_TRACE(golden.line);
    EXPECT_EQ(BrowserWireCodec::encodeEvent(golden.event), golden.line + "\n");
    auto decoded = BrowserWireCodec::decodeEvent(golden.line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, golden.event);
    EXPECT_EQ(golden.event.ev(), parseJson(golden.line)["ev"].get<std::string>());
    casesSeen.insert(golden.event.value.index());
  }
  EXPECT_EQ(casesSeen.size(), std::variant_size_v<BrowserEvent::Value>) << "a case lacks a golden line";
}

TEST(BrowserEvent, ReadsLenientForms) {
  const Golden cases[] = {
      // Only exactly "loading" is loading.
      {{E::LoadState{0, false}}, R"({"ev":"load_state","index":0,"state":"LOADING"})"},
      {{E::LoadState{0, false}}, R"({"ev":"load_state","index":0,"state":"stalled"})"},
      // A missing or null geoip is false; a missing or null proxy means direct.
      {{E::Ready{{1280, 720}, std::nullopt, false}}, R"({"ev":"ready","viewport":{"w":1280,"h":720}})"},
      {{E::Ready{{1, 2}, std::nullopt, false}},
       R"({"ev":"ready","viewport":{"w":1,"h":2,"x":0},"proxy":null,"geoip":null})"},
      // Neither a password nor an error is a valid answer.
      {{E::GoogleAppPassword{kRequest, std::nullopt, std::nullopt}},
       R"({"ev":"google_app_password","request_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"},
      {{E::Pages{{}, 7}}, R"({"ev":"pages","pages":[],"active":7})"},
      {{E::Exit{-1}}, R"({"ev":"exit","code":-1})"},
      {{E::Exit{3}}, R"({"ev":"exit","code":3.0,"message":"ignored"})"},
      {{E::Dialog{BrowserDialogKind::prompt, "m", std::nullopt}},
       R"({"ev":"dialog","default":null,"message":"m","type":"prompt"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(decodeJson<BrowserEvent>(c.line), c.event);
  }
}

TEST(BrowserEvent, RejectsUnknownEventsAndMalformedMembers) {
  using K = DecodingErrorKind;
  const std::string frameError(kInvalidFrameDataDescription);
  const WireFailure failures[] = {
      {R"({"ev":"Ready"})", K::dataCorrupted, "ev", "Unknown browser event: Ready"},
      {R"({"cmd":"ready"})", K::keyNotFound, "ev"},
      {R"({"ev":null})", K::valueNotFound, "ev"},
      {R"([{"ev":"exit","code":0}])", K::typeMismatch, ""},
      // The image data is checked first, strictly: escaped line breaks, blanks and missing padding fail.
      {R"({"ev":"frame","data":"\/9j\/\n4A=="})", K::dataCorrupted, "data", frameError},
      {R"({"ev":"frame","data":"\/9j\/4A=","w":2,"h":1})", K::dataCorrupted, "data", frameError},
      {R"({"ev":"frame","data":" \/9j\/4A==","w":2,"h":1})", K::dataCorrupted, "data", frameError},
      {R"({"ev":"frame","data":"-9j_4A==","w":2,"h":1})", K::dataCorrupted, "data", frameError},
      {R"({"ev":"frame","data":5,"w":2,"h":1})", K::typeMismatch, "data"},
      {R"({"ev":"frame","w":2,"h":1})", K::keyNotFound, "data"},
      {R"({"ev":"frame","data":"\/9j\/4A==","h":1})", K::keyNotFound, "w"},
      {R"({"ev":"frame","data":"\/9j\/4A==","w":2,"h":1.5})", K::dataCorrupted, "h"},
      {R"({"ev":"ready","viewport":{"w":1}})", K::keyNotFound, "viewport.h"},
      {R"({"ev":"ready","viewport":"1280x720"})", K::typeMismatch, "viewport"},
      {R"({"ev":"ready","viewport":{"w":1,"h":2},"geoip":"no"})", K::typeMismatch, "geoip"},
      {R"({"ev":"startup","stage":"PREPARING_SESSION"})", K::dataCorrupted, "stage"},
      {R"({"ev":"dialog","type":"modal","message":"m"})", K::dataCorrupted, "type"},
      {R"({"ev":"dialog","type":"alert"})", K::keyNotFound, "message"},
      {R"({"ev":"google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","error":"nope"})",
       K::dataCorrupted, "error"},
      {R"({"ev":"google_app_password","password":"p"})", K::keyNotFound, "request_id"},
      {R"({"ev":"pages","pages":[{"index":0,"url":"u"}],"active":0})", K::keyNotFound, "pages.Index 0.title"},
      {R"({"ev":"pages","pages":{},"active":0})", K::typeMismatch, "pages"},
      // "state" is read before "index".
      {R"({"ev":"load_state"})", K::keyNotFound, "state"},
      {R"({"ev":"url","index":0})", K::keyNotFound, "url"},
      {R"({"ev":"title","title":"t"})", K::keyNotFound, "index"},
      {R"({"ev":"error"})", K::keyNotFound, "message"},
      // An exit code must fit 32 bits; such a line is dropped like any other bad line.
      {R"({"ev":"exit","code":2147483648})", K::dataCorrupted, "code"},
      {R"({"ev":"exit","code":-2147483649})", K::dataCorrupted, "code"},
      {R"({"ev":"exit","code":"1"})", K::typeMismatch, "code"},
  };
  for (const auto& failure : failures) testing::expectWireFailure<BrowserEvent>(failure);
  EXPECT_FALSE(BrowserWireCodec::decodeEvent(R"({"ev":"exit","code":99999999999})"));
}

}  // namespace
}  // namespace tolvanic
