#include "ui/messages/reader_html_source.h"

#include <gumbo.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ascii.h"

namespace tolvanic {
namespace {

using Bounds = MessageHtmlSourceBounds;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isHeading(std::string_view name) { return isOneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"}); }

bool isVoid(std::string_view name) {
  return isOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content the tokenizer reads as text up to their own end tag (in HTML content only).
bool isRawText(std::string_view name) {
  return isOneOf(name, {"iframe", "noembed", "noframes", "script", "style", "textarea", "title", "xmp"});
}

// Start tags that close an open paragraph first.
bool closesParagraph(std::string_view name) {
  return isHeading(name) ||
         isOneOf(name, {"address", "article", "aside",     "blockquote", "center",     "dd",      "details", "dir",
                        "div",     "dl",      "dt",        "fieldset",   "figcaption", "figure",  "footer",  "form",
                        "header",  "hgroup",  "hr",        "li",         "listing",    "main",    "menu",    "nav",
                        "ol",      "p",       "plaintext", "pre",        "section",    "summary", "ul",      "xmp"});
}

bool isFormatting(std::string_view name) {
  return isOneOf(name,
                 {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool isMarker(std::string_view name) {
  return isOneOf(name, {"applet", "caption", "marquee", "object", "td", "th", "template"});
}

bool isTablePart(std::string_view name) {
  return isOneOf(name, {"caption", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
}

bool isSpecial(std::string_view name) {
  return isHeading(name) ||
         isOneOf(name, {"address",    "applet",   "area",     "article", "aside",   "base",     "basefont",  "bgsound",
                        "blockquote", "body",     "br",       "button",  "caption", "center",   "col",       "colgroup",
                        "dd",         "details",  "dir",      "div",     "dl",      "dt",       "embed",     "fieldset",
                        "figcaption", "figure",   "footer",   "form",    "frame",   "frameset", "head",      "header",
                        "hgroup",     "hr",       "html",     "iframe",  "img",     "input",    "keygen",    "li",
                        "link",       "listing",  "main",     "marquee", "menu",    "meta",     "nav",       "noembed",
                        "noframes",   "noscript", "object",   "ol",      "p",       "param",    "plaintext", "pre",
                        "script",     "section",  "select",   "source",  "style",   "summary",  "table",     "tbody",
                        "td",         "template", "textarea", "tfoot",   "th",      "thead",    "title",     "tr",
                        "track",      "ul",       "wbr",      "xmp"});
}

// End tags that close their element wherever it is open in scope, whatever is open inside it.
bool closesInScope(std::string_view name) {
  return isOneOf(name, {"address", "applet", "article", "aside",   "blockquote", "button",   "center",     "dd",
                        "details", "dir",    "div",     "dl",      "dt",         "fieldset", "figcaption", "figure",
                        "footer",  "header", "hgroup",  "listing", "main",       "marquee",  "menu",       "nav",
                        "object",  "ol",     "pre",     "section", "summary",    "template", "ul"});
}

// Start tags that end foreign (SVG, MathML) content.
bool leavesForeignContent(std::string_view name) {
  return isHeading(name) ||
         isOneOf(name, {"b",      "big",  "blockquote", "body",  "br",  "center", "code", "dd",    "div",     "dl",
                        "dt",     "em",   "embed",      "head",  "hr",  "i",      "img",  "li",    "listing", "menu",
                        "meta",   "nobr", "ol",         "p",     "pre", "ruby",   "s",    "small", "span",    "strike",
                        "strong", "sub",  "sup",        "table", "tt",  "u",      "ul",   "var"});
}

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The parser tells elements apart by the names it knows; all others are one name to it.
bool knownToParser(std::string_view name) {
  return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) != GUMBO_TAG_UNKNOWN;
}

enum class Space : unsigned char { html, svg, math };

struct Attribute {
  std::string name;  // lower-cased
  std::string_view value;
  std::size_t begin = 0, end = 0;  // its text in the source
};

struct Tag {
  bool endTag = false;
  std::string name;  // lower-cased
  bool selfClosing = false;
  std::vector<Attribute> attributes;  // the first of each name, at most kElementAttributes
  bool droppedNames = false;          // distinct names past the bound were left out
  // A repeated name without a value is followed by another name: the parser, its errors unrecorded, leaves the
  // repeat in its name buffer and reads the next name onto it (a a a gives a, aa), so the tag is written again
  // without its repeats, as the engine reads it.
  bool namesRunOn = false;
  std::size_t begin = 0, nameEnd = 0, end = 0;
};

// Reads the tag starting at `at` ("<" and a letter, or "</" and a letter) as the tokenizer does; nothing when the text
// ends inside it (the parser then drops it). Adds to `steps` the bytes of attribute names it looks up.
std::optional<Tag> readTag(std::string_view text, std::size_t at, std::size_t& steps) {
  Tag tag;
  std::unordered_set<std::string> keptNames;
  bool repeatLeft = false;  // the last name repeated one before it and had no value
  tag.begin = at;
  std::size_t i = at + 1;
  if (text[i] == '/') {
    tag.endTag = true;
    ++i;
  }
  while (i < text.size() && !isTagSpace(text[i]) && text[i] != '/' && text[i] != '>') {
    tag.name += asciiLower(text[i]);
    ++i;
  }
  tag.nameEnd = i;
  while (i < text.size()) {
    const char c = text[i];
    if (isTagSpace(c)) {
      ++i;
    } else if (c == '>') {
      tag.end = i + 1;
      return tag;
    } else if (c == '/') {
      if (i + 1 < text.size() && text[i + 1] == '>') {
        tag.selfClosing = true;
        tag.end = i + 2;
        return tag;
      }
      ++i;
    } else {
      Attribute attribute;
      attribute.begin = i;
      attribute.name += asciiLower(text[i++]);  // a first "=" belongs to the name
      while (i < text.size() && !isTagSpace(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') {
        attribute.name += asciiLower(text[i++]);
      }
      std::size_t j = i;
      while (j < text.size() && isTagSpace(text[j])) ++j;
      attribute.end = i;
      const bool valued = j < text.size() && text[j] == '=';
      if (valued) {
        i = j + 1;
        while (i < text.size() && isTagSpace(text[i])) ++i;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
          const std::size_t close = text.find(text[i], i + 1);
          if (close == std::string_view::npos) return std::nullopt;
          attribute.value = text.substr(i + 1, close - i - 1);
          i = close + 1;
        } else {
          const std::size_t start = i;
          while (i < text.size() && !isTagSpace(text[i]) && text[i] != '>') ++i;
          attribute.value = text.substr(start, i - start);
        }
        attribute.end = i;
      }
      if (tag.droppedNames) continue;  // what is kept is decided
      steps += 1 + attribute.name.size();
      tag.namesRunOn = tag.namesRunOn || repeatLeft;
      repeatLeft = false;
      if (keptNames.contains(attribute.name)) {
        repeatLeft = !valued;
        continue;
      }
      if (tag.attributes.size() == MessageHtmlBudget::kElementAttributes) {
        tag.droppedNames = true;
        continue;
      }
      keptNames.insert(attribute.name);
      tag.attributes.push_back(std::move(attribute));
    }
  }
  return std::nullopt;
}

// Where a text read as raw text from `from` ends: before the end tag of `name`, or npos when it runs to the end.
std::size_t rawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 1)) {
    const std::size_t after = at + 2 + name.size();
    if (after > text.size()) return std::string_view::npos;
    if (!asciiEqualsNoCase(text.substr(at + 2, name.size()), name)) continue;
    if (after == text.size() || isTagSpace(text[after]) || text[after] == '/' || text[after] == '>') return at;
  }
  return std::string_view::npos;
}

// Tags read as raw text, in all: where the tree builder ignored the raw text element's start tag, they are markup
// the model did not follow, so they may stand open beyond what it counts.
constexpr std::size_t kHiddenTags = 4 * Bounds::kSourceDepth;

// Name bytes in one run of open foreign elements. Each end tag in foreign content makes the parser read the name of
// every foreign element open above the nearest HTML one from its start tag's text, so long names would cost it their
// length for every end tag.
constexpr std::size_t kForeignRunNameBytes = 8 * Bounds::kSourceDepth;

// The name the parser compares an end tag in foreign content with: the start tag's name up to the first white space
// of the C library's (a tag's name may hold a vertical tab).
std::string_view foreignNameOf(std::string_view name) {
  return name.substr(0, std::size_t(std::find_if(name.begin(), name.end(), isAsciiBlank) - name.begin()));
}

// How an open foreign element is found by its name among those of its run.
std::string runKey(std::size_t runStart, std::string_view name) {
  std::string key = std::to_string(runStart);
  key += ' ';
  key += name;
  return key;
}

// How many start or end tags `text` would hold if it were read as markup.
std::size_t tagsIn(std::string_view text) {
  std::size_t tags = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::size_t next = at + 1 < text.size() && text[at + 1] == '/' ? at + 2 : at + 1;
    if (next < text.size() && isAsciiLetter(text[next])) ++tags;
  }
  return tags;
}

// The open elements and the formatting elements of the tree builder, as far as their number goes.
class Scan {
 public:
  Scan(std::string_view text, MessageHtmlBudget& budget, const CancellationToken& token, MessageHtmlSourceWork& work)
      : whole_(text),
        text_(text.substr(0, Bounds::kSourceBytes)),
        budget_(budget),
        token_(token),
        work_(work),
        shownLeft_(budget.bytes) {}

  std::string run() {
    std::size_t at = 0;
    while (at < text_.size()) {
      // Bytes read and steps taken both bring the next look nearer: a token can be long, and so can a step.
      if (at + work_.steps >= nextLook_) {
        ++work_.looks;
        token_.throwIfCancelled();
        nextLook_ = at + work_.steps + Bounds::kCancellationStride;
      }
      // Past its allowance the work keeps to so many steps per byte read, whatever the markup's shape: what follows
      // is left out.
      if (work_.steps > Bounds::kSourceStepAllowance + Bounds::kSourceStepsPerByte * at) {
        cutCleanly(at, copied_);
        return finish(*stopAt_);
      }
      ++work_.steps;
      const std::size_t open = text_.find('<', at);
      shownText(at, open == std::string_view::npos ? text_.size() : open);
      if (stopAt_) return finish(*stopAt_);
      if (open == std::string_view::npos) break;
      const std::optional<std::size_t> next = token(open);
      if (!next) {
        // The token may end past the bound: it goes whole. Else the rest is a token the parser shows nothing of (a
        // comment, a tag the end cuts off); had the model read the tokenizer's state wrong, it would be markup the
        // model did not follow, so with more tags in it than raw text may hold, it goes too.
        if (text_.size() < whole_.size() || hiddenTags_ + tagsIn(text_.substr(open)) > kHiddenTags) cut(open);
        return finish(stopAt_ ? *stopAt_ : text_.size());
      }
      if (stopAt_) return finish(*stopAt_);
      at = *next;
    }
    if (text_.size() < whole_.size()) cutCleanly(text_.size(), copied_);
    return finish(stopAt_ ? *stopAt_ : text_.size());
  }

 private:
  struct Open {
    std::string name;
    Space space = Space::html;
    bool integration = false;    // HTML content may stand in it (SVG's foreignObject, desc, title; MathML's text)
    std::size_t formatting = 0;  // the id of its entry among the formatting elements
    std::size_t entryHint = 0;   // where that entry stood when it opened
    // What the tree builder's searches ask of it, worked out once when it opens.
    bool special = false;
    bool scopeBoundary = false;
    bool tableBoundary = false;
    // A form its end tag took out of the open elements while elements opened in it stayed: they are still in it, so
    // it counts for depth until they close, and nothing else finds it.
    bool detached = false;
    bool hidden = false;   // the writer leaves out what stands in it (template content, framesets, foreign content)
    bool unknown = false;  // an HTML element of a name the parser does not know
    bool bodyContent = false, tableContent = false;  // what a template's content is read as, once a tag set it
    // Foreign elements only: the name an end tag in foreign content is compared with (the parser takes it from the
    // start tag's text, up to the first white space of the C library's, a vertical tab included), where the run of
    // foreign elements it stands in begins, and the name bytes of that run up to it.
    std::string foreignName;
    std::size_t runStart = 0;
    std::size_t runNameBytes = 0;
  };
  // Entries get rising ids, so the list is in the order of its ids and an entry is found by halving.
  struct Entry {
    std::size_t id = 0;
    bool marker = false;
    std::string name;
    std::string signature;  // name and attributes: the parser keeps at most three alike
    std::size_t signatureHash = 0;
    bool open = true;  // its element is open
  };

  // An element the parser makes, counted at what it costs the build (its node, attributes and links, and the writer's
  // output) beside the model's own steps.
  void made() {
    ++elements_;
    work_.steps += Bounds::kElementSteps;
  }

  std::string finish(std::size_t end) {
    work_.elements = elements_;
    out_ += text_.substr(copied_, end - copied_);
    return std::move(out_);
  }

  void replace(std::size_t begin, std::size_t end, std::string_view with) {
    out_ += text_.substr(copied_, begin - copied_);
    // A "<" read as text, the tag it stood before gone, would make a tag of what follows: it is written as a
    // character reference, the same text to the parser.
    if (with.empty() && begin > copied_ && lessAsText_ == begin - 1) {
      out_.pop_back();
      out_ += "&lt;";
    }
    out_ += with;
    copied_ = end;
  }

  void cut(std::size_t at) {
    budget_.cut = true;
    stopAt_ = at;
  }

  // Cuts at `at`, or before it where `at` is inside a character or a character reference (not before `floor`).
  void cutCleanly(std::size_t at, std::size_t floor) {
    while (at > floor && at < whole_.size() && (static_cast<unsigned char>(whole_[at]) & 0xC0) == 0x80) --at;
    for (std::size_t i = at; i > floor && at - i < 40; --i) {
      const char c = whole_[i - 1];
      if (c == '&') {
        at = i - 1;
        break;
      }
      if (!isAsciiAlphanumeric(c) && c != '#') break;
    }
    if (at > floor && whole_[at - 1] == '<') --at;
    cut(at);
  }

  // Text the writer shows: it writes at least a byte for each byte here but blanks (which it may drop, as before
  // the body), nulls and character references (a byte each). Past what the writer writes of one message the rest
  // cannot show, so the text is cut there.
  void countShown(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const char c = text_[i];
      if (isTagSpace(c) || c == '\0') continue;
      if (shownLeft_ == 0) return cutCleanly(i, begin);
      --shownLeft_;
      if (c == '&') {
        while (i + 1 < end && (isAsciiAlphanumeric(text_[i + 1]) || text_[i + 1] == '#')) ++i;
      }
    }
  }

  bool textHidden() const { return !open_.empty() && open_.back().hidden; }

  void shownText(std::size_t begin, std::size_t end) {
    if (begin == end) return;
    if (!inForeignContent()) reopenFormatting();
    if (!textHidden()) countShown(begin, end);
  }

  // The position after the token at `at`; nothing when the rest of the text is the token's.
  std::optional<std::size_t> token(std::size_t at) {
    const std::string_view rest = text_.substr(at);
    if (rest.starts_with("<!--")) {
      if (rest.size() > 4 && rest[4] == '>') return at + 5;
      if (rest.substr(4).starts_with("->")) return at + 6;
      // The first "-->" or "--!>", looked for in one pass (two searches would each run to the end of the text).
      for (std::size_t dashes = rest.find("--", 4); dashes != std::string_view::npos;
           dashes = rest.find("--", dashes + 1)) {
        const std::string_view after = rest.substr(dashes + 2);
        if (after.starts_with(">")) return at + dashes + 3;
        if (after.starts_with("!>")) return at + dashes + 4;
      }
      return std::nullopt;
    }
    if (rest.starts_with("<![CDATA[") && inForeignContent()) {
      const std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return std::nullopt;
      return at + close + 3;
    }
    const bool closing = rest.size() > 1 && rest[1] == '/';
    const std::size_t letter = closing ? 2 : 1;
    if (rest.size() > letter && isAsciiLetter(rest[letter])) {
      const std::optional<Tag> tag = readTag(text_, at, work_.steps);
      if (!tag) return std::nullopt;
      if (++tags_ > Bounds::kSourceTags) {
        cut(at);
        return tag->end;
      }
      tagLeftOut_ = false;
      std::size_t next = tag->end;
      if (tag->endTag) {
        // The end tag that ends raw text stays whatever was left out: without it the rest would be raw text too.
        if (auto left = leftOpen_.find(tag->name); at != rawTextEnd_ && left != leftOpen_.end() && left->second > 0) {
          --left->second;
          tagLeftOut_ = true;
          replace(tag->begin, tag->end, {});
        } else {
          endTag(*tag);
        }
      } else {
        next = startTag(*tag);
      }
      if ((tag->droppedNames || tag->namesRunOn) && !tagLeftOut_ && (!stopAt_ || *stopAt_ >= tag->end)) {
        writeKeptAttributes(*tag);
      }
      return next;
    }
    if (rest.starts_with("</>")) return at + 3;
    if (rest.starts_with("<!") || rest.starts_with("<?") || closing) {
      const std::size_t close = rest.find('>');
      if (close == std::string_view::npos) return std::nullopt;
      return at + close + 1;
    }
    lessAsText_ = at;
    return at + 1;  // a "<" that is text
  }

  // Whether a foreign element named `name` opened on the first `top` open elements would pass its run's name bytes.
  bool foreignRunFull(std::size_t top, std::string_view name) const {
    const std::size_t before = top > 0 && open_[top - 1].space != Space::html ? open_[top - 1].runNameBytes : 0;
    return before + foreignNameOf(name).size() + 1 > kForeignRunNameBytes;
  }

  bool inForeignContent() const {
    return !open_.empty() && open_.back().space != Space::html && !open_.back().integration;
  }

  static bool special(const Open& element) { return element.special; }
  static bool scopeBoundary(const Open& element) { return element.scopeBoundary; }
  static bool tableBoundary(const Open& element) { return element.tableBoundary; }

  // The topmost open HTML element below `top` that `matches`, looking no further down than an element that `stops`.
  template <typename Matches, typename Stops>
  std::optional<std::size_t> find(std::size_t top, Matches matches, Stops stops) const {
    for (std::size_t i = top; i-- > 0;) {
      ++work_.steps;
      if (open_[i].space == Space::html && matches(open_[i].name)) return i;
      if (stops(open_[i])) return std::nullopt;
    }
    return std::nullopt;
  }
  // The parser tells an end tag's name only among the names it knows: one it does not know closes the topmost open
  // element of any name it does not know, foreign content above it included.
  std::optional<std::size_t> findUnknown(std::size_t top) const {
    if (openUnknown_ == 0) return std::nullopt;
    for (std::size_t i = top; i-- > 0;) {
      ++work_.steps;
      if (open_[i].unknown) return i;
      if (special(open_[i])) return std::nullopt;
    }
    return std::nullopt;
  }
  bool openFrameset() const {
    const auto count = openNames_.find("frameset");
    return count != openNames_.end() && count->second > 0;
  }
  std::optional<std::size_t> findNamed(std::size_t top, std::string_view name, bool (*stops)(const Open&)) const {
    const auto count = openNames_.find(std::string(name));
    if (count == openNames_.end() || count->second == 0) return std::nullopt;
    return find(
        top, [name](std::string_view open) { return open == name; }, stops);
  }

  static bool isTableContext(const Open& element) {
    return element.space == Space::html &&
           (isTablePart(element.name) || isOneOf(element.name, {"frameset", "html", "table", "template"}));
  }
  // The table part, table, template or html element nearest below `top`: what the tree builder's mode follows.
  std::string_view tableContext(std::size_t top) const {
    while (top > 0 && !isTableContext(open_[top - 1])) {
      ++work_.steps;
      --top;
    }
    return top > 0 ? std::string_view(open_[top - 1].name) : std::string_view();
  }

  std::size_t closeParagraph(std::size_t top) const {
    const auto at = findNamed(top, "p", [](const Open& element) {
      return scopeBoundary(element) || (element.space == Space::html && element.name == "button");
    });
    return at ? *at : top;
  }

  // The last formatting entry named `name` after the last marker.
  std::optional<std::size_t> lastEntry(std::string_view name) const {
    for (std::size_t i = list_.size(); i-- > 0;) {
      ++work_.steps;
      if (list_[i].marker) return std::nullopt;
      if (list_[i].name == name) return i;
    }
    return std::nullopt;
  }
  // The entry of `id`: where it stood, if nothing before it has left the list since; else looked for from the end in
  // steps that double and then by halving (the entries looked for are nearly always among the last few).
  std::optional<std::size_t> entryOf(std::size_t id, std::size_t hint) const {
    ++work_.steps;
    if (hint < list_.size() && list_[hint].id == id) return hint;
    const std::size_t end = list_.size();
    std::size_t span = 1;
    while (span < end && list_[end - span].id > id) {
      ++work_.steps;
      span *= 2;
    }
    const auto first = list_.begin() + std::ptrdiff_t(span < end ? end - span : 0);
    const auto last = list_.begin() + std::ptrdiff_t(end - span / 2);  // from here on the ids are larger
    work_.steps += std::bit_width(span);
    const auto at =
        std::lower_bound(first, last, id, [](const Entry& entry, std::size_t wanted) { return entry.id < wanted; });
    if (at == last || at->id != id) return std::nullopt;
    return std::size_t(at - list_.begin());
  }
  std::optional<std::size_t> openPosition(std::size_t id) const {
    for (std::size_t i = open_.size(); i-- > 0;) {
      ++work_.steps;
      if (open_[i].formatting == id) return i;
    }
    return std::nullopt;
  }
  std::size_t formattingAfterMarker() const {
    std::size_t count = 0;
    for (std::size_t i = list_.size(); i-- > 0 && !list_[i].marker;) {
      ++work_.steps;
      ++count;
    }
    return count;
  }

  bool anySpecial(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      ++work_.steps;
      if (open_[i].special) return true;
    }
    return false;
  }

  void eraseEntry(std::size_t at) {
    work_.steps += list_.size() - at;
    list_.erase(list_.begin() + std::ptrdiff_t(at));
  }

  void popTo(std::size_t size) {
    while (open_.size() > size) {
      ++work_.steps;
      const Open& element = open_.back();
      if (element.formatting != 0) {
        if (const auto entry = entryOf(element.formatting, element.entryHint)) list_[*entry].open = false;
      }
      if (element.space == Space::html && isMarker(element.name)) {
        while (!list_.empty()) {
          ++work_.steps;
          const bool marker = list_.back().marker;
          list_.pop_back();
          if (marker) break;
        }
      }
      if (element.space == Space::html && !element.detached) --openNames_[element.name];
      if (element.unknown) --openUnknown_;
      if (element.space != Space::html) {
        work_.steps += element.foreignName.size();
        const auto named = foreignNames_.find(runKey(element.runStart, element.foreignName));
        if (--named->second == 0) foreignNames_.erase(named);
      }
      open_.pop_back();
      // A form taken out earlier leaves with the last element opened in it.
      while (!open_.empty() && open_.back().detached) {
        ++work_.steps;
        open_.pop_back();
      }
    }
  }

  void push(Open element) {
    element.hidden = textHidden() || element.space != Space::html ||
                     (!element.detached && isOneOf(element.name, {"frameset", "template"}));
    made();
    const bool html = element.space == Space::html;
    // MathML's annotation-xml bounds the parser's searches whatever it holds.
    const bool foreignBoundary =
        element.integration || (element.space == Space::math && element.name == "annotation-xml");
    // Where the parser takes a frameset it ignores all but framesets and frames from then on, and where it ignores
    // one the model cannot tell what the parser closes: only a frameset's own end tag closes it.
    const bool frameset = html && element.name == "frameset";
    element.special = foreignBoundary || (html && isSpecial(element.name));
    element.scopeBoundary = foreignBoundary || frameset ||
                            (html && isOneOf(element.name, {"applet", "caption", "html", "marquee", "object", "table",
                                                            "td", "template", "th"}));
    element.tableBoundary = frameset || (html && isOneOf(element.name, {"html", "table", "template"}));
    if (html) {
      ++openNames_[element.name];
      if (!element.detached && !knownToParser(element.name)) {
        work_.steps += element.name.size();
        element.unknown = true;
        ++openUnknown_;
      }
    } else {
      element.foreignName = foreignNameOf(element.name);
      const bool sameRun = !open_.empty() && open_.back().space != Space::html;
      element.runStart = sameRun ? open_.back().runStart : open_.size();
      element.runNameBytes = (sameRun ? open_.back().runNameBytes : 0) + element.foreignName.size() + 1;
      work_.steps += element.foreignName.size();
      ++foreignNames_[runKey(element.runStart, element.foreignName)];
    }
    open_.push_back(std::move(element));
  }

  // Text and most start tags open again the formatting elements a block closed off.
  void reopenFormatting() {
    if (list_.empty() || list_.back().marker || list_.back().open) return;
    std::size_t from = list_.size() - 1;
    while (from > 0 && !list_[from - 1].marker && !list_[from - 1].open) {
      ++work_.steps;
      --from;
    }
    for (std::size_t i = from; i < list_.size(); ++i) {
      push(Open{list_[i].name, Space::html, false, list_[i].id, i});
      list_[i].open = true;
    }
  }

  // A start tag left out takes the next end tag of its name with it, so that end tag closes nothing the parser
  // still has open.
  void dropTag(const Tag& tag) {
    budget_.flattened = true;
    tagLeftOut_ = true;
    ++leftOpen_[tag.name];
    replace(tag.begin, tag.end, {});
  }

  std::size_t startTag(const Tag& tag) {
    if (elements_ >= Bounds::kSourceElements) {
      cut(tag.begin);
      return tag.end;
    }
    const std::string& name = tag.name;
    if (inForeignContent()) {
      const bool leaves = leavesForeignContent(name) ||
                          (name == "font" && std::any_of(tag.attributes.begin(), tag.attributes.end(), [](auto& a) {
                             return isOneOf(a.name, {"color", "face", "size"});
                           }));
      if (!leaves) {
        if (tag.selfClosing) {
          made();
          return tag.end;
        }
        if (open_.size() >= Bounds::kSourceDepth || foreignRunFull(open_.size(), name)) {
          dropTag(tag);
          return tag.end;
        }
        const Space space = name == "svg" ? Space::svg : name == "math" ? Space::math : open_.back().space;
        push(Open{name, space, integrates(space, tag)});
        return tag.end;
      }
      std::size_t top = open_.size();
      while (top > 0 && open_[top - 1].space != Space::html && !open_[top - 1].integration) {
        ++work_.steps;
        --top;
      }
      popTo(top);
    }
    return htmlStartTag(tag);
  }

  static bool integrates(Space space, const Tag& tag) {
    if (space == Space::svg) return isOneOf(tag.name, {"foreignobject", "desc", "title"});
    if (space != Space::math) return false;
    if (tag.name == "annotation-xml") {
      return std::any_of(tag.attributes.begin(), tag.attributes.end(), [](const Attribute& a) {
        const std::string value = asciiLowered(a.value);
        return a.name == "encoding" && (value == "text/html" || value == "application/xhtml+xml");
      });
    }
    return isOneOf(tag.name, {"mi", "mn", "mo", "ms", "mtext"});
  }

  // The open select the tree builder is in, if any: it then reads only a few tags, and reads none as raw text but
  // script's.
  std::optional<std::size_t> openSelect() const {
    if (openNames_.contains("select") && openNames_.at("select") > 0) {
      for (std::size_t i = open_.size(); i-- > 0;) {
        ++work_.steps;
        if (open_[i].space != Space::html || open_[i].name == "template") return std::nullopt;
        if (open_[i].name == "select") return i;
      }
    }
    return std::nullopt;
  }

  std::size_t htmlStartTag(const Tag& tag) {
    const std::string& name = tag.name;
    // The first start tag straight in a template, but one the head could hold, sets what its content is read as:
    // table parts or body content, where the parser ignores table parts from then on.
    if (!open_.empty() && open_.back().space == Space::html && open_.back().name == "template" &&
        !open_.back().tableContent &&
        !isOneOf(name,
                 {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
      (isTablePart(name) || name == "col" ? open_.back().tableContent : open_.back().bodyContent) = true;
    }
    if (const auto select = openSelect()) {
      if (name == "select") {
        popTo(*select);
        return tag.end;
      }
      const bool inTable = (name == "table" || isTablePart(name)) && findNamed(*select, "table", tableBoundary);
      if (isOneOf(name, {"input", "keygen", "textarea"}) || inTable) {
        popTo(*select);
      } else if (!isOneOf(name, {"option", "optgroup", "script", "template"})) {
        return tag.end;  // ignored there
      }
    }
    // A frameset nests in a frameset (where the parser ignores most else): it is counted as any element.
    if (isOneOf(name, {"html", "head", "body"})) return tag.end;
    if (isRawText(name)) {
      const std::size_t end = rawTextEnd(text_, tag.end, name);
      const std::size_t bodyEnd = end == std::string_view::npos ? text_.size() : end;
      // Where the tree builder ignores the start tag (some template and table contexts) its text is read as markup,
      // which the model does not follow: only so many tags in all may stand in raw text, the rest goes with it.
      const std::size_t tags = tagsIn(text_.substr(tag.end, bodyEnd - tag.end));
      if (tags > 0 && hiddenTags_ + tags > kHiddenTags) {
        if (end == std::string_view::npos) {
          budget_.flattened = true;
          cut(tag.begin);
          return text_.size();
        }
        const std::optional<Tag> closing = readTag(text_, end, work_.steps);
        const std::size_t after = closing ? closing->end : text_.size();
        budget_.flattened = true;
        tagLeftOut_ = true;
        replace(tag.begin, after, {});
        return after;
      }
      hiddenTags_ += tags;
      rawTextEnd_ = end;
      if (closesParagraph(name)) popTo(closeParagraph(open_.size()));
      made();
      if (isOneOf(name, {"textarea", "xmp"}) && !textHidden()) countShown(tag.end, bodyEnd);
      return bodyEnd;
    }
    if (name == "plaintext") {
      // In a frameset the parser ignores it and reads on as markup; where it ignored the frameset instead, reading
      // the text as markup only counts more.
      if (openFrameset()) return tag.end;
      popTo(closeParagraph(open_.size()));
      made();
      if (!textHidden()) countShown(tag.end, text_.size());
      return text_.size();  // the rest is its text
    }

    // What the start tag closes, worked out first: a tag left out closes nothing.
    std::size_t top = open_.size();
    if (closesParagraph(name)) top = closeParagraph(top);
    if (name == "li" || name == "dd" || name == "dt") {
      for (std::size_t i = top; i-- > 0;) {
        ++work_.steps;
        const Open& element = open_[i];
        const bool item =
            element.space == Space::html && (name == "li" ? element.name == "li" : isOneOf(element.name, {"dd", "dt"}));
        if (item) {
          top = i;
          break;
        }
        if (special(element) && !isOneOf(element.name, {"address", "div", "p"})) break;
      }
    }
    if (isHeading(name) && top > 0 && open_[top - 1].space == Space::html && isHeading(open_[top - 1].name)) --top;
    // A table straight in a table (not in a cell or caption; a column group is closed first) ends that table first.
    if (name == "table" && isOneOf(tableContext(top), {"colgroup", "table", "tbody", "thead", "tfoot", "tr"})) {
      if (const auto table = findNamed(top, "table", tableBoundary)) top = *table;
    }
    if (isTablePart(name)) {
      // Outside a table, or in a template's content that began otherwise, the tree builder ignores them.
      std::size_t context = top;
      while (context > 0 && !isTableContext(open_[context - 1])) {
        ++work_.steps;
        --context;
      }
      if (context == 0 || isOneOf(open_[context - 1].name, {"frameset", "html"})) return tag.end;
      if (open_[context - 1].name == "template" && (context != top || open_[context - 1].bodyContent)) {
        return tag.end;
      }
      if (open_[top - 1].name == "colgroup" && name != "colgroup") --top;
      if (const auto cell = find(
              top, [](std::string_view n) { return n == "td" || n == "th"; }, tableBoundary)) {
        top = *cell;
      }
      if (name != "td" && name != "th") {
        if (const auto row = findNamed(top, "tr", tableBoundary)) top = *row;
      }
      if (name != "td" && name != "th" && name != "tr") {
        if (const auto section = find(
                top,
                [](std::string_view n) {
                  return isOneOf(n, {"tbody", "thead", "tfoot", "caption", "colgroup"});
                },
                tableBoundary)) {
          top = *section;
        }
      }
    }
    if (name == "option" && top > 0 && open_[top - 1].name == "option") --top;
    if (name == "optgroup") {
      if (top > 0 && open_[top - 1].name == "option") --top;
      if (top > 0 && open_[top - 1].name == "optgroup" && openSelect()) --top;  // only a select's groups end so
    }
    if (name == "button") {
      if (const auto at = findNamed(top, "button", scopeBoundary)) top = *at;
    }
    std::optional<std::size_t> replaced;  // the `a` or `nobr` entry the new one ends
    if (name == "a" || name == "nobr") {
      replaced = lastEntry(name);
      if (replaced && list_[*replaced].open) {
        const auto at = openPosition(list_[*replaced].id);
        if (at && *at < top && !anySpecial(*at + 1, top)) {
          top = *at;
        }
      }
    }

    // A cell or row straight in a table gets the row and body the parser puts around it, a column its group.
    std::vector<std::string_view> implied;
    const std::string_view container =
        top > 0 && open_[top - 1].space == Space::html ? std::string_view(open_[top - 1].name) : std::string_view();
    if ((name == "td" || name == "th" || name == "tr") && container == "table") implied.push_back("tbody");
    if ((name == "td" || name == "th") && isOneOf(container, {"table", "tbody", "thead", "tfoot"})) {
      implied.push_back("tr");
    }
    if (name == "col" && container == "table") implied.push_back("colgroup");
    const bool opens = !isVoid(name) && !((name == "svg" || name == "math") && tag.selfClosing);
    const std::string signature = isFormatting(name) ? formattingSignature(tag) : std::string();
    const bool runFull = opens && (name == "svg" || name == "math") && foreignRunFull(top, name);
    if (const std::size_t adds = implied.size() + (opens ? 1 : 0);
        adds > 0 && (top + adds > Bounds::kSourceDepth || runFull)) {
      dropTag(tag);
      return tag.end;
    }
    if (isFormatting(name) && !replaced && formattingAfterMarker() >= Bounds::kSourceFormatting &&
        alike(signature) < 3) {
      dropTag(tag);
      return tag.end;
    }

    const std::size_t replacedId = replaced ? list_[*replaced].id : 0;
    popTo(top);
    if (replaced) {
      if (const auto entry = entryOf(replacedId, *replaced)) eraseEntry(*entry);
    }
    if (!closesParagraph(name) && !isTablePart(name) && name != "table") reopenFormatting();
    for (const std::string_view part : implied) push(Open{std::string(part), Space::html});
    if (!opens) {
      made();
      return tag.end;
    }
    Open element{name, Space::html};
    if (name == "svg") element.space = Space::svg;
    if (name == "math") element.space = Space::math;
    if (isFormatting(name)) {
      forgetFourthAlike(signature);
      element.formatting = nextId_++;
      element.entryHint = list_.size();
      list_.push_back(Entry{element.formatting, false, name, signature, std::hash<std::string>{}(signature)});
    }
    push(std::move(element));
    if (isMarker(name)) list_.push_back(Entry{nextId_++, true});
    return tag.end;
  }

  static std::string formattingSignature(const Tag& tag) {
    std::vector<std::string> parts;
    for (const Attribute& attribute : tag.attributes)
      parts.push_back(attribute.name + "=" + std::string(attribute.value));
    std::sort(parts.begin(), parts.end());
    std::string signature = tag.name;
    for (const std::string& part : parts) {
      signature += '\0';
      signature += part;
    }
    return signature;
  }

  bool isAlike(const Entry& entry, const std::string& signature, std::size_t hash) const {
    ++work_.steps;
    return entry.signatureHash == hash && entry.signature == signature;
  }

  std::size_t alike(const std::string& signature) const {
    const std::size_t hash = std::hash<std::string>{}(signature);
    std::size_t count = 0;
    for (std::size_t i = list_.size(); i-- > 0 && !list_[i].marker;) count += isAlike(list_[i], signature, hash);
    return count;
  }

  // The parser keeps at most three alike formatting elements after the last marker: the earliest goes.
  void forgetFourthAlike(const std::string& signature) {
    if (alike(signature) < 3) return;
    const std::size_t hash = std::hash<std::string>{}(signature);
    std::size_t earliest = list_.size();
    for (std::size_t i = list_.size(); i-- > 0 && !list_[i].marker;) {
      if (isAlike(list_[i], signature, hash)) earliest = i;
    }
    eraseEntry(earliest);
  }

  void endTag(const Tag& tag) {
    if (!open_.empty() && open_.back().space != Space::html) {  // integration points included
      if (const auto at = openForeign(tag)) return popTo(*at);
    }
    htmlEndTag(tag.name);
  }

  // The foreign element an end tag in foreign content closes: the topmost of the run above the nearest HTML element
  // whose name is what the end tag holds between "</" and ">" (case aside), so one with more in it closes none. Past
  // the run the parser goes on by the HTML rules, the foreign elements still open.
  std::optional<std::size_t> openForeign(const Tag& tag) const {
    if (tag.end - tag.begin != tag.name.size() + 3) return std::nullopt;
    const std::size_t runStart = open_.back().runStart;
    work_.steps += 1 + tag.name.size();
    if (!foreignNames_.contains(runKey(runStart, tag.name))) return std::nullopt;
    // Everything above the one found closes with it, so each element is gone over once.
    for (std::size_t i = open_.size(); i-- > runStart;) {
      ++work_.steps;
      const std::string& name = open_[i].foreignName;
      if (name.size() != tag.name.size()) continue;
      work_.steps += name.size();
      if (name == tag.name) return i;
    }
    return std::nullopt;
  }

  void htmlEndTag(const std::string& name) {
    auto close = [this](std::optional<std::size_t> at) {
      if (at) popTo(*at);
    };
    if (isOneOf(name, {"html", "head", "body"})) return;
    if (const auto select = openSelect()) {
      const bool inTable = (name == "table" || isTablePart(name)) && findNamed(*select, name, tableBoundary);
      if (name == "select" || inTable) {
        popTo(*select);
        if (name == "select") return;
      } else if (!isOneOf(name, {"option", "optgroup", "template"})) {
        return;  // ignored there
      }
    }
    // Taken after the select closed: a table's end tag in it goes on to close the table part.
    const std::size_t top = open_.size();
    if (name == "br") {  // read as a start tag
      reopenFormatting();
      made();
      return;
    }
    if (name == "p") {  // with no paragraph to close, the parser makes an empty one
      if (const std::size_t at = closeParagraph(top); at != top) return popTo(at);
      made();
      return;
    }
    if (name == "form") {  // the form alone leaves, what is open in it stays
      if (const auto at = findNamed(top, "form", scopeBoundary)) {
        if (*at + 1 == open_.size()) return popTo(*at);
        --openNames_["form"];
        open_[*at] = Open{std::string(), Space::html};
        open_[*at].detached = true;
      }
      return;
    }
    if (name == "li") {
      return close(findNamed(top, "li", [](const Open& element) {
        return scopeBoundary(element) || (element.space == Space::html && isOneOf(element.name, {"ol", "ul"}));
      }));
    }
    if (isHeading(name)) return close(find(top, isHeading, scopeBoundary));
    if (name == "table" || isTablePart(name)) return close(findNamed(top, name, tableBoundary));
    if (isFormatting(name)) {
      if (const auto entry = lastEntry(name)) {
        if (!list_[*entry].open) {
          eraseEntry(*entry);
          return;
        }
        const auto at = openPosition(list_[*entry].id);
        // Past a block or out of scope the parser moves elements about or ignores the tag; as many stay open.
        if (!at || anySpecial(*at + 1, open_.size())) return;
        eraseEntry(*entry);
        popTo(*at);
        return;
      }
    }
    if (closesInScope(name)) return close(findNamed(top, name, scopeBoundary));
    work_.steps += name.size();
    if (!knownToParser(name)) return close(findUnknown(top));
    return close(findNamed(top, name, special));
  }

  // Writes the tag again with only the attributes the parser is let read: the first of each name, no repeats.
  void writeKeptAttributes(const Tag& tag) {
    if (tag.droppedNames) budget_.cut = true;
    std::string written(text_.substr(tag.begin, tag.nameEnd - tag.begin));
    for (const Attribute& attribute : tag.attributes) {
      written += ' ';
      written += text_.substr(attribute.begin, attribute.end - attribute.begin);
    }
    written += tag.selfClosing ? "/>" : ">";
    replace(tag.begin, tag.end, written);
  }

  std::string_view whole_;
  std::string_view text_;  // what the parser may read at most
  MessageHtmlBudget& budget_;
  const CancellationToken& token_;
  MessageHtmlSourceWork& work_;
  std::size_t nextLook_ = 0;  // bytes read and steps taken when the token is next looked at
  std::string out_;
  std::size_t copied_ = 0;                                 // the source is in out_ up to here
  std::optional<std::size_t> stopAt_;                      // the text is cut here
  std::unordered_map<std::string, std::size_t> leftOpen_;  // start tags left out whose end tag is still to come
  std::size_t hiddenTags_ = 0;                             // tags in what was read as raw text
  bool tagLeftOut_ = false;                                // the tag being read is left out
  std::size_t lessAsText_ = std::string_view::npos;        // the last "<" read as text
  std::size_t rawTextEnd_ = std::string_view::npos;        // where the last raw text ended, before its end tag
  std::size_t shownLeft_;                                  // bytes the writer would still write of the text shown
  std::size_t tags_ = 0;
  std::size_t elements_ = 0;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::size_t> openNames_;     // how many HTML elements of each name are open
  std::size_t openUnknown_ = 0;                                // how many of them have names the parser does not know
  std::unordered_map<std::string, std::size_t> foreignNames_;  // open foreign elements by run and name (runKey)
  std::vector<Entry> list_;
  std::size_t nextId_ = 1;
};

}  // namespace

std::string boundedMessageSource(std::string_view html, MessageHtmlBudget& budget, const CancellationToken& token,
                                 MessageHtmlSourceWork* work) {
  MessageHtmlSourceWork own;
  return Scan(html, budget, token, work ? *work : own).run();
}

}  // namespace tolvanic
