// Lines from the browser launcher (events) and to it (commands), fed in pieces; every value read back encodes to a
// line that reads back as the same value.
#include "browser/browser_line_parser.h"
#include "browser/browser_wire_codec.h"
#include "fuzz_check.h"

namespace {

// Splits the input into a piece size and a stream, reads the stream first as events and then as
// commands, and puts each value through the codec again. Each call to parseInPieces makes its own
// parser, so no unfinished line carries over from one run to the next.
template <class Parser>
auto parseInPieces(std::string_view stream, std::size_t chunk) {
  Parser parser;
  // The append inside decltype is never run; it only supplies the type of the list.
  decltype(parser.append({})) values;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    for (auto& value : parser.append(stream.substr(at, chunk))) values.push_back(std::move(value));
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto [chunk, stream] = fuzz::chunked(fuzz::bytes(data, size));
  const auto events = parseInPieces<BrowserEventLineParser>(stream, chunk);
  // A step of size() + 1 is longer than the stream, so the parser gets everything in one append,
  // and the step stays above zero when the stream is empty.
  fuzz::check(events == parseInPieces<BrowserEventLineParser>(stream, stream.size() + 1),
              "events do not depend on how bytes arrive");
  for (const auto& event : events) {
    const std::string line = BrowserWireCodec::encodeEvent(event);
    // find gives the first newline, so a newline inside the line, which would split one event in
    // two, fails here.
    fuzz::check(line.find('\n') == line.size() - 1, "an encoded event is one line");
    const auto again = BrowserWireCodec::decodeEvent(std::string_view(line).substr(0, line.size() - 1));
    fuzz::check(again && *again == event, "an event read back encodes to the same event");
  }
  const auto commands = parseInPieces<BrowserCommandLineParser>(stream, chunk);
  fuzz::check(commands == parseInPieces<BrowserCommandLineParser>(stream, stream.size() + 1),
              "commands do not depend on how bytes arrive");
  for (const auto& command : commands) {
    const std::string line = BrowserWireCodec::encodeCommand(command);
    fuzz::check(line.find('\n') == line.size() - 1, "an encoded command is one line");
    fuzz::check(BrowserWireCodec::decodeCommand(std::string_view(line).substr(0, line.size() - 1)) == command,
                "a command read back encodes to the same command");
  }
  return 0;
}
