#include "browser/browser_command.h"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "browser/browser_wire_codec.h"
#include "wire_checks.h"

namespace tolvanic {
namespace {

using C = BrowserCommand;
using testing::WireFailure;

const Uuid kRequest = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

struct Golden {
  BrowserCommand command;
  std::string line;
};

// Every case, in the exact form written; reading the line gives the command back.
const Golden kGolden[] = {
    {{C::Configure{}}, R"({"cmd":"configure"})"},
    {{C::Configure{"socks5://127.0.0.1:1080", std::nullopt, std::nullopt}},
     R"({"cmd":"configure","proxy_server":"socks5:\/\/127.0.0.1:1080"})"},
    {{C::Configure{"socks5://h:1", "u", "p"}},
     R"({"cmd":"configure","proxy_server":"socks5:\/\/h:1","proxy_username":"u","proxy_password":"p"})"},
    {{C::Open{"https://example.com/a", true}}, R"({"cmd":"open","url":"https:\/\/example.com\/a","new_tab":true})"},
    {{C::Open{"about:blank", false}}, R"({"cmd":"open","url":"about:blank","new_tab":false})"},
    {{C::Navigate{"https://example.com"}}, R"({"cmd":"navigate","url":"https:\/\/example.com"})"},
    {{C::Back{}}, R"({"cmd":"back"})"},
    {{C::Forward{}}, R"({"cmd":"forward"})"},
    {{C::Reload{}}, R"({"cmd":"reload"})"},
    {{C::Stop{}}, R"({"cmd":"stop"})"},
    {{C::ActivateTab{2}}, R"({"cmd":"activate_tab","index":2})"},
    {{C::CloseTab{-1}}, R"({"cmd":"close_tab","index":-1})"},
    {{C::Move{10.5, -3.25}}, R"({"cmd":"move","x":10.5,"y":-3.25})"},
    {{C::Click{1.5, 2.5, BrowserMouseButton::left, false}},
     R"({"cmd":"click","x":1.5,"y":2.5,"button":"left","double":false})"},
    {{C::Click{1.5, 2.5, BrowserMouseButton::right, true}},
     R"({"cmd":"click","x":1.5,"y":2.5,"button":"right","double":true})"},
    {{C::Click{0.5, 0.5, BrowserMouseButton::middle, false}},
     R"({"cmd":"click","x":0.5,"y":0.5,"button":"middle","double":false})"},
    {{C::Scroll{0.5, -120.5, 3.5, 4.5}}, R"({"cmd":"scroll","dx":0.5,"dy":-120.5,"x":3.5,"y":4.5})"},
    {{C::KeyDown{"Enter"}}, R"({"cmd":"key_down","key":"Enter"})"},
    {{C::KeyUp{"a"}}, R"({"cmd":"key_up","key":"a"})"},
    {{C::InsertText{"two\nlines \"q\" \xC3\xA9"}}, R"({"cmd":"insert_text","text":"two\nlines \"q\" é"})"},
    {{C::ReadGoogleAppPassword{kRequest}},
     R"({"cmd":"read_google_app_password","request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
    {{C::StartStream{12}}, R"({"cmd":"start_stream","fps":12})"},
    {{C::StopStream{}}, R"({"cmd":"stop_stream"})"},
    {{C::DialogAccept{}}, R"({"cmd":"dialog_accept"})"},
    {{C::DialogAccept{"typed"}}, R"({"cmd":"dialog_accept","text":"typed"})"},
    {{C::DialogDismiss{}}, R"({"cmd":"dialog_dismiss"})"},
    {{C::Shutdown{}}, R"({"cmd":"shutdown"})"},
};

TEST(BrowserCommand, EveryCaseHasItsExactWireFormAndReadsBack) {
  std::set<std::size_t> casesSeen;
  for (const auto& golden : kGolden) {
    SCOPED_TRACE(golden.line);
    EXPECT_EQ(encodeJson(golden.command), golden.line);
    EXPECT_EQ(BrowserWireCodec::encodeCommand(golden.command), golden.line + "\n");
    EXPECT_EQ(BrowserWireCodec::decodeCommand(golden.line), golden.command);
    EXPECT_EQ(golden.command.cmd(), parseJson(golden.line)["cmd"].get<std::string>());
    casesSeen.insert(golden.command.value.index());
  }
  EXPECT_EQ(casesSeen.size(), std::variant_size_v<BrowserCommand::Value>) << "a case lacks a golden line";
}

TEST(BrowserCommand, ReadsLenientFormsTheWayTheLauncherMayWriteThem) {
  const Golden cases[] = {
      // "double" missing or null is a single click; integers are read as coordinates.
      {{C::Click{10, 20, BrowserMouseButton::left, false}}, R"({"cmd":"click","x":10,"y":20,"button":"left"})"},
      {{C::Click{10, 20, BrowserMouseButton::left, false}},
       R"({"cmd":"click","x":10,"y":20,"button":"left","double":null})"},
      // Member order does not matter; unknown members and members of other commands are ignored.
      {{C::Open{"u", true}}, R"({"new_tab":true,"zzz":[1,{"a":null}],"url":"u","cmd":"open"})"},
      {{C::Reload{}}, R"({"cmd":"reload","url":"https:\/\/ignored"})"},
      {{C::DialogAccept{}}, R"({"cmd":"dialog_accept","text":null})"},
      {{C::Configure{}}, R"({"cmd":"configure","proxy_server":null,"proxy_username":null})"},
      // An integral number is an integer; a UUID may come in lower case.
      {{C::ActivateTab{1}}, R"({"cmd":"activate_tab","index":1.0})"},
      {{C::ReadGoogleAppPassword{kRequest}},
       R"({"cmd":"read_google_app_password","request_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"},
      {{C::Move{1, 2}}, " \t{\"cmd\":\"move\",\"x\":1,\"y\":2}\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(BrowserWireCodec::decodeCommand(c.line), c.command);
  }
}

TEST(BrowserCommand, RejectsUnknownCommandsAndMalformedMembers) {
  using K = DecodingErrorKind;
  const WireFailure failures[] = {
      {R"({"cmd":"Back"})", K::dataCorrupted, "cmd", "Unknown browser command: Back"},
      {R"({"cmd":""})", K::dataCorrupted, "cmd", "Unknown browser command: "},
      {R"({"url":"u"})", K::keyNotFound, "cmd"},
      {R"({"cmd":null})", K::valueNotFound, "cmd"},
      {R"({"cmd":5})", K::typeMismatch, "cmd"},
      {R"(["back"])", K::typeMismatch, ""},
      {R"("back")", K::typeMismatch, ""},
      {R"({"cmd":"activate_tab","index":1.5})", K::dataCorrupted, "index"},
      {R"({"cmd":"close_tab","index":"1"})", K::typeMismatch, "index"},
      {R"({"cmd":"start_stream","fps":12.5})", K::dataCorrupted, "fps"},
      {R"({"cmd":"start_stream","fps":true})", K::typeMismatch, "fps"},
      {R"({"cmd":"click","x":1,"y":2,"button":"LEFT"})", K::dataCorrupted, "button",
       "Cannot initialize BrowserMouseButton from invalid String value LEFT"},
      {R"({"cmd":"click","x":1,"y":2,"button":"left","double":"yes"})", K::typeMismatch, "double"},
      {R"({"cmd":"click","x":1,"y":2})", K::keyNotFound, "button"},
      {R"({"cmd":"read_google_app_password","request_id":"xyz"})", K::dataCorrupted, "request_id"},
      {R"({"cmd":"read_google_app_password"})", K::keyNotFound, "request_id"},
      {R"({"cmd":"move","y":2})", K::keyNotFound, "x"},
      {R"({"cmd":"move","x":"1","y":2})", K::typeMismatch, "x"},
      {R"({"cmd":"scroll","dx":1,"dy":2,"x":3})", K::keyNotFound, "y"},
      {R"({"cmd":"navigate","url":null})", K::valueNotFound, "url"},
      {R"({"cmd":"open","url":"u"})", K::keyNotFound, "new_tab"},
      {R"({"cmd":"open","url":"u","new_tab":1})", K::typeMismatch, "new_tab"},
      {R"({"cmd":"configure","proxy_server":5})", K::typeMismatch, "proxy_server"},
      {R"({"cmd":"dialog_accept","text":false})", K::typeMismatch, "text"},
      {R"({"cmd":"key_down"})", K::keyNotFound, "key"},
      {R"({"cmd":"insert_text","text":["a"]})", K::typeMismatch, "text"},
  };
  for (const auto& failure : failures) testing::expectWireFailure<BrowserCommand>(failure);
}

TEST(BrowserCommand, NonFiniteCoordinatesFailToEncode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const BrowserCommand commands[] = {
      {C::Move{nan, 1}},
      {C::Move{1, -inf}},
      {C::Click{inf, 0, BrowserMouseButton::left, false}},
      {C::Scroll{0, nan, 0, 0}},
  };
  for (const auto& command : commands) EXPECT_THROW(BrowserWireCodec::encodeCommand(command), EncodingError);
}

}  // namespace
}  // namespace tolvanic
