/*
 * Builds a message's markup within a byte budget, carries requests and results over a byte stream,
 * and gives a plain-text reading of HTML that needs no parser. The serving loop reads a
 * length-prefixed frame, decodes the request, builds, encodes and frames the answer, and writes it
 * out before reading again. Encoders and decoders share one field order and no other description
 * of the layout, so each pair has to change together. A decoded request views the buffer it came
 * from, which must stay untouched until its markup is built.
 */
#include "ui/messages/reader_markup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "common/ascii.h"
#include "ui/messages/reader_html.h"

namespace tolvanic {

MessageMarkup buildMessageMarkup(const MessageMarkupRequest& request, const CancellationToken& token) {
  MessageHtmlBudget budget;
  // A request can only lower the budget's own bound, never raise it.
  budget.bytes = std::min(budget.bytes, request.bytes);
  MessageHtmlBudget reading = budget;  // the first writing only decides what is kept; the settled one is charged
  token.throwIfCancelled();
  MessageHtml message = readMessageHtml(request.html, reading, token);
  token.throwIfCancelled();
  MessageMarkup markup;
  markup.content = settledContent(std::move(message.bodyContent), request.inBody, budget, token);
  markup.headStyles = std::move(message.headStyles);
  markup.bodyAttributes = std::move(message.bodyAttributes);
  markup.rootAttributes = std::move(message.rootAttributes);
  // Each budget notes only its own pass, so both are asked: the reading may have cut something
  // that the settling never saw.
  markup.shortened = reading.shortened() || budget.shortened();
  return markup;
}

namespace {

// The two kinds begin differently, so a decoder refuses a message of the other kind at once.
constexpr std::string_view kRequestMagic = "tolvanic-markup-request/2\n";
constexpr std::string_view kMarkupMagic = "tolvanic-markup/2\n";

// Eight bytes, lowest first, by shifts, so the host's byte order does not matter: 258 is written
// as 02 01 and six zero bytes.
void appendNumber(std::string& out, std::uint64_t number) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((number >> (8 * i)) & 0xFF);
}

// With the length in front, the text may hold any byte, since nothing has to be escaped or
// searched for.
void appendText(std::string& out, std::string_view text) {
  appendNumber(out, text.size());
  out += text;
}

// Reads what the append functions wrote, front to back; any short or malformed read leaves it failed.
class WireReader {
 public:
  explicit WireReader(std::string_view text) : rest_(text) {}
  bool magic(std::string_view expected) { return take(expected.size()) == expected && ok_; }
  // After a short read the loop has no bytes to go over and this gives 0, so a caller cannot tell
  // failure from the value and must ask done() at the end.
  std::uint64_t number() {
    const std::string_view bytes = take(8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      value |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
  }
  // Any byte but '0' or '1' also fails the reader, so done() refuses the whole message.
  std::optional<bool> flag() {
    const std::string_view byte = take(1);
    if (byte == "0" || byte == "1") return byte == "1";
    ok_ = false;
    return std::nullopt;
  }
  // The size comes from the wire, but take() holds it against what is left before anything is
  // viewed or allocated.
  std::string_view text() {
    const std::uint64_t size = number();
    return take(size);
  }
  std::string_view rest() { return take(rest_.size()); }
  // Bytes left over count as malformed too, not just missing ones.
  bool done() const { return ok_ && rest_.empty(); }

 private:
  // A failure sticks: once one read runs short, every later one gives an empty view, so decoders
  // can read all fields and check once.
  std::string_view take(std::uint64_t size) {
    if (!ok_ || size > rest_.size()) {
      ok_ = false;
      return {};
    }
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return taken;
  }
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

std::string encodeMarkupRequest(const MessageMarkupRequest& request) {
  std::string out;
  // The 9 bytes are the flag and the eight-byte number.
  out.reserve(kRequestMagic.size() + 9 + request.html.size());
  out += kRequestMagic;
  out += request.inBody ? '1' : '0';
  appendNumber(out, request.bytes);
  out += request.html;
  return out;
}

std::optional<MessageMarkupRequest> decodeMarkupRequest(std::string_view text) {
  WireReader reader(text);
  if (!reader.magic(kRequestMagic)) return std::nullopt;
  MessageMarkupRequest request;
  const std::optional<bool> inBody = reader.flag();
  request.bytes = reader.number();
  // The HTML has no length of its own and runs to the end of the text. A cut inside it would go
  // unnoticed here; the frame's length is what catches that.
  request.html = reader.rest();
  if (!inBody || !reader.done()) return std::nullopt;
  request.inBody = *inBody;
  return request;
}

std::string encodeMessageMarkup(const MessageMarkup& markup) {
  std::string out;
  // The 33 bytes are the flag and four lengths of eight bytes each.
  out.reserve(kMarkupMagic.size() + 33 + markup.headStyles.size() + markup.bodyAttributes.size() +
              markup.rootAttributes.size() + markup.content.size());
  out += kMarkupMagic;
  out += markup.shortened ? '1' : '0';
  appendText(out, markup.headStyles);
  appendText(out, markup.bodyAttributes);
  appendText(out, markup.rootAttributes);
  appendText(out, markup.content);
  return out;
}

std::optional<MessageMarkup> decodeMessageMarkup(std::string_view text) {
  WireReader reader(text);
  if (!reader.magic(kMarkupMagic)) return std::nullopt;
  const std::optional<bool> shortened = reader.flag();
  MessageMarkup markup;
  // The reads follow the order encodeMessageMarkup writes, which is not the order the struct
  // declares its fields in. A swap would still decode, with the texts in the wrong fields.
  markup.headStyles = reader.text();
  markup.bodyAttributes = reader.text();
  markup.rootAttributes = reader.text();
  markup.content = reader.text();
  if (!shortened || !reader.done()) return std::nullopt;
  markup.shortened = *shortened;
  return markup;
}

std::string framedMarkupMessage(std::string_view message) {
  std::string out;
  out.reserve(kMarkupFrameHeader + message.size());
  appendNumber(out, message.size());
  out += message;
  return out;
}

std::size_t markupFrameLength(std::string_view header) {
  // Cutting to the header lets a caller pass a frame that already holds part of its message.
  WireReader reader(header.substr(0, kMarkupFrameHeader));
  return static_cast<std::size_t>(reader.number());
}

namespace {

enum class Read { whole, ended, failed };

// Reads `size` bytes into `into`; `ended` when the input ends before the first of them.
Read readExactly(int input, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::read(input, into.data() + got, size - got);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (read == 0) {
      // An end before the first byte is a clean stop between frames; after part of the bytes it
      // means a cut message.
      return got == 0 ? Read::ended : Read::failed;
    } else if (errno != EINTR) {
      return Read::failed;
    }
  }
  return Read::whole;
}

bool writeAll(int output, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(output, text.data(), text.size());
    if (written > 0) {
      // A pipe or socket may take only part of the text, so the rest goes round again.
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

int serveMessageMarkup(int input, int output, const std::function<void(const MessageMarkupRequest&)>& beforeBuild) {
  // `request` views `text`, so `text` is refilled only after the answer to it is written.
  std::string header, text;
  for (;;) {
    const Read started = readExactly(input, header, kMarkupFrameHeader);
    if (started == Read::ended) return 0;
    if (started != Read::whole || readExactly(input, text, markupFrameLength(header)) != Read::whole) return 1;
    const std::optional<MessageMarkupRequest> request = decodeMarkupRequest(text);
    if (!request) return 1;
    if (beforeBuild) beforeBuild(*request);
    if (!writeAll(output, framedMarkupMessage(encodeMessageMarkup(buildMessageMarkup(*request))))) return 1;
  }
}

void warmMessageMarkup() {
  std::string html =
      "<html lang=\"de\" style=\"background:#fff\"><head><style>td{padding:4px 8px}.sig{color:#666}</style></head>"
      "<body dir=\"ltr\" style=\"margin:0\"><p>Gr\u00fc\u00dfe &amp; \u05e9\u05dc\u05d5\u05dd &#x2014; "
      "<b>bold</b> <i>italic</i> <font color=\"red\">red</font>&nbsp;text</p><table width=\"100%\">";
  for (int row = 0; row < 120; ++row) {
    html += "<tr><td class=\"sig\">Row</td><td align=\"right\"><span style=\"color:#080\">+1.2%</span></td></tr>";
  }
  html +=
      "</table><img src=\"cid:picture\" width=\"96\" alt=\"\"><ul><li>one<li>two</ul><div>a<br>b</div>"
      "<blockquote type=\"cite\"><p>&gt; Quoted <a href=\"https://example.com/a?b=1&amp;c=2\">link</a></p>"
      "</blockquote><!-- a comment --><script>ignored()</script></body></html>";
  // Content is settled differently in the body and in a card's own root, so both ways are run
  // once.
  for (const bool inBody : {true, false})
    (void)buildMessageMarkup(MessageMarkupRequest{html, inBody, MessageHtmlBudget::kMessageBytes});
}

namespace {

// Expects a lower-case name, as the comparison is exact.
bool isLineBreaking(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "address", "article", "blockquote", "br", "dd", "div", "dl", "dt",  "footer",  "h1",    "h2", "h3", "h4",
      "h5",      "h6",      "header",     "hr", "li", "ol",  "p",  "pre", "section", "table", "tr", "ul"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

void appendUtf8(std::string& out, std::uint32_t code) {
  // Zero, surrogates and numbers past the last code point become U+FFFD, so the output stays valid
  // UTF-8.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character reference at the start of `text` (which starts with `&`): what it reads as and its length; nothing
// for one this pass does not read.
std::optional<std::pair<std::string, std::size_t>> characterReference(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [name, value] : kNamed) {
    if (text.size() >= name.size() && asciiEqualsNoCase(text.substr(0, name.size()), name)) {
      return std::pair{std::string(value), name.size()};
    }
  }
  if (text.size() < 4 || text[1] != '#') return std::nullopt;
  const bool hex = text[2] == 'x' || text[2] == 'X';
  std::size_t at = hex ? 3 : 2;
  std::uint32_t code = 0;
  const std::size_t first = at;
  // Eight digits at most keep `code` within 32 bits, even as hex FFFFFFFF. With a ninth digit the
  // `;` test below fails and the reference is left as text.
  for (; at < text.size() && at - first < 8; ++at) {
    const char c = text[at];
    const int digit = isAsciiDigit(c)               ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (at == first || at >= text.size() || text[at] != ';') return std::nullopt;
  std::string value;
  appendUtf8(value, code);
  // For "&#x41;" the digits end at index 5, so this gives "A" and a length of 6.
  return std::pair{std::move(value), at + 1};
}

// Where the raw text of a `name` element ends: just past its end tag, or the end of `html`.
std::size_t pastEndTag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    if (asciiEqualsNoCase(html.substr(at + 2, name.size()), name)) {
      const std::size_t close = html.find('>', at + 2 + name.size());
      return close == std::string_view::npos ? html.size() : close + 1;
    }
  }
  return html.size();
}

}  // namespace

std::string plainTextOfHtml(std::string_view html, std::size_t bytes) {
  std::string out;
  // The separator owed before the next text. It is written only when text follows, so none leads
  // or trails, and a line outranks a space: "a <br> b" gives "a", a line break, "b".
  enum class Gap { none, space, line } gap = Gap::none;
  const auto append = [&](std::string_view text) {
    if (!out.empty() && gap == Gap::line) out += '\n';
    if (!out.empty() && gap == Gap::space) out += ' ';
    gap = Gap::none;
    out += text;
  };
  std::size_t at = 0;
  while (at < html.size() && out.size() < bytes) {
    const char c = html[at];
    if (c == '<' && html.substr(at).starts_with("<!--")) {
      const std::size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = c == '<' && at + 1 < html.size() && html[at + 1] == '/';
    const std::size_t nameAt = at + (closing ? 2 : 1);
    // A "<" not followed by a name, "!" or "?" is text, as in "a < b".
    if (c == '<' && nameAt < html.size() &&
        (isAsciiLetter(html[nameAt]) || html[nameAt] == '!' || html[nameAt] == '?')) {
      std::size_t nameEnd = nameAt;
      while (nameEnd < html.size() && isAsciiAlphanumeric(html[nameEnd])) ++nameEnd;
      const std::string name = asciiLowered(html.substr(nameAt, nameEnd - nameAt));
      const std::size_t close = html.find('>', nameEnd);
      if (close == std::string_view::npos) break;  // an unended tag shows nothing
      at = close + 1;
      if (!closing && (name == "style" || name == "script" || name == "title")) at = pastEndTag(html, at, name);
      // Start and end tags both ask for a break, but neighbouring ones merge into a single line
      // break.
      if (isLineBreaking(name)) gap = Gap::line;
      continue;
    }
    if (c == '&') {
      if (auto reference = characterReference(html.substr(at))) {
        append(reference->first);
        at += reference->second;
        continue;
      }
    }
    if (isAsciiBlank(c)) {
      if (gap == Gap::none) gap = Gap::space;
      ++at;
      continue;
    }
    // Starting one past `at` takes a "<" or "&" that was read as text, so the loop always moves
    // on.
    std::size_t end = at + 1;
    // The 4 extra bytes let a long word run past the bound, so the cut below sees whether a
    // character crosses it. Stopping right at the bound could leave half a character.
    const std::size_t most = std::min(html.size(), at + (bytes - out.size()) + 4);  // past the bound, cut below
    while (end < most && html[end] != '<' && html[end] != '&' && !isAsciiBlank(html[end])) ++end;
    append(html.substr(at, end - at));
    at = end;
  }
  if (out.size() > bytes) {  // cut before the character that crosses the bound
    std::size_t size = bytes;
    while (size > 0 && (static_cast<unsigned char>(out[size]) & 0xC0) == 0x80) --size;
    out.resize(size);
  }
  return out;
}

}  // namespace tolvanic
