/*
 * Runs the line parsers and the wire codec over whole, cut and damaged streams. One recorded
 * stream carries its bytes together with the events they must give and the tail that must stay
 * buffered; feed hands those bytes to a parser in pieces, and the result is compared with the same
 * expected list however they were cut. A parser keeps its unfinished line between append calls, so
 * each cut pattern gets a fresh parser. The codec tests cover what the parsers lean on: one line
 * feed per encoded line, and how decoding reports failure.
 */
#include "browser/browser_line_parser.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "browser/browser_wire_codec.h"

namespace tolvanic {
namespace {

using E = BrowserEvent;

// Bytes run 7, 138, 13 and so on, modulo 256. As 131 is odd, each run of 256 bytes holds every
// byte value once, so the frame data includes raw line feeds, quotes and zeros that the encoding
// must hide.
std::vector<std::uint8_t> pseudoJpeg(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

// A launcher's output as it might arrive: good lines, a long frame line, blank lines, a CRLF line,
// lines that must be dropped, ill-formed UTF-8 and an unterminated tail.
struct RecordedStream {
  std::string bytes;
  std::vector<BrowserEvent> events;
  std::string tail;
};

RecordedStream recordedStream() {
  RecordedStream stream;
  auto good = [&](const BrowserEvent& event) {
    // encodeEvent ends the line itself, so the next piece can be appended directly.
    stream.bytes += BrowserWireCodec::encodeEvent(event);
    stream.events.push_back(event);
  };
  good({E::Startup{BrowserStartupStage::preparingSession}});
  stream.bytes += "\n\n";
  good({E::Ready{{1280, 720}, "socks5://127.0.0.1:1080", false}});
  stream.bytes += "not json\n";
  good({E::Frame{pseudoJpeg(1500), 1280, 720}});
  // Nothing is added to events for this line or the next two. With two objects on one line, even
  // the first is not reported.
  stream.bytes += R"({"ev":"Ready"})"
                  "\n";
  stream.bytes += R"({"ev":"exit","code":1}{"ev":"exit","code":2})"
                  "\n";
  stream.bytes += "[1,2,3]\n";
  stream.bytes += R"({"ev":"title","index":0,"title":"crlf"})"
                  "\r\n";
  stream.events.push_back({E::Title{0, "crlf"}});
  // The literal is split after \xFF because a hex escape takes in all hex digits that follow, and
  // "b" is one.
  stream.bytes +=
      "{\"ev\":\"title\",\"index\":1,\"title\":\"a\xFF"
      "b\"}\n";
  // 0xFF cannot occur in UTF-8; it is expected back as U+FFFD, the three bytes EF BF BD, with the
  // text around it kept.
  stream.events.push_back({E::Title{1,
                                    "a\xEF\xBF\xBD"
                                    "b"}});
  good({E::Pages{{{0, "https://example.com/", "Example"}}, 0}});
  good({E::Exit{0}});
  // With no line feed after it, this must never become an event and must still be in the buffer at
  // the end.
  stream.tail = R"({"ev":"error","message":"never termin)";
  stream.bytes += stream.tail;
  return stream;
}

// Feeds the stream cut at the given offsets and collects everything returned.
std::vector<BrowserEvent> feed(BrowserEventLineParser& parser, std::string_view bytes,
                               const std::vector<std::size_t>& cuts) {
  // Cuts must be ascending and within the bytes: a smaller cut after a larger one would make the
  // unsigned cut - from wrap round. Equal cuts are fine and give an empty append: {3, 3} on ten
  // bytes feeds 0-3, nothing, then 3-10.
  std::vector<BrowserEvent> events;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    for (auto& event : parser.append(bytes.substr(from, cut - from))) events.push_back(std::move(event));
    from = cut;
  }
  for (auto& event : parser.append(bytes.substr(from))) events.push_back(std::move(event));
  return events;
}

TEST(BrowserEventLineParser, GivesTheSameEventsHoweverTheStreamIsCut) {
  const auto stream = recordedStream();
  {
    BrowserEventLineParser parser;
    EXPECT_EQ(feed(parser, stream.bytes, {}), stream.events);
    EXPECT_EQ(parser.buffer(), stream.tail);
  }
  // Both ends are included, so the first or the last chunk is empty once.
  for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
    BrowserEventLineParser parser;
    ASSERT_EQ(feed(parser, stream.bytes, {cut}), stream.events) << "cut at " << cut;
    ASSERT_EQ(parser.buffer(), stream.tail);
  }
  {
    BrowserEventLineParser parser;
    // The cut at 0 gives one empty append; after it each append carries a single byte.
    std::vector<std::size_t> everyByte(stream.bytes.size());
    for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i;
    EXPECT_EQ(feed(parser, stream.bytes, everyByte), stream.events);
  }
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::uniform_int_distribution<std::size_t> offset(0, stream.bytes.size());
    // From 1 to 12 cuts: round 11 uses 12, round 12 starts again at 1.
    std::vector<std::size_t> cuts(1 + round % 12);
    for (auto& cut : cuts) cut = offset(random);
    // feed needs ascending offsets.
    std::sort(cuts.begin(), cuts.end());
    BrowserEventLineParser parser;
    ASSERT_EQ(feed(parser, stream.bytes, cuts), stream.events) << "round " << round;
  }
}

TEST(BrowserEventLineParser, LineBoundaries) {
  const std::string exitLine = R"({"ev":"exit","code":7})";
  const BrowserEvent exit7{E::Exit{7}};
  // One parser serves the whole test, so each check starts from what the previous one left in the
  // buffer.
  BrowserEventLineParser parser;

  EXPECT_TRUE(parser.append("\n\n\n").empty());
  EXPECT_EQ(parser.buffer(), "");

  // One complete line and half of the next, then the rest.
  EXPECT_EQ(parser.append(exitLine + "\n" + exitLine.substr(0, 5)), std::vector<BrowserEvent>{exit7});
  EXPECT_EQ(parser.buffer(), exitLine.substr(0, 5));
  // The object is complete now, but a line is ended by its line feed and not by a closing brace,
  // so nothing is returned yet.
  EXPECT_EQ(parser.append(exitLine.substr(5)), std::vector<BrowserEvent>{});
  // A line feed arriving alone completes the line before it.
  EXPECT_EQ(parser.append("\n"), std::vector<BrowserEvent>{exit7});
  EXPECT_EQ(parser.buffer(), "");

  // A bad line between two good ones in one chunk costs only itself.
  const BrowserEvent exit8{E::Exit{8}};
  EXPECT_EQ(parser.append(exitLine + "\n" +
                          R"({"ev":"exit","code":"x"})"
                          "\n" +
                          R"({"ev":"exit","code":8})"
                          "\n"),
            (std::vector<BrowserEvent>{exit7, exit8}));
  // Blank space around the object is JSON white space; other text around it is not.
  EXPECT_EQ(parser.append(" \t" + exitLine + " \r\n"), std::vector<BrowserEvent>{exit7});
  EXPECT_EQ(parser.append("x" + exitLine + "\n" + exitLine + "x\n\r\n"), std::vector<BrowserEvent>{});
}

TEST(BrowserCommandLineParser, ReadsCommandLinesAndDropsBadOnes) {
  BrowserCommandLineParser parser;
  std::string stream = BrowserWireCodec::encodeCommand({BrowserCommand::Configure{}});
  stream += R"({"cmd":"Back"})"
            "\n";
  // The line feed inside the text has to travel escaped, or the command would be split into two
  // broken lines.
  stream += BrowserWireCodec::encodeCommand({BrowserCommand::InsertText{"a\nb"}});
  stream += R"({"cmd":"shutdown"})";
  // Ten bytes in is still within the first command, so that line has to be joined across two
  // appends.
  auto first = parser.append(stream.substr(0, 10));
  auto rest = parser.append(stream.substr(10));
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, (std::vector<BrowserCommand>{{BrowserCommand::Configure{}}, {BrowserCommand::InsertText{"a\nb"}}}));
  EXPECT_EQ(parser.append("\n"), std::vector<BrowserCommand>{{BrowserCommand::Shutdown{}}});
}

// The parsers split on line feeds, so one left raw inside a text or a frame would cut the message
// in two.
TEST(BrowserWireCodec, EncodedLinesEndInTheirOnlyLineFeed) {
  const std::string lines[] = {
      BrowserWireCodec::encodeCommand({BrowserCommand::InsertText{"one\ntwo\r\nthree\n"}}),
      BrowserWireCodec::encodeCommand({BrowserCommand::Configure{}}),
      BrowserWireCodec::encodeEvent({E::Error{"multi\nline"}}),
      BrowserWireCodec::encodeEvent({E::Frame{pseudoJpeg(1000), 1, 1}}),
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(BrowserWireCodec, DecodingFailuresReachOnlyTheCommandCaller) {
  try {
    BrowserWireCodec::decodeCommand(R"({"cmd":"launch"})");
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_STREQ(error.what(), "Unknown browser command: launch");
  }
  EXPECT_THROW(BrowserWireCodec::decodeCommand("{"), DecodingError);
  EXPECT_THROW(BrowserWireCodec::decodeCommand(""), DecodingError);
  EXPECT_FALSE(BrowserWireCodec::decodeEvent(R"({"ev":"launch"})"));
  EXPECT_FALSE(BrowserWireCodec::decodeEvent("{"));
  EXPECT_EQ(BrowserWireCodec::decodeEvent(R"({"ev":"exit","code":1})"), BrowserEvent{E::Exit{1}});
}

// Random damage to a recorded stream never stops the parser, and it always recovers at the next
// line feed: a good line that follows the damage is read.
TEST(BrowserEventLineParser, SurvivesDamagedStreamsAndRecoversAtTheNextLine) {
  const auto stream = recordedStream();
  const std::string probeLine = R"({"ev":"error","message":"probe"})";
  const BrowserEvent probe{E::Error{"probe"}};
  std::mt19937 random(7);
  // The alphabet contains a zero byte, so its length comes from sizeof, less the terminator;
  // building the string from the bare pointer would stop at that zero.
  static constexpr char kAlphabet[] = "{}[]\":,\\ \n\r0123456789-.eE+truefalsenull\x00\xC3\xFF";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  for (int round = 0; round < 1500; ++round) {
    std::string damaged = stream.bytes;
    std::uniform_int_distribution<std::size_t> position(0, damaged.size() - 1);
    int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      // The distribution was made for the original length, and erasing may have shortened the text
      // since; the modulo brings the position back in range.
      std::size_t at = position(random) % damaged.size();
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          damaged[at] = c;
          break;
        case 1:
          damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          damaged.erase(at, 1 + random() % 40);
          break;
        default:
          damaged.insert(at, damaged.substr(position(random) % damaged.size(), 1 + random() % 200));
          break;
      }
      // An empty text would make the next edit's modulo divide by zero.
      if (damaged.empty()) damaged = "x";
    }
    BrowserEventLineParser parser;
    std::size_t cut = random() % (damaged.size() + 1);
    parser.append(std::string_view(damaged).substr(0, cut));
    parser.append(std::string_view(damaged).substr(cut));
    // The leading line feed closes whatever unfinished line the damage left, so the probe starts
    // on a line of its own.
    auto last = parser.append("\n" + probeLine + "\n");
    ASSERT_FALSE(last.empty()) << "round " << round;
    // Only the last event is compared, because the line just closed may itself have decoded to an
    // event.
    ASSERT_EQ(last.back(), probe) << "round " << round;
    ASSERT_EQ(parser.buffer(), "");
  }
}

}  // namespace
}  // namespace tolvanic
