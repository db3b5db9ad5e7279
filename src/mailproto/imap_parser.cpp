/*
 * Turns the byte stream of an IMAP connection into typed responses. Bytes go in through feed(),
 * and next() asks frame() where a complete response ends, stepping over literals by their
 * announced length, before parseImapResponse() reads that slice. There a Cursor walks the text by
 * recursive descent, and the first word picks the path: continuation, numbered data, keyword data
 * or tagged status. Malformed input throws ImapParseError, while nullopt from next() means more
 * bytes are needed. One feed() may complete several responses, so next() has to be called until it
 * returns nullopt.
 */
#include "mailproto/imap_parser.h"

#include "common/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>

namespace tolvanic {

namespace {

std::string upper(std::string_view s) { return asciiUppered(s); }

constexpr auto& equalsNoCase = asciiEqualsNoCase;

// Accepts nothing but a complete decimal number: "12a", "-1" and the empty string give nullopt.
// Twenty characters are enough for the largest 64-bit value, and from_chars reports those that
// still overflow.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string_view firstWord(std::string_view s) {
  auto blank = s.find_first_of(" \r\n");
  return s.substr(0, blank);
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Status responses ("* OK ...", "A1 NO ...") and continuation requests end in free text, where "{5}" is no literal.
bool carriesNoLiterals(std::string_view response) {
  if (!response.empty() && response.front() == '+') return true;
  std::string_view word = firstWord(response);  // "*" or the tag
  // A word as long as the response means no blank follows it, so there is no status to read and
  // the substr below would start past the end.
  if (word.empty() || word.size() == response.size()) return false;
  std::string_view status = firstWord(response.substr(word.size() + 1));
  return equalsNoCase(status, "OK") || equalsNoCase(status, "NO") || equalsNoCase(status, "BAD") ||
         equalsNoCase(status, "BYE") || equalsNoCase(status, "PREAUTH");
}

// "FETCH" for "* 1 FETCH ...", "FLAGS" for "* FLAGS ...".
std::string untaggedKeyword(std::string_view response) {
  // Skips the leading "* "; the min keeps substr in range when the response is shorter than that.
  std::string_view rest = response.substr(std::min<std::size_t>(2, response.size()));
  std::string_view word = firstWord(rest);
  if (allDigits(word) && word.size() < rest.size()) word = firstWord(rest.substr(word.size() + 1));
  return upper(word);
}

// If `line` (without its line ending) ends with "{n}" or "{n+}", returns n.
std::optional<std::uint64_t> trailingLiteral(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  auto open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  // The 2 stands for the two braces: in "a {12}" the size is 6 and open is 2, so two characters
  // from index 3 are taken, "12".
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (!allDigits(digits)) return std::nullopt;
  return parseNumber(digits);
}

// A reading position over one response. The text is viewed and not copied, and atom() and rest()
// return views into it, so it has to outlive both the cursor and those views. Methods advance past
// what they read and throw through fail() when the text does not fit.
class Cursor {
 public:
  // Capacity up to which the pending stack is kept for the next response; beyond it the destructor
  // frees the memory.
  static constexpr std::size_t kKeptPendingValues = 256;

  Cursor(std::string_view text, std::size_t maxNesting, std::vector<ImapValue>& pending)
      : s_(text), maxNesting_(maxNesting), pending_(pending) {}
  // A failed parse leaves values there; the room a long list needed is given back rather than kept for the thread.
  ~Cursor() {
    pending_.clear();
    // clear() keeps the capacity, so the memory is released by swapping with an empty temporary.
    if (pending_.capacity() > kKeptPendingValues) std::vector<ImapValue>().swap(pending_);
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool atEnd() const { return p_ >= s_.size(); }
  // Gives '\0' at the end of the text, which lets expect() and value() fail there without a check
  // of their own.
  char peek() const { return atEnd() ? '\0' : s_[p_]; }
  [[noreturn]] void fail(const std::string& what) const {
    throw ImapParseError(what + " at byte " + std::to_string(p_));
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }
  // Consumes the character if it is next and otherwise leaves the position alone. Callers that
  // ignore the result use it to skip something optional.
  bool accept(char c) {
    if (atEnd() || s_[p_] != c) return false;
    ++p_;
    return true;
  }
  void space() { expect(' '); }
  std::string_view rest() {
    auto r = s_.substr(std::min(p_, s_.size()));
    p_ = s_.size();
    return r;
  }

  // An atom, keeping "[...]" sections (with blanks and parentheses) and a "<...>" origin whole.
  std::string_view atom() {
    // "BODY[HEADER.FIELDS (DATE)]<0>" comes back as one atom, because blanks and parentheses end
    // it only while no bracket is open. A ']' without an open bracket is an ordinary character.
    const std::size_t begin = p_;
    int brackets = 0;
    while (!atEnd()) {
      char c = s_[p_];
      if (c == '[')
        ++brackets;
      else if (c == ']' && brackets > 0)
        --brackets;
      else if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '\r' || c == '\n'))
        break;
      else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        fail("control character in atom");
      ++p_;
    }
    if (brackets != 0) fail("unbalanced '['");
    if (p_ == begin) fail("expected an atom");
    return s_.substr(begin, p_ - begin);
  }

  // A backslash makes the next byte literal. For "a\"b" in quotes, the run "a" is copied, the
  // escaped quote is pushed, the run "b" is copied and the last quote ends the string, giving a"b.
  std::string quoted() {
    expect('"');
    std::string out;
    for (;;) {
      const std::size_t run = p_;  // up to the next quote, backslash or line break, copied at once
      while (p_ < s_.size() && s_[p_] != '"' && s_[p_] != '\\' && s_[p_] != '\r' && s_[p_] != '\n') ++p_;
      out.append(s_.data() + run, p_ - run);
      if (atEnd()) fail("unterminated quoted string");
      const char c = s_[p_++];
      if (c == '"') return out;
      if (c == '\r' || c == '\n') fail("line break in quoted string");
      if (atEnd()) fail("unterminated quoted string");  // after a backslash
      out.push_back(s_[p_++]);
    }
  }

  std::string literal() {
    accept('~');  // literal8
    expect('{');
    const std::size_t begin = p_;
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    auto size = parseNumber(s_.substr(begin, p_ - begin));
    if (!size) fail("bad literal size");
    accept('+');
    expect('}');
    accept('\r');
    expect('\n');
    // Compared by subtraction because p_ + *size could wrap around for a huge announced size.
    if (*size > s_.size() - p_) fail("literal longer than the response");
    std::string out(s_.substr(p_, *size));
    p_ += *size;
    return out;
  }

  // Reads one value, chosen by its first character. The depth is that of the enclosing list, 0
  // outside any.
  ImapValue value(std::size_t depth = 0) {
    switch (peek()) {
      case '(':
        return list(depth + 1);
      case '"':
        return ImapValue::string(quoted());
      case '{':
      case '~':
        return ImapValue::string(literal());
      default: {
        auto a = atom();
        // Tested on atoms alone, so a quoted "NIL" stays a string with those three letters.
        if (equalsNoCase(a, "NIL")) return ImapValue{};
        return ImapValue::atom(std::string(a));
      }
    }
  }

  // The members gather on the cursor's stack of pending values (nested lists above their parents' members), so each
  // list is allocated once at its final size.
  ImapValue list(std::size_t depth) {
    // Checked before anything is read, so maxNesting_ also bounds the recursion between list() and
    // value(), and with it the call stack a server's response can use.
    if (depth > maxNesting_) fail("lists nested too deeply");
    expect('(');
    // An index and not an iterator, since nested lists push onto the same vector and may
    // reallocate it. In "(a (b c) d)" the inner list starts at 1, gathers b and c, moves them out
    // and shrinks the stack back to [a]; it is then pushed as the second member, before d.
    const std::size_t first = pending_.size();
    auto close = [&] {
      ImapValue out = ImapValue::list({});
      out.items.reserve(pending_.size() - first);
      std::move(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end(), std::back_inserter(out.items));
      pending_.resize(first);
      return out;
    };
    if (accept(')')) return close();
    for (;;) {
      pending_.push_back(value(depth));
      if (accept(')')) return close();
      // Holds after a list only: "((a)(b))" is accepted, while "(a(b))" fails at space().
      if (peek() == '(' && pending_.back().isList()) continue;  // body parts and addresses come unseparated
      space();
      while (accept(' ')) {
      }  // tolerate doubled blanks
      // Reached after blanks, so a blank before the closing parenthesis is tolerated too.
      if (accept(')')) return close();
    }
  }

  std::string astring() {
    ImapValue v = value();
    if (!v.isText()) fail("expected a string");
    return std::move(v.text);
  }

  // NIL means the server has no hierarchy and gives nullopt; otherwise the text must be exactly
  // one byte.
  std::optional<char> delimiter() {
    ImapValue v = value();
    if (v.isNil()) return std::nullopt;
    if (!v.isText() || v.text.size() != 1) fail("bad hierarchy delimiter");
    return v.text[0];
  }

  std::uint32_t number32() {
    auto n = parseNumber(atom());
    if (!n || *n > std::numeric_limits<std::uint32_t>::max()) fail("expected a 32-bit number");
    return static_cast<std::uint32_t>(*n);
  }

  // Values separated by blanks up to the end of the response.
  std::vector<ImapValue> values() {
    std::vector<ImapValue> out;
    while (!atEnd()) {
      if (accept(' ')) continue;
      out.push_back(value());
    }
    return out;
  }

  std::vector<std::string> words() {
    std::vector<std::string> out;
    for (auto& v : values()) {
      if (!v.isText()) fail("expected a word");
      out.push_back(upper(v.text));
    }
    return out;
  }

  // Splits " [UIDNEXT 4392] Predicted" into a code named UIDNEXT with the arguments "4392", and
  // the text "Predicted". Arguments stay raw up to the first ']'. Text that opens with '[' but has
  // no ']' fails, and a response ending right after its status gives no code and empty text.
  std::pair<std::optional<ImapResponseCode>, std::string> responseText() {
    if (atEnd()) return {};
    space();
    std::optional<ImapResponseCode> code;
    if (accept('[')) {
      const std::size_t begin = p_;
      while (!atEnd() && s_[p_] != ']' && s_[p_] != ' ') ++p_;
      ImapResponseCode c{upper(s_.substr(begin, p_ - begin)), {}};
      if (c.name.empty()) fail("empty response code");
      if (accept(' ')) {
        const std::size_t argsBegin = p_;
        while (!atEnd() && s_[p_] != ']') ++p_;
        c.arguments = std::string(s_.substr(argsBegin, p_ - argsBegin));
      }
      expect(']');
      accept(' ');
      code = std::move(c);
    }
    return {std::move(code), std::string(rest())};
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
  std::size_t maxNesting_;
  std::vector<ImapValue>& pending_;
};

// Nullopt for any other word lets parseKeyword() go on to the data keywords and
// parseImapResponse() reject a tagged line.
std::optional<ImapStatus> statusWord(std::string_view word) {
  if (equalsNoCase(word, "OK")) return ImapStatus::ok;
  if (equalsNoCase(word, "NO")) return ImapStatus::no;
  if (equalsNoCase(word, "BAD")) return ImapStatus::bad;
  if (equalsNoCase(word, "BYE")) return ImapStatus::bye;
  if (equalsNoCase(word, "PREAUTH")) return ImapStatus::preauth;
  return std::nullopt;
}

// Expects the cursor just past the number, as in "* 23 EXISTS".
ImapResponse parseNumbered(Cursor& c, std::uint32_t number) {
  c.space();
  std::string keyword = upper(c.atom());
  if (keyword == "EXISTS") return ImapMessageCount{ImapMessageCount::Kind::exists, number};
  if (keyword == "RECENT") return ImapMessageCount{ImapMessageCount::Kind::recent, number};
  if (keyword == "EXPUNGE") return ImapMessageCount{ImapMessageCount::Kind::expunge, number};
  if (keyword == "FETCH") {
    c.space();
    ImapFetchData fetch{number, {}};
    fetch.items.reserve(8);  // a summary asks for six items
    c.expect('(');
    if (!c.accept(')')) {
      for (;;) {
        std::string name = upper(c.atom());
        c.space();
        // Starts at depth 1 because the parentheses around the FETCH items, consumed above without
        // list(), count as the first level.
        fetch.items.emplace_back(std::move(name), c.value(1));
        if (c.accept(')')) break;
        c.space();
      }
    }
    if (!c.atEnd()) c.fail("data after FETCH");
    return fetch;
  }
  // An unknown keyword is kept with its number in the name, such as "23 FOO", rather than
  // rejected.
  return ImapOtherData{std::to_string(number) + " " + keyword, c.values()};
}

// One of the three NAMESPACE groups: NIL gives an empty vector, otherwise a list of entries such
// as ("INBOX." "."). Members after the prefix and the delimiter are ignored.
std::vector<ImapNamespaceEntry> namespaceGroup(Cursor& c) {
  ImapValue group = c.value();
  std::vector<ImapNamespaceEntry> out;
  if (group.isNil()) return out;
  if (!group.isList()) c.fail("bad NAMESPACE group");
  for (const ImapValue& entry : group.items) {
    if (!entry.isList() || entry.items.size() < 2 || !entry.items[0].isText()) c.fail("bad NAMESPACE entry");
    const ImapValue& d = entry.items[1];
    std::optional<char> delimiter;
    if (d.isText() && d.text.size() == 1)
      delimiter = d.text[0];
    else if (!d.isNil())
      c.fail("bad NAMESPACE delimiter");
    out.push_back({entry.items[0].text, delimiter});
  }
  return out;
}

// The keyword must be upper-cased already, since the data keywords are compared exactly. The
// cursor stands right after it, so the branches read the separating blank themselves.
ImapResponse parseKeyword(Cursor& c, const std::string& keyword) {
  if (auto status = statusWord(keyword)) {
    auto [code, text] = c.responseText();
    return ImapUntaggedStatus{*status, std::move(code), std::move(text)};
  }
  if (keyword == "CAPABILITY") return ImapCapabilityData{c.words()};
  if (keyword == "FLAGS") {
    c.space();
    ImapValue list = c.value();
    if (!list.isList()) c.fail("FLAGS without a list");
    ImapFlagsData flags;
    for (auto& f : list.items) {
      if (!f.isAtom()) c.fail("bad flag");
      flags.flags.push_back(f.text);
    }
    return flags;
  }
  if (keyword == "LIST" || keyword == "XLIST") {
    c.space();
    ImapValue attributes = c.value();
    if (!attributes.isList()) c.fail("LIST without attributes");
    ImapListData list;
    for (auto& a : attributes.items) {
      if (!a.isAtom()) c.fail("bad mailbox attribute");
      list.attributes.push_back(a.text);
    }
    c.space();
    list.delimiter = c.delimiter();
    c.space();
    list.mailbox = c.astring();
    // The result is dropped, but the tail is still parsed, so a malformed one throws.
    c.values();  // LIST-EXTENDED data (CHILDINFO, OLDNAME) is not needed
    return list;
  }
  if (keyword == "STATUS") {
    c.space();
    ImapStatusData status;
    status.mailbox = c.astring();
    while (c.accept(' ')) {
    }
    ImapValue items = c.value();
    // Names and numbers alternate: (MESSAGES 231 UIDNEXT 44292) has four members, read at i = 0
    // and 2. The even count keeps i + 1 in range.
    if (!items.isList() || items.items.size() % 2 != 0) c.fail("bad STATUS items");
    for (std::size_t i = 0; i < items.items.size(); i += 2) {
      auto n = items.items[i + 1].number();
      if (!items.items[i].isAtom() || !n) c.fail("bad STATUS item");
      status.items.emplace_back(upper(items.items[i].text), *n);
    }
    return status;
  }
  if (keyword == "SEARCH") {
    ImapSearchData search;
    // A search without matches has nothing after the keyword and leaves the numbers empty, which
    // is a valid result.
    while (c.accept(' ')) {
      if (c.peek() == '(') {  // CONDSTORE "(MODSEQ n)"
        c.value();
        continue;
      }
      search.numbers.push_back(c.number32());
    }
    if (!c.atEnd()) c.fail("bad SEARCH data");
    return search;
  }
  if (keyword == "NAMESPACE") {
    ImapNamespaceData ns;
    c.space();
    ns.personal = namespaceGroup(c);
    c.space();
    ns.otherUsers = namespaceGroup(c);
    c.space();
    ns.shared = namespaceGroup(c);
    return ns;
  }
  if (keyword == "ID") {
    c.space();
    ImapValue fields = c.value();
    ImapIdData id;
    if (fields.isNil()) return id;
    if (!fields.isList() || fields.items.size() % 2 != 0) c.fail("bad ID data");
    for (std::size_t i = 0; i < fields.items.size(); i += 2)
      id.fields.emplace_back(fields.items[i].text, fields.items[i + 1].text);
    return id;
  }
  if (keyword == "VANISHED") {
    c.space();
    ImapVanishedData vanished;
    if (c.peek() == '(') {
      ImapValue tag = c.value();
      vanished.earlier = tag.items.size() == 1 && equalsNoCase(tag.items[0].text, "EARLIER");
      c.space();
    }
    // The set is kept as text, for instance "41,43:116"; commas and colons do not end an atom.
    vanished.uids = std::string(c.atom());
    return vanished;
  }
  return ImapOtherData{keyword, c.values()};
}

}  // namespace

// Takes exactly one response including its line end, where the CR is optional. Any literals must
// be complete inside it, which frame() ensures for next().
ImapResponse parseImapResponse(std::string_view response, std::size_t maxNesting) {
  if (response.empty() || response.back() != '\n') throw ImapParseError("response without line end");
  response.remove_suffix(1);
  if (!response.empty() && response.back() == '\r') response.remove_suffix(1);
  // Empty at this point because the destructor of the previous Cursor cleared it, also when that
  // parse threw. Two cursors alive on one thread would mix their members, so none may be created
  // while another is parsing.
  thread_local std::vector<ImapValue> pending;  // kept from one response to the next, for its room
  Cursor c(response, maxNesting, pending);
  if (c.accept('+')) {
    c.accept(' ');
    return ImapContinuation{std::string(c.rest())};
  }
  if (c.accept('*')) {
    c.space();
    std::string_view word = c.atom();
    if (auto number = parseNumber(word)) {
      if (*number > std::numeric_limits<std::uint32_t>::max()) c.fail("message number out of range");
      return parseNumbered(c, static_cast<std::uint32_t>(*number));
    }
    return parseKeyword(c, upper(word));
  }
  ImapTaggedResponse tagged;
  tagged.tag = std::string(c.atom());
  c.space();
  auto status = statusWord(c.atom());
  // BYE and PREAUTH exist only as untagged responses, so after a tag they are an error.
  if (!status || *status == ImapStatus::bye || *status == ImapStatus::preauth) c.fail("bad tagged status");
  tagged.status = *status;
  auto [code, text] = c.responseText();
  tagged.code = std::move(code);
  tagged.text = std::move(text);
  return tagged;
}

ImapResponseParser::ImapResponseParser(ImapParserLimits limits) : limits_(limits) {}

void ImapResponseParser::feed(std::string_view bytes) {
  // Consumed bytes are dropped once they fill at least half the buffer, so an erase never moves
  // more than it removes: with 100 bytes and start_ at 60, 40 move. The three offsets shift
  // together to keep pointing at the same bytes.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    lineStart_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Returns the offset just past the current response, or nullopt while it is incomplete. For "* 1
// FETCH (BODY[] {5}\r\nhello)\r\n" the first line feed is at 22, so scanning resumes at 22 + 1 + 5
// = 28, on the ")", and the next line feed at 30 gives 31. Progress stays in scan_ and lineStart_
// between calls.
std::optional<std::size_t> ImapResponseParser::frame() {
  for (;;) {
    const std::size_t lf = buffer_.find('\n', scan_);
    if (lf == std::string::npos) {
      // Everything up to here has been searched, so the next call looks at new bytes only.
      scan_ = buffer_.size();
      if (buffer_.size() - lineStart_ > limits_.maxLineLength) {
        // Drops all that is buffered, so the next call does not throw over the same bytes again.
        start_ = scan_ = lineStart_ = buffer_.size();
        throw ImapParseError("response line too long");
      }
      return std::nullopt;
    }
    // The same limit as for a line still arriving, however the bytes were cut into reads.
    if (lf - lineStart_ > limits_.maxLineLength) {
      start_ = scan_ = lineStart_ = buffer_.size();
      throw ImapParseError("response line too long");
    }
    std::string_view line(buffer_.data() + lineStart_, lf - lineStart_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<std::uint64_t> literal;
    // The status test applies to the first line of a response alone; a later line continues after
    // a literal, and its words say nothing about the kind of response.
    if (lineStart_ != start_ || !carriesNoLiterals(line)) literal = trailingLiteral(line);
    if (!literal) return lf + 1;
    if (*literal > limits_.maxLiteralSize) {
      start_ = scan_ = lineStart_ = buffer_.size();
      throw ImapParseError("literal of " + std::to_string(*literal) + " bytes is too large");
    }
    if (buffer_.size() - (lf + 1) < *literal) {
      scan_ = lf;  // re-examine this line once more bytes arrived
      return std::nullopt;
    }
    // The cast loses nothing, since the literal was just found to fit in the buffer.
    lineStart_ = scan_ = lf + 1 + static_cast<std::size_t>(*literal);
  }
}

std::optional<ImapResponse> ImapResponseParser::next() {
  auto end = frame();
  if (!end) return std::nullopt;
  std::string_view response(buffer_.data() + start_, *end - start_);
  // Moved on before parsing, so a response that fails to parse is not read again and the next call
  // starts at the one after it. The view stays valid because the buffer itself is unchanged.
  start_ = scan_ = lineStart_ = *end;
  try {
    return parseImapResponse(response, limits_.maxNesting);
  } catch (const ImapParseError& e) {
    // Tagged responses and continuations keep the plain error; an untagged one is rethrown with
    // its keyword and raw bytes, so the caller can tell which data was lost.
    if (!response.starts_with("* ")) throw;
    throw ImapParseError(e.what(), untaggedKeyword(response), std::string(response));
  }
}

// --- value helpers ---

std::optional<std::uint64_t> ImapValue::number() const {
  if (kind != Kind::atom) return std::nullopt;
  return parseNumber(text);
}

// Keeps NIL apart from an empty string: the first gives nullopt, the second "".
std::optional<std::string> ImapValue::nstring() const {
  if (kind == Kind::nil || kind == Kind::list) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> ImapResponseCode::number() const { return parseNumber(arguments); }

// "(\Answered \Seen)" gives \ANSWERED and \SEEN. The parentheses are optional, and doubled blanks
// yield no empty words.
std::vector<std::string> ImapResponseCode::words() const {
  std::vector<std::string> out;
  std::string_view rest = arguments;
  if (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
  while (!rest.empty()) {
    auto blank = rest.find(' ');
    auto word = rest.substr(0, blank);
    if (!word.empty()) out.push_back(upper(word));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return out;
}

std::optional<std::uint64_t> ImapStatusData::item(std::string_view name) const {
  for (const auto& [key, value] : items)
    if (equalsNoCase(key, name)) return value;
  return std::nullopt;
}

// Tries an exact match first and compares without case only when that finds nothing. The pointer
// refers into items, so it holds only as long as they are unchanged.
const ImapValue* ImapFetchData::item(std::string_view name) const {
  for (const auto& [key, value] : items)  // names are upper-cased, and so are the callers' as a rule
    if (key == name) return &value;
  for (const auto& [key, value] : items)
    if (equalsNoCase(key, name)) return &value;
  return nullptr;
}

std::optional<std::uint32_t> ImapFetchData::uid() const {
  const ImapValue* v = item("UID");
  if (!v) return std::nullopt;
  auto n = v->number();
  // Zero is refused because IMAP UIDs start at 1.
  if (!n || *n == 0 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::string_view toString(ImapStatus status) {
  switch (status) {
    case ImapStatus::ok:
      return "OK";
    case ImapStatus::no:
      return "NO";
    case ImapStatus::bad:
      return "BAD";
    case ImapStatus::bye:
      return "BYE";
    case ImapStatus::preauth:
      return "PREAUTH";
  }
  return "?";
}

}  // namespace tolvanic
