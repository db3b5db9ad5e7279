#include "mailproto/imap_message.h"

#include "common/ascii.h"
#include "common/text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tolvanic {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void ensureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });  // reference-counted inside GMime, so other users may init too
}

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

constexpr auto& equalsNoCase = asciiEqualsNoCase;

std::string lower(std::string_view s) { return asciiLowered(s); }

std::string takeGString(char* text) {
  std::string out(text ? text : "");
  g_free(text);
  return out;
}

// Windows-1252 to UTF-8 by table, not through a converter opened for every piece of text: a header can hold
// thousands of such pieces. Nothing when a byte has no character there (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<std::string> fromWindows1252(std::string_view bytes) {
  static constexpr gunichar kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const gunichar u = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    if (u == 0 && byte != 0) return std::nullopt;
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(u, buffer)));
  }
  return out;
}

}  // namespace

std::string repairedUtf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  std::string repaired = takeGString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  for (const char* c = repaired.c_str(); *c; c = g_utf8_next_char(c)) {
    gunichar u = g_utf8_get_char(c);
    if (u >= 0x80 && u != 0xFFFD) return repaired;  // real UTF-8 characters: the text is UTF-8 with damage
  }
  if (auto latin = fromWindows1252(text)) return std::move(*latin);
  return repaired;
}

namespace {

// Header text decoded (see decodeHeaderText); text without encoded words is only repaired, in place.
std::string decodedHeaderText(std::string text);

// An nstring's text (atom or string), moved out of the parsed response; nullopt for NIL or a list.
std::optional<std::string> takeNstring(ImapValue& value) {
  if (!value.isText()) return std::nullopt;
  return std::move(value.text);
}

std::vector<ImapAddress> addresses(ImapValue& list) {
  std::vector<ImapAddress> out;
  if (!list.isList()) return out;
  out.reserve(list.items.size());
  for (ImapValue& a : list.items) {
    if (!a.isList() || a.items.size() < 4) continue;
    if (!a.items[2].isText() || !a.items[3].isText()) continue;  // RFC 3501 group start/end markers
    auto name = takeNstring(a.items[0]);
    if (name) name = decodedHeaderText(std::move(*name));
    out.push_back(
        {std::move(name), repairedUtf8(std::move(a.items[2].text)), repairedUtf8(std::move(a.items[3].text))});
  }
  return out;
}

std::optional<ImapEnvelope> envelope(ImapValue& v) {
  if (!v.isList() || v.items.size() < 10) return std::nullopt;
  auto& e = v.items;
  ImapEnvelope out;
  auto text = [](ImapValue& value) -> std::optional<std::string> {
    if (auto raw = takeNstring(value)) return repairedUtf8(std::move(*raw));
    return std::nullopt;
  };
  out.date = text(e[0]);
  if (auto subject = takeNstring(e[1])) out.subject = decodedHeaderText(std::move(*subject));
  // Sender and Reply-To mostly repeat From as sent: those read the same, so they are read once (before From's texts
  // are moved out).
  const bool senderIsFrom = e[3] == e[2];
  const bool replyToIsFrom = e[4] == e[2];
  out.from = addresses(e[2]);
  out.sender = senderIsFrom ? out.from : addresses(e[3]);
  out.replyTo = replyToIsFrom ? out.from : addresses(e[4]);
  out.to = addresses(e[5]);
  out.cc = addresses(e[6]);
  out.bcc = addresses(e[7]);
  out.inReplyTo = text(e[8]);
  out.messageId = text(e[9]);
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> toUtf8(const std::string& bytes, const std::string& charset);

// "%E2%98%95" to its bytes; a '%' not followed by two hex digits stays as it is.
void appendPercentDecoded(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
}

// How a body parameter's key relates to the wanted name: "name", "name*" (RFC 2231 section 4) or "name*N[*]"
// (a continuation, section 3).
struct ParameterKey {
  bool matches = false;
  bool extended = false;            // percent-encoded, the first segment with charset'language'
  std::optional<unsigned> segment;  // continuations only
};

ParameterKey parameterKey(std::string_view key, std::string_view wanted) {
  if (key.size() < wanted.size() || !equalsNoCase(key.substr(0, wanted.size()), wanted)) return {};
  std::string_view rest = key.substr(wanted.size());
  if (rest.empty()) return {true, false, std::nullopt};
  if (rest.front() != '*') return {};
  rest.remove_prefix(1);
  if (rest.empty()) return {true, true, std::nullopt};
  const bool extended = rest.back() == '*';
  if (extended) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 3 ||
      !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  if (rest.size() > 1 && rest.front() == '0') return {};
  return {true, extended, static_cast<unsigned>(std::stoul(std::string(rest)))};
}

// A body parameter's value in UTF-8, read straight from the BODYSTRUCTURE list: RFC 2231 values (charset, language,
// continuations) and RFC 2047 encoded words are decoded; bytes that are not valid in their charset are repaired.
// The first form of the name in the list wins.
std::optional<std::string> parameter(const ImapValue& parameters, std::string_view wanted) {
  if (!parameters.isList()) return std::nullopt;
  struct Segment {
    unsigned index;
    bool extended;
    const std::string* value;
  };
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < parameters.items.size(); i += 2) {
    const ImapValue& key = parameters.items[i];
    const ImapValue& value = parameters.items[i + 1];
    if (!key.isText() || !value.isText() || key.text.empty()) continue;
    if (key.text.find_first_of("=;\" \r\n") != std::string::npos) continue;
    ParameterKey form = parameterKey(key.text, wanted);
    if (!form.matches) continue;
    if (!form.segment) {
      if (!segments.empty()) continue;  // continuations came first
      if (!form.extended) {
        std::string plain;
        plain.reserve(value.text.size());
        for (char c : value.text)
          if (c != '\r' && c != '\n') plain.push_back(c);
        return decodedHeaderText(std::move(plain));
      }
      segments.push_back({0, true, &value.text});
      break;
    }
    segments.push_back({*form.segment, form.extended, &value.text});
  }
  if (segments.empty()) return std::nullopt;
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.index < b.index; });
  std::string charset;
  std::string bytes;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].index != i) break;  // a gap ends the value
    std::string_view text = *segments[i].value;
    if (!segments[i].extended) {
      bytes += text;
      continue;
    }
    if (i == 0) {
      const std::size_t first = text.find('\'');
      const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charset = std::string(text.substr(0, first));
        text.remove_prefix(second + 1);
      }
    }
    appendPercentDecoded(bytes, text);
  }
  if (!charset.empty())
    if (auto converted = toUtf8(bytes, charset)) return converted;
  return repairedUtf8(std::move(bytes));
}

void collectParts(const ImapValue& body, const std::string& section, std::vector<ImapBodyPart>& out, int depth) {
  if (!body.isList() || body.items.empty() || depth > 32) return;
  const auto& b = body.items;
  if (b[0].isList()) {  // multipart: parts, then the subtype
    int index = 0;
    for (const ImapValue& child : b) {
      if (!child.isList()) break;
      ++index;
      collectParts(child, section.empty() ? std::to_string(index) : section + "." + std::to_string(index), out,
                   depth + 1);
    }
    return;
  }
  if (b.size() < 7 || !b[0].isText() || !b[1].isText()) return;
  ImapBodyPart part;
  part.section = section.empty() ? "1" : section;
  part.contentType.reserve(b[0].text.size() + 1 + b[1].text.size());
  part.contentType.append(b[0].text).append(1, '/').append(b[1].text);
  for (char& c : part.contentType) c = asciiLower(c);
  if (auto charset = parameter(b[2], "charset")) part.charset = *charset;
  part.contentId = b[3].nstring();
  // Extension data starts after the type-specific fields.
  std::size_t extension = 7;
  if (equalsNoCase(b[0].text, "text"))
    extension = 8;
  else if (equalsNoCase(b[0].text, "message") && equalsNoCase(b[1].text, "rfc822"))
    extension = 10;
  const std::size_t dispositionAt = extension + 1;
  if (b.size() > dispositionAt && b[dispositionAt].isList() && !b[dispositionAt].items.empty()) {
    const ImapValue& d = b[dispositionAt];
    if (d.items[0].isText()) part.disposition = lower(d.items[0].text);
    if (d.items.size() > 1) part.fileName = parameter(d.items[1], "filename");
  }
  if (!part.fileName) part.fileName = parameter(b[2], "name");
  out.push_back(std::move(part));
}

}  // namespace

std::string ImapAddress::text() const {
  const bool named = name && !name->empty();
  std::string out;
  out.reserve((named ? name->size() + 3 : 0) + mailbox.size() + 1 + host.size());
  if (named) out.append(*name).append(" <");
  out.append(mailbox).append(1, '@').append(host);
  if (named) out += '>';
  return out;
}

bool ImapMessageInfo::hasFlag(std::string_view flag) const {
  return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) { return equalsNoCase(f, flag); });
}

std::optional<std::string> ImapMessageInfo::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsNoCase(key, name)) return value;
  return std::nullopt;
}

// One pass over the items; the parser upper-cases their names, so they compare exactly. Texts are moved out of the
// items rather than copied.
ImapMessageInfo makeMessageInfo(ImapFetchData fetch) {
  ImapMessageInfo info;
  info.sequence = fetch.sequence;
  info.uid = fetch.uid();
  for (auto& [name, value] : fetch.items) {
    if (name == "FLAGS") {
      if (info.flags.empty() && value.isList()) {
        info.flags.reserve(value.items.size());
        for (auto& f : value.items)
          if (f.isAtom()) info.flags.push_back(std::move(f.text));
      }
    } else if (name == "INTERNALDATE") {
      if (!info.internalDate && value.isText()) info.internalDate = parseImapDateTime(value.text);
    } else if (name == "ENVELOPE") {
      if (!info.envelope) info.envelope = envelope(value);
    } else if (name == "BODYSTRUCTURE") {
      if (info.parts.empty()) collectParts(value, "", info.parts, 0);
    } else if (name.starts_with("BODY[HEADER.FIELDS") && value.isString()) {
      for (auto& field : parseHeaderBlock(value.text)) info.headers.push_back(std::move(field));
    }
  }
  return info;
}

// Strict reading of "dd-Mon-yyyy hh:mm:ss +zzzz": every number has a bounded number of digits and a checked range, so
// nothing can overflow in the conversion below. Years are kept to 1900-2200: system_clock counts nanoseconds, which
// reach no further than 1677-2262, and no mail was stored outside that span.
std::optional<std::chrono::system_clock::time_point> parseImapDateTime(std::string_view text) {
  std::size_t p = 0;
  auto number = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<int> {
    std::size_t digits = 0;
    int value = 0;
    while (p < text.size() && digits < maxDigits && text[p] >= '0' && text[p] <= '9') {
      value = value * 10 + (text[p++] - '0');
      ++digits;
    }
    if (digits < minDigits) return std::nullopt;
    return value;
  };
  auto accept = [&](char c) {
    if (p >= text.size() || text[p] != c) return false;
    ++p;
    return true;
  };
  while (accept(' ')) {
  }
  auto day = number(1, 2);
  if (!day || !accept('-') || p + 3 > text.size()) return std::nullopt;
  std::string_view monthName = text.substr(p, 3);
  p += 3;
  auto month = std::find_if(std::begin(kMonths), std::end(kMonths),
                            [&](const char* name) { return equalsNoCase(name, monthName); });
  if (month == std::end(kMonths) || !accept('-')) return std::nullopt;
  auto year = number(4, 4);
  if (!year || !accept(' ')) return std::nullopt;
  auto hour = number(1, 2);
  if (!hour || !accept(':')) return std::nullopt;
  auto minute = number(1, 2);
  if (!minute || !accept(':')) return std::nullopt;
  auto second = number(1, 2);
  if (!second || !accept(' ')) return std::nullopt;
  const bool west = accept('-');
  if (!west && !accept('+')) return std::nullopt;
  auto zone = number(4, 4);
  if (!zone || p != text.size()) return std::nullopt;
  if (*year < 1900 || *year > 2200 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60 ||
      *zone % 100 > 59 || *zone > 2359)
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year),
                            std::chrono::month(static_cast<unsigned>(month - std::begin(kMonths) + 1)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  const auto offset = minutes((*zone / 100) * 60 + *zone % 100) * (west ? -1 : 1);
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  return time_point_cast<system_clock::duration>(local - offset);
}

std::string formatImapDate(int year, int month, int day) {
  if (month < 1 || month > 12) throw std::invalid_argument("month out of range");
  return std::to_string(day) + "-" + kMonths[month - 1] + "-" + std::to_string(year);
}

std::string compressUidSet(std::vector<std::uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ":" + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

namespace {

struct EncodedWord {
  std::size_t end = 0;  // one past the closing "?="
  std::string charset;
  std::string bytes;  // decoded, still in `charset`
};

// Finds encoded words in one header text. The searches for a word's closing "?=" and for blanks inside it remember
// where they found their last match, so a text full of openings that never close is still read in one pass.
class EncodedWordScanner {
 public:
  explicit EncodedWordScanner(std::string_view text) : s_(text) {}

  // "=?charset?B|Q?text?=" at `at` (RFC 2047 section 2), decoded strictly: nullopt for anything malformed.
  std::optional<EncodedWord> wordAt(std::size_t at);

 private:
  struct Cached {
    std::size_t from = std::string_view::npos;
    std::size_t found = std::string_view::npos;
  };
  // The first match at or after `from`; reuses the last one while it still lies ahead.
  template <class Find>
  static std::size_t cachedFind(Cached& cache, std::size_t from, Find find) {
    if (cache.from == std::string_view::npos || from < cache.from ||
        (cache.found != std::string_view::npos && cache.found < from)) {
      cache.found = find(from);
      cache.from = from;
    }
    return cache.found;
  }

  std::string_view s_;
  Cached close_;
  Cached blank_;
};

std::optional<EncodedWord> EncodedWordScanner::wordAt(std::size_t at) {
  const std::string_view s = s_;
  if (s.compare(at, 2, "=?") != 0) return std::nullopt;
  const std::size_t q1 = s.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::nullopt;
  const std::size_t close = cachedFind(close_, q1 + 3, [&](std::size_t from) { return s.find("?=", from); });
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t blank =
      cachedFind(blank_, q1 + 3, [&](std::size_t from) { return s.find_first_of(" \t\r\n", from); });
  if (blank < close) return std::nullopt;
  std::string_view charset = s.substr(at + 2, q1 - at - 2);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
  if (charset.empty()) return std::nullopt;
  const char encoding = asciiUpper(s[q1 + 1]);
  std::string_view text = s.substr(q1 + 3, close - q1 - 3);
  EncodedWord word{close + 2, std::string(charset), {}};
  if (encoding == 'Q') {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '_') {
        word.bytes.push_back(' ');
      } else if (text[i] == '=') {
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        word.bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        word.bytes.push_back(text[i]);
      }
    }
    return word;
  }
  if (encoding != 'B' || text.size() % 4 != 0) return std::nullopt;
  gsize size = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!isAsciiAlphanumeric(c) && c != '+' && c != '/' && !padding) return std::nullopt;
  }
  std::string input(text);
  guchar* decoded = g_base64_decode(input.c_str(), &size);
  word.bytes.assign(reinterpret_cast<const char*>(decoded), size);
  g_free(decoded);
  return word;
}

bool isUtf8Charset(std::string_view charset) { return equalsNoCase(charset, "utf-8") || equalsNoCase(charset, "utf8"); }

// Converts one charset's bytes to UTF-8 as they arrive, word after word, so a character split across words joins
// up. Most mail is UTF-8 or ASCII: those are checked in place, without opening a converter.
class WordConverter {
 public:
  enum class Fed { whole, partial, invalid };  // partial: a character is still incomplete

  explicit WordConverter(const std::string& charset) {
    if (isUtf8Charset(charset)) {
      kind_ = Kind::utf8;
    } else if (equalsNoCase(charset, "us-ascii")) {
      kind_ = Kind::ascii;
    } else {
      kind_ = Kind::iconv;
      ensureGMime();  // its charset table: a summary's file name may be the first text this process converts
      iconv_ = g_iconv_open("UTF-8", g_mime_charset_iconv_name(charset.c_str()));
    }
  }
  ~WordConverter() {
    if (opened()) g_iconv_close(iconv_);
  }
  WordConverter(const WordConverter&) = delete;
  WordConverter& operator=(const WordConverter&) = delete;

  void restart() {
    pending_.clear();
    output_.clear();
    if (opened()) g_iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
  }

  Fed feed(std::string_view bytes) {
    switch (kind_) {
      case Kind::ascii:
        if (!std::all_of(bytes.begin(), bytes.end(),
                         [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; }))
          return Fed::invalid;
        output_ += bytes;
        return Fed::whole;
      case Kind::utf8:
        return feedUtf8(bytes);
      case Kind::iconv:
        return feedIconv(bytes);
    }
    return Fed::invalid;
  }

  // Everything converted since the last restart.
  const std::string& output() const { return output_; }

 private:
  enum class Kind { utf8, ascii, iconv };

  bool opened() const { return kind_ == Kind::iconv && iconv_ != reinterpret_cast<GIConv>(-1); }

  Fed feedUtf8(std::string_view bytes) {
    pending_ += bytes;
    const char* end = nullptr;
    g_utf8_validate(pending_.data(), static_cast<gssize>(pending_.size()), &end);
    const auto valid = static_cast<std::size_t>(end - pending_.data());
    output_.append(pending_, 0, valid);
    pending_.erase(0, valid);
    if (pending_.empty()) return Fed::whole;
    // An incomplete sequence at the end waits for the next word; NUL and ill-formed bytes end the stretch.
    const gunichar next = g_utf8_get_char_validated(pending_.data(), static_cast<gssize>(pending_.size()));
    return next == static_cast<gunichar>(-2) ? Fed::partial : Fed::invalid;
  }

  Fed feedIconv(std::string_view bytes) {
    if (!opened()) return Fed::invalid;
    pending_ += bytes;
    char* in = pending_.data();
    gsize inLeft = pending_.size();
    while (inLeft > 0) {
      char buffer[1024];
      char* out = buffer;
      gsize outLeft = sizeof buffer;
      const gsize result = g_iconv(iconv_, &in, &inLeft, &out, &outLeft);
      const int error = errno;
      output_.append(buffer, static_cast<std::size_t>(out - buffer));
      if (result != static_cast<gsize>(-1)) break;
      if (error == E2BIG) continue;
      if (error != EINVAL) return Fed::invalid;
      pending_.erase(0, pending_.size() - inLeft);  // an incomplete character waits for the next word
      return Fed::partial;
    }
    pending_.clear();
    return Fed::whole;
  }

  Kind kind_;
  GIConv iconv_ = reinterpret_cast<GIConv>(-1);
  std::string pending_;
  std::string output_;
};

std::optional<std::string> toUtf8(const std::string& bytes, const std::string& charset) {
  WordConverter converter(charset);
  if (converter.feed(bytes) != WordConverter::Fed::whole) return std::nullopt;
  if (!g_utf8_validate(converter.output().data(), static_cast<gssize>(converter.output().size()), nullptr))
    return std::nullopt;
  return converter.output();
}

// Decodes run[first, last), neighbours in one charset, onto `out`: from each word on, the longest stretch that
// converts whole is taken; a word that starts none stays as it stands in `text`, with the blanks before it.
// A stretch is fed to the converter from each of its starting words, which for UTF-8 and single-byte charsets
// touches every byte a few times at most; past a budget of bytes fed, words convert one at a time, so no charset
// makes this worse than linear.
void appendDecodedStretch(std::string& out, std::string_view text, std::size_t runStart,
                          const std::vector<EncodedWord>& run, std::size_t first, std::size_t last) {
  WordConverter converter(run[first].charset);
  std::size_t budget = 64;
  for (std::size_t k = first; k < last; ++k) budget += 4 * run[k].bytes.size();
  std::size_t fed = 0;
  std::size_t i = first;
  while (i < last) {
    converter.restart();
    const std::size_t limit = fed > budget ? i + 1 : last;
    std::size_t taken = i;
    std::size_t kept = 0;
    for (std::size_t k = i; k < limit; ++k) {
      fed += run[k].bytes.size();
      const auto result = converter.feed(run[k].bytes);
      if (result == WordConverter::Fed::invalid) break;
      if (result == WordConverter::Fed::whole) {
        taken = k + 1;
        kept = converter.output().size();
      }
    }
    if (taken > i) {
      out += repairedUtf8(converter.output().substr(0, kept));
      i = taken;
    } else {
      const std::size_t wordStart = i == 0 ? runStart : run[i - 1].end;
      out += repairedUtf8(std::string(text.substr(wordStart, run[i].end - wordStart)));
      ++i;
    }
  }
}

}  // namespace

// Encoded words that decode to valid text in their charset are replaced by it (blanks between adjacent ones
// dropped; neighbours in one charset are joined first, as senders split characters across words). A word that is
// malformed or not valid in its charset stays as it stands (RFC 2047 section 6.3). Other 8-bit text is repaired to
// UTF-8. Linear in the text, however its words are made.
std::string decodeHeaderText(std::string_view text) {
  ensureGMime();
  EncodedWordScanner scanner(text);
  std::string out;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t start = text.find("=?", p);
    if (start == std::string_view::npos) {
      out += repairedUtf8(std::string(text.substr(p)));
      break;
    }
    auto word = scanner.wordAt(start);
    if (!word) {
      out += repairedUtf8(std::string(text.substr(p, start + 2 - p)));
      p = start + 2;
      continue;
    }
    out += repairedUtf8(std::string(text.substr(p, start - p)));
    // Following words, separated by blanks only.
    std::vector<EncodedWord> run;
    run.push_back(std::move(*word));
    std::size_t next = run.back().end;
    for (;;) {
      std::size_t after = next;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      auto following = scanner.wordAt(after);
      if (!following) break;
      run.push_back(std::move(*following));
      next = run.back().end;
    }
    for (std::size_t i = 0; i < run.size();) {
      std::size_t j = i + 1;
      while (j < run.size() && equalsNoCase(run[j].charset, run[i].charset)) ++j;
      appendDecodedStretch(out, text, start, run, i, j);
      i = j;
    }
    p = next;
  }
  return out;
}

namespace {

std::string decodedHeaderText(std::string text) {
  if (text.find("=?") == std::string::npos) return repairedUtf8(std::move(text));
  return decodeHeaderText(text);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseHeaderBlock(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> raw;
  while (!block.empty()) {
    auto lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !raw.empty()) {
      raw.back().second += line;
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    raw.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  for (auto& field : raw) field.second = decodedHeaderText(std::move(field.second));
  return raw;
}

namespace {

// A text part's content in UTF-8: converted from its declared charset when every byte is valid there, else repaired
// (see repairedUtf8) rather than losing the bytes that do not convert.
std::string textContent(GMimePart* part, const char* charset) {
  std::string raw;
  if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
    GObjectPtr<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    if (bytes) raw.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  }
  if (charset) {
    gsize written = 0;
    char* converted = g_convert(raw.data(), static_cast<gssize>(raw.size()), "UTF-8",
                                g_mime_charset_iconv_name(charset), nullptr, &written, nullptr);
    if (converted) {
      std::string out(converted, written);
      g_free(converted);
      return repairedUtf8(std::move(out));
    }
  }
  return repairedUtf8(std::move(raw));
}

struct DecodeState {
  ImapDecodedMessage* out;
};

std::size_t decodedSize(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return 0;
  GObjectPtr<GMimeStream> sink(g_mime_stream_null_new());
  g_mime_data_wrapper_write_to_stream(content, sink.get());
  return static_cast<std::size_t>(GMIME_STREAM_NULL(sink.get())->written);
}

void visitPart(GMimeObject*, GMimeObject* object, gpointer data) {
  auto* out = static_cast<DecodeState*>(data)->out;
  if (GMIME_IS_MESSAGE_PART(object)) {
    out->attachments.push_back({"message/rfc822", std::nullopt, 0});
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  GMimeContentType* type = g_mime_object_get_content_type(object);
  std::string mimeType =
      lower(std::string(g_mime_content_type_get_media_type(type)) + "/" + g_mime_content_type_get_media_subtype(type));
  const char* fileName = g_mime_part_get_filename(part);
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  const bool inlineDisposition = disposition && g_mime_content_disposition_is_attachment(disposition) == FALSE &&
                                 g_mime_content_disposition_get_disposition(disposition) != nullptr;
  const bool markedAttachment = g_mime_part_is_attachment(part);
  const bool attachment = markedAttachment || (fileName && !inlineDisposition);
  // Only the "attachment" disposition keeps a text part from being the body: senders name body parts too.
  if (!markedAttachment && GMIME_IS_TEXT_PART(object) && (mimeType == "text/plain" || mimeType == "text/html")) {
    auto& slot = mimeType == "text/plain" ? out->textBody : out->htmlBody;
    if (!slot) {
      slot = textContent(part, g_mime_object_get_content_type_parameter(object, "charset"));
      return;
    }
    if (!attachment) return;
  }
  if (attachment)
    out->attachments.push_back({mimeType,
                                fileName ? std::optional<std::string>(replacingInvalidUtf8(fileName)) : std::nullopt,
                                decodedSize(part)});
}

}  // namespace

ImapDecodedMessage decodeMessage(std::string_view rfc822) {
  ensureGMime();
  ImapDecodedMessage out;
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(rfc822.data(), rfc822.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return out;
  DecodeState state{&out};
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (!body) return out;
  visitPart(nullptr, body, &state);  // a single-part message is its own body
  if (GMIME_IS_MULTIPART(body)) g_mime_multipart_foreach(GMIME_MULTIPART(body), visitPart, &state);
  return out;
}

}  // namespace tolvanic

namespace tolvanic {

std::optional<std::chrono::system_clock::time_point> parseMessageDate(std::string_view text) {
  ensureGMime();
  const std::string copy(text);
  GDateTime* parsed = g_mime_utils_header_decode_date(copy.c_str());
  if (!parsed) return std::nullopt;
  const auto seconds = g_date_time_to_unix(parsed);
  const auto micro = g_date_time_get_microsecond(parsed);
  g_date_time_unref(parsed);
  // A date the clock cannot hold (nanoseconds reach 1677-2262, GLib's dates 1-9999) does not parse.
  using namespace std::chrono;
  constexpr auto earliest = duration_cast<std::chrono::seconds>(system_clock::time_point::min().time_since_epoch());
  constexpr auto latest = duration_cast<std::chrono::seconds>(system_clock::time_point::max().time_since_epoch());
  if (seconds <= earliest.count() || seconds >= latest.count()) return std::nullopt;
  return system_clock::time_point(std::chrono::seconds(seconds) + microseconds(micro));
}

}  // namespace tolvanic
