#include "ui/messages/reader_document.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/ascii.h"
#include "common/text.h"
#include "ui/messages/reader_content_model.h"
#include "ui/messages/reader_html.h"
#include "ui/messages/reader_markup_process.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"

namespace tolvanic {
namespace {

constexpr std::string_view kDarkMedia = "@media (prefers-color-scheme: dark)";

// The reader's important declarations stand in a cascade layer of their own, declared before anything a message
// brings: of important declarations the earliest layer wins over every later layer and every unlayered rule, however
// specific. The layer has no name, so no message can add rules to it. Its normal declarations stay unlayered, where
// a message's own rules shape its content as they would anywhere. The view opens where the reader puts it: no
// message's style sheet snaps it elsewhere.
//
// Links take the reader's colour, which reads on its own background, except on a background the sender gave the
// link or a box around it (a button, a coloured cell): there the sender's colours were made for each other. On a
// paper of the sender's own (data-tolvanic-paper) the colour is chosen for that paper, in a layer of the message's.
// The link colour is the layer's one normal declaration: where the sender colours a link itself (a rule for its class
// or for every link, its style), that unlayered rule comes after it and stands, as it does in a layer of the
// message's (its body's `link` colour).
//
// Chromium 102 has no color-mix(): the last blocks give such engines plain colours for the two rules that mix, so
// nested quote bars and card shading still get one.
//
// `$name` stands for one of the reader's colours (kColours): the sheets are written out with the colours themselves
// in place, so the reader has no custom property for a message's style sheet to set, register or inherit into.
constexpr std::string_view kHeldRules =
    R"css(html { background: transparent !important; scroll-snap-type: none !important; }
body[data-tolvanic-message="true"] { margin: 0 !important; padding: 24px clamp(18px, 2.5vw, 28px) 56px !important; background: transparent !important; color: $text !important; font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif !important; font-size: 15px !important; line-height: 1.65 !important; }
body[data-tolvanic-message="true"] > :first-child { margin-top: 0 !important; }
body[data-tolvanic-message="true"] > :last-child { margin-bottom: 0 !important; }
body[data-tolvanic-message="true"] > div { font-family: inherit !important; }
body[data-tolvanic-message="true"]:not([data-tolvanic-paper]) a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *) { color: $link; }
body[data-tolvanic-message="true"]:not([data-tolvanic-paper]) a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *):hover { color: $link-hover; }
body[data-tolvanic-message="true"] blockquote { margin: 1.15em 0 !important; padding: 0.2em 0 0.2em 1em !important; border: 0 !important; border-left: 2px solid $quote-border !important; color: $quote-text !important; }
body[data-tolvanic-message="true"] blockquote * { font-family: inherit !important; }
body[data-tolvanic-message="true"] blockquote blockquote { margin-block: 0.75em !important; border-left-color: color-mix(in srgb, $link 28%, transparent) !important; }
body[data-tolvanic-message="true"] div.gmail_quote, body[data-tolvanic-message="true"] .gmail_quote_container, body[data-tolvanic-message="true"] .yahoo_quoted { margin-top: 1.45em !important; color: $quote-text !important; }
body[data-tolvanic-message="true"] blockquote.gmail_quote { margin-top: 0.75em !important; }
body[data-tolvanic-message="true"] .gmail_attr { margin-bottom: 0.7em !important; color: $secondary !important; font-size: 0.92em !important; line-height: 1.5 !important; }
body[data-tolvanic-message="true"] img { max-width: 100% !important; height: auto !important; }
body[data-tolvanic-message="true"] table { max-width: 100% !important; }
body[data-tolvanic-message="true"] pre { background: $code-background !important; }
.tolvanic-conversation-content > :first-child { margin-top: 0 !important; }
.tolvanic-conversation-content > :last-child { margin-bottom: 0 !important; }
@media (max-width: 560px) { body[data-tolvanic-message="true"] { padding: 20px 18px 44px !important; font-size: 14.5px !important; } }
@supports not (color: color-mix(in srgb, red 50%, blue)) { body[data-tolvanic-message="true"] blockquote blockquote { border-left-color: $quote-border !important; } })css";

// The folder chip's words stand on its shade: in the quote colour, which keeps a margin over 4.5:1 there for fonts
// drawn with a lighter stroke, where the secondary colour would have none.
constexpr std::string_view kRules =
    R"css(:root { color-scheme: light dark; }
html { min-height: 100%; -webkit-text-size-adjust: 100%; }
body[data-tolvanic-message="true"] { box-sizing: border-box; width: 100%; max-width: 820px; min-height: 100%; font-weight: 400; letter-spacing: -0.005em; overflow-wrap: anywhere; word-break: normal; -webkit-font-smoothing: antialiased; }
body[data-tolvanic-message="true"], body[data-tolvanic-message="true"] *, body[data-tolvanic-message="true"] *::before, body[data-tolvanic-message="true"] *::after { box-sizing: border-box; }
body[data-tolvanic-message="true"] > div { line-height: inherit; }
body[data-tolvanic-message="true"] p { margin-block: 0 1em; }
body[data-tolvanic-message="true"] ul, body[data-tolvanic-message="true"] ol { padding-inline-start: 1.6em; }
body[data-tolvanic-message="true"] li { margin-block: 0.25em; }
body[data-tolvanic-message="true"] a:not([style*="background" i], [bgcolor], [style*="background" i]:not(body) *, [bgcolor]:not(body) *) { text-decoration-thickness: 1px; text-underline-offset: 0.16em; overflow-wrap: anywhere; }
body[data-tolvanic-message="true"] a:focus-visible { outline: 2px solid $link; outline-offset: 2px; border-radius: 2px; }
body[data-tolvanic-message="true"] blockquote { background: linear-gradient(90deg, $quote-background, transparent 38%); }
body[data-tolvanic-message="true"] blockquote * { line-height: inherit; }
body[data-tolvanic-message="true"] img { border-radius: 6px; }
body[data-tolvanic-message="true"] td, body[data-tolvanic-message="true"] th { overflow-wrap: break-word; }
body[data-tolvanic-message="true"] pre { max-width: 100%; overflow-x: auto; padding: 0.85em 1em; border-radius: 8px; font: 0.9em/1.55 ui-monospace, "SFMono-Regular", Menlo, monospace; white-space: pre-wrap; }
body[data-tolvanic-message="true"] code { border-radius: 4px; background: $code-background; font-family: ui-monospace, "SFMono-Regular", Menlo, monospace; font-size: 0.9em; }
body[data-tolvanic-message="true"] hr { height: 1px; margin: 1.8em 0; border: 0; background: $rule; }
.tolvanic-plain-text { white-space: pre-wrap; tab-size: 4; font: inherit; }
.tolvanic-empty { margin-top: 36px; color: $secondary; text-align: center; font-size: 0.93em; }
.tolvanic-conversation { display: grid; gap: 12px; }
.tolvanic-conversation-card { overflow: hidden; border: 1px solid $rule; border-radius: 12px; background: $quote-background; }
.tolvanic-conversation-card summary { display: flex; align-items: center; gap: 10px; min-height: 58px; padding: 10px 14px; cursor: pointer; list-style: none; user-select: none; }
.tolvanic-conversation-card summary::-webkit-details-marker { display: none; }
.tolvanic-conversation-card summary::after { content: "›"; direction: ltr; margin-inline-start: 2px; color: $secondary; font-size: 18px; transform: rotate(90deg); transition: transform 120ms ease; }
.tolvanic-conversation-card details[open] summary::after { transform: rotate(-90deg); }
.tolvanic-conversation-avatar { display: inline-grid; flex: 0 0 30px; width: 30px; height: 30px; place-items: center; border-radius: 50%; background: $avatar; color: white; font-size: 12px; font-weight: 650; }
.tolvanic-conversation-meta { display: grid; grid-template-columns: minmax(0, 1fr); min-width: 0; flex: 1 1 auto; line-height: 1.35; }
.tolvanic-conversation-sender { overflow: hidden; color: $text; font-weight: 600; text-align: match-parent; text-overflow: ellipsis; white-space: nowrap; }
.tolvanic-conversation-recipient, .tolvanic-conversation-folder, .tolvanic-conversation-card time { flex: 0 0 auto; overflow: hidden; color: $secondary; font-size: 12px; text-align: match-parent; text-overflow: ellipsis; white-space: nowrap; }
.tolvanic-conversation-folder { max-width: 92px; overflow: hidden; padding: 2px 6px; border-radius: 5px; background: $code-background; color: $quote-text; text-overflow: ellipsis; }
.tolvanic-conversation-content { contain: content; padding: 20px 18px 24px; border-top: 1px solid $rule; background: color-mix(in srgb, $quote-background 34%, transparent); }
.tolvanic-conversation-state { padding: 18px 0; color: $secondary; text-align: center; font-size: 0.92em; }
.tolvanic-conversation-error { color: $error; }
::selection { background: $selection; }
@supports not (color: color-mix(in srgb, red 50%, blue)) { .tolvanic-conversation-content { background: transparent; } })css";

struct ReaderColour {
  std::string_view name;
  std::string_view light;
  std::string_view dark;
};
constexpr ReaderColour kColours[] = {
    {"text", "#252528", "#f0f0f2"},
    {"secondary", "#5e5e63", "#a3a3aa"},  // at small sizes, with a margin over 4.5:1 on a card
    {"link", "#0068d6", "#62a9ff"},
    {"link-hover", "#0054ad", "#8bc0ff"},
    {"quote-text", "#626268", "#b2b2b8"},
    {"quote-border", "rgba(60, 60, 67, 0.24)", "rgba(235, 235, 245, 0.24)"},
    {"quote-background", "rgba(118, 118, 128, 0.055)", "rgba(235, 235, 245, 0.045)"},
    {"code-background", "rgba(118, 118, 128, 0.10)", "rgba(235, 235, 245, 0.09)"},
    {"rule", "rgba(60, 60, 67, 0.18)", "rgba(235, 235, 245, 0.16)"},
    {"selection", "rgba(0, 104, 214, 0.20)", "rgba(98, 169, 255, 0.28)"},
    {"error", "#c64747", "#ff6961"},
    {"avatar", "#1a6bc1", "#2b64b0"},  // under white letters, at 4.5:1 or more
};

// A message that brings colours of its own was made for a light paper: in the dark appearance it keeps the light
// colours and gets a light paper of its own, set off from the dark reader around it (alone, by a margin; in a card,
// inside the card's dark frame). Its own backgrounds and text colours then stand as the sender chose them.
constexpr std::string_view kOwnPaperHeld =
    "body[data-tolvanic-message=\"true\"] { margin: 12px !important; background: #ffffff !important; }\n";
constexpr std::string_view kOwnPaperRules =
    "body[data-tolvanic-message=\"true\"] { width: auto; border-radius: 10px; color-scheme: light; }\n";
constexpr std::string_view kCardOwnPaperHeld =
    "div[data-tolvanic-message=\"true\"] { padding: 14px 16px !important; background: #ffffff !important; color: "
    "#252528 !important; border-radius: 8px !important; }";
constexpr std::string_view kCardOwnPaperRules = "div[data-tolvanic-message=\"true\"] { color-scheme: light; }";

constexpr std::string_view kBodyScope = "body[data-tolvanic-message=\"true\"]";
constexpr std::string_view kCardRootScope = "div[data-tolvanic-message=\"true\"]";
constexpr std::string_view kCardRootOpening =
    "<div class=\"tolvanic-conversation-message\"><template shadowroot=\"open\" shadowrootmode=\"open\"><style>";

// The links a paper's link rule reaches: as the reader's own rule, the paper's box itself not counted as one the
// sender coloured.
std::string paperLinks(std::string_view box) {
  const std::string outside = ":not(" + std::string(box) + ") *";
  return " a:not([style*=\"background\" i], [bgcolor], [style*=\"background\" i]" + outside + ", [bgcolor]" + outside +
         ")";
}

// A sender's paper is written on the message's own box, as a style of the element itself: it then stands over the
// reader's held declarations, in both appearances.
std::string paperStyle(const SendersPaper& paper, bool inCard) {
  std::string style = "background-color: " + paper.background + " !important; color: " + paper.text + " !important; ";
  style += inCard ? "padding: 14px 16px !important; border-radius: 8px !important; "
                  : "margin: 12px !important; width: auto; min-height: calc(100% - 24px); border-radius: 10px; ";
  style += paper.dark ? "color-scheme: dark;" : "color-scheme: light;";
  return style;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n\f").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::string_view(" \t\r\n\f").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One CSS colour as written (lower-cased): hexadecimal, rgb()/rgba() or a name; only an opaque one (alpha at least
// one half) counts as a paper or a text colour.
std::optional<Rgb> cssColour(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with('#')) {
    const std::string_view digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    int values[8];
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if ((values[i] = hexDigit(digits[i])) < 0) return std::nullopt;
    }
    const bool shortForm = digits.size() <= 4;
    const auto channel = [&](int i) { return shortForm ? values[i] * 17 : values[2 * i] * 16 + values[2 * i + 1]; };
    if ((digits.size() == 4 || digits.size() == 8) && channel(3) < 128) return std::nullopt;
    return Rgb{channel(0), channel(1), channel(2)};
  }
  if (text.starts_with("rgb(") || text.starts_with("rgba(")) {
    const std::size_t open = text.find('('), close = text.find(')');
    if (close == std::string_view::npos || close + 1 != text.size()) return std::nullopt;
    std::string inner(text.substr(open + 1, close - open - 1));
    std::replace_if(
        inner.begin(), inner.end(), [](char c) { return c == ',' || c == '/'; }, ' ');
    std::vector<double> numbers;
    for (std::size_t at = 0; at < inner.size();) {
      while (at < inner.size() && inner[at] == ' ') ++at;
      if (at == inner.size()) break;
      std::size_t end = inner.find(' ', at);
      if (end == std::string::npos) end = inner.size();
      std::string number = inner.substr(at, end - at);
      const bool percent = number.ends_with('%');
      if (percent) number.pop_back();
      if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
      double value = std::strtod(number.c_str(), nullptr);
      if (percent) value = numbers.size() < 3 ? value * 2.55 : value / 100;
      numbers.push_back(value);
      at = end;
    }
    if (numbers.size() != 3 && numbers.size() != 4) return std::nullopt;
    if (numbers.size() == 4 && numbers[3] < 0.5) return std::nullopt;
    const auto channel = [&](int i) { return static_cast<int>(std::clamp(numbers[i], 0.0, 255.0) + 0.5); };
    return Rgb{channel(0), channel(1), channel(2)};
  }
  if (text.empty() || text.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) {
    return std::nullopt;
  }
  const QColor named(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  if (!named.isValid() || named.alpha() < 128) return std::nullopt;
  return Rgb{named.red(), named.green(), named.blue()};
}

// The colour a declaration's value gives: the whole value, or for the `background` shorthand its first part that is
// a colour.
std::optional<Rgb> declaredColour(std::string_view value, bool shorthand) {
  std::string lowered = asciiLowered(value);
  if (const std::size_t important = lowered.find("!important"); important != std::string::npos) {
    lowered.resize(important);
  }
  if (!shorthand) return cssColour(lowered);
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= lowered.size(); ++i) {
    const char c = i < lowered.size() ? lowered[i] : ' ';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && (c == ' ' || c == ',' || c == '\t' || c == '\n')) {
      if (const auto colour = cssColour(std::string_view(lowered).substr(start, i - start))) return colour;
      start = i + 1;
    }
  }
  return std::nullopt;
}

// What one box's declarations give for paper and text; later declarations over earlier ones.
struct BoxColours {
  std::optional<Rgb> background;
  bool backgroundDeclared = false;  // also by one that gives no opaque colour: then the box has no paper
  std::optional<Rgb> text;
  void read(std::string_view declarations) {
    for (std::size_t at = 0; at < declarations.size();) {
      const std::size_t end = std::min(declarations.find(';', at), declarations.size());
      const std::string_view declaration = declarations.substr(at, end - at);
      at = end + 1;
      const std::size_t colon = declaration.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = asciiLowered(trimmed(declaration.substr(0, colon)));
      const std::string_view value = declaration.substr(colon + 1);
      if (name == "background" || name == "background-color") {
        background = declaredColour(value, name == "background");
        backgroundDeclared = true;
      } else if (name == "color") {
        if (const auto colour = declaredColour(value, false)) text = colour;
      }
    }
  }
  // This box's declarations over `lower`'s of the same box.
  void over(const BoxColours& lower) {
    if (!backgroundDeclared) {
      background = lower.background;
      backgroundDeclared = lower.backgroundDeclared;
    }
    if (!text) text = lower.text;
  }
  // This box drawn over `under`, which shows through where it has no paper; its text colour inherited.
  void drawnOver(const BoxColours& under) {
    if (!background) background = under.background;
    if (!text) text = under.text;
  }
};

// A presentational colour (`bgcolor`, `text`, `link`) read as browsers read it, a bare hexadecimal value as one with `#`.
std::optional<Rgb> legacyColour(std::string colour) {
  colour = asciiLowered(trimmed(colour));
  if ((colour.size() == 3 || colour.size() == 6) && colour.find_first_not_of("0123456789abcdef") == std::string::npos) {
    colour.insert(colour.begin(), '#');
  }
  return cssColour(colour);
}

std::string unescapedAttribute(std::string_view value) {
  std::string out(value);
  for (const auto& [from, to] :
       {std::pair<std::string_view, std::string_view>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

// The writer's attributes (` name="value"`, the value escaped) as names and values.
std::vector<std::pair<std::string_view, std::string_view>> writtenAttributes(std::string_view attributes) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (std::size_t at = 0; at < attributes.size();) {
    while (at < attributes.size() && attributes[at] == ' ') ++at;
    const std::size_t equals = attributes.find("=\"", at);
    if (equals == std::string_view::npos) break;
    const std::size_t close = std::min(attributes.find('"', equals + 2), attributes.size());
    out.emplace_back(attributes.substr(at, equals - at), attributes.substr(equals + 2, close - equals - 2));
    at = close + 1;
  }
  return out;
}

// The top-level rules of the message's head style sheets (those for every medium) for the root and for the body.
void readHeadRules(std::string_view headStyles, BoxColours& root, BoxColours& body) {
  for (std::size_t at = headStyles.find("<style"); at != std::string_view::npos; at = headStyles.find("<style", at)) {
    const std::size_t tagEnd = headStyles.find('>', at);
    if (tagEnd == std::string_view::npos) return;
    const std::string tag = asciiLowered(headStyles.substr(at, tagEnd - at));
    const std::size_t close = std::min(headStyles.find("</style>", tagEnd), headStyles.size());
    at = close;
    if (const std::size_t media = tag.find(" media=\""); media != std::string::npos) {
      const std::string_view value = std::string_view(tag).substr(media + 8, tag.find('"', media + 8) - media - 8);
      if (value != "all" && value != "screen") continue;
    }
    std::string sheet(headStyles.substr(tagEnd + 1, close - tagEnd - 1));
    for (std::size_t comment = sheet.find("/*"); comment != std::string::npos; comment = sheet.find("/*", comment)) {
      const std::size_t end = sheet.find("*/", comment + 2);
      sheet.erase(comment, end == std::string::npos ? std::string::npos : end + 2 - comment);
    }
    for (std::size_t rule = 0; rule < sheet.size();) {
      const std::size_t open = sheet.find_first_of("{;", rule);
      if (open == std::string::npos) break;
      const std::string_view prelude = trimmed(std::string_view(sheet).substr(rule, open - rule));
      if (sheet[open] == ';') {  // a statement at-rule
        rule = open + 1;
        continue;
      }
      std::size_t end = open + 1;
      for (int depth = 1; end < sheet.size(); ++end) {
        if (sheet[end] == '{') ++depth;
        if (sheet[end] == '}' && --depth == 0) break;
      }
      const std::string_view block = std::string_view(sheet).substr(open + 1, end - open - 1);
      rule = end + 1;
      if (prelude.starts_with('@')) continue;  // conditions and layers: as they came, in the message's own sheets
      const std::string selectors = asciiLowered(prelude);
      for (std::size_t from = 0; from <= selectors.size();) {
        const std::size_t comma = std::min(selectors.find(',', from), selectors.size());
        const std::string_view selector = trimmed(std::string_view(selectors).substr(from, comma - from));
        from = comma + 1;
        if (selector == "html" || selector == ":root") root.read(block);
        if (selector == "body") body.read(block);
      }
    }
  }
}

double luminance(const Rgb& colour) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

std::string hexColour(const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The links' colour in a layer of the message's, after the reader's own: the one its body's `link` gives, else on a
// paper of the sender's own the reader's link colour of the paper's tone where it reads there at 4.5:1, else the
// text's colour on that paper, underlined as links are. Nothing without either: the reader's own colour stands. A
// rule of the sender's that colours a link itself stands over both.
std::string linkSheet(const MessageMarkup& markup, const std::optional<SendersPaper>& paper, bool inCard) {
  std::optional<std::string> colour;
  for (const auto& [name, value] : writtenAttributes(markup.bodyAttributes)) {
    if (asciiLowered(name) != "link") continue;
    const std::optional<Rgb> given = legacyColour(unescapedAttribute(value));
    colour = given ? std::optional(hexColour(*given)) : std::nullopt;
  }
  if (!colour && paper) {
    const Rgb background = *cssColour(paper->background);
    const auto* link =
        std::find_if(std::begin(kColours), std::end(kColours), [](const ReaderColour& c) { return c.name == "link"; });
    const std::string_view ours = paper->dark ? link->dark : link->light;
    colour = contrast(*cssColour(ours), background) >= 4.5 ? std::string(ours) : paper->text;
  }
  if (!colour) return {};
  std::string sheet = "<style>@layer { ";
  sheet += inCard ? kCardRootScope : kBodyScope;
  sheet += paperLinks(inCard ? kCardRootScope : std::string_view("body"));
  sheet += " { color: " + *colour + "; } }</style>";
  return sheet;
}

// `rules` with each `$name` replaced by that colour of the appearance.
std::string coloured(std::string_view rules, bool dark) {
  std::string out;
  out.reserve(rules.size() + 256);
  for (std::size_t at = 0; at < rules.size();) {
    const std::size_t mark = rules.find('$', at);
    if (mark == std::string_view::npos) {
      out += rules.substr(at);
      break;
    }
    out += rules.substr(at, mark - at);
    std::size_t end = mark + 1;
    while (end < rules.size() && ((rules[end] >= 'a' && rules[end] <= 'z') || rules[end] == '-')) ++end;
    const std::string_view name = rules.substr(mark + 1, end - mark - 1);
    const auto* colour =
        std::find_if(std::begin(kColours), std::end(kColours), [&](const ReaderColour& c) { return c.name == name; });
    out += dark ? colour->dark : colour->light;
    at = end;
  }
  return out;
}

// The rules of `rules` (one a line) that name a colour, in the dark colours: what the dark appearance changes.
std::string darkLines(std::string_view rules) {
  std::string out;
  for (std::size_t at = 0; at < rules.size();) {
    const std::size_t end = std::min(rules.find('\n', at), rules.size());
    const std::string_view line = rules.substr(at, end - at);
    at = end + 1;
    if (line.find('$') == std::string_view::npos) continue;
    out += coloured(line, true);
    out += '\n';
  }
  return out;
}

// A root's content is out of the reach of the document's selectors, so the body-scoped rules (not the body's own
// box) are repeated inside it, scoped to the root's wrapper with the same weight, the important ones again in a first
// layer of the root's own. The text's own colour comes in by inheritance from the card.
std::string cardScoped(std::string_view rules) {
  std::string out;
  const std::string bodyBox = std::string(kBodyScope) + " {";
  for (std::size_t at = 0; at < rules.size();) {
    const std::size_t end = std::min(rules.find('\n', at), rules.size());
    const std::string_view line = rules.substr(at, end - at);
    at = end + 1;
    const bool contentRule = line.starts_with(kBodyScope) && !line.starts_with(bodyBox);
    if (!contentRule && !line.starts_with("::selection") && !line.starts_with("@supports")) continue;
    std::string rule(line);
    for (std::size_t found = rule.find(kBodyScope); found != std::string::npos;
         found = rule.find(kBodyScope, found + kCardRootScope.size())) {
      rule.replace(found, kBodyScope.size(), kCardRootScope);
    }
    if (!out.empty()) out += ' ';
    out += rule;
  }
  return out;
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// `rules` in the light colours, then the block for the dark appearance: the rules that name a colour, in the dark
// colours, or `ownPaper` where given.
std::string withDarkBlock(std::string_view rules, std::string_view ownPaper) {
  std::string out = coloured(rules, false);
  out += "\n";
  out += kDarkMedia;
  out += " {\n";
  out += ownPaper.empty() ? darkLines(rules) : std::string(ownPaper);
  out += "}";
  return out;
}

// `rules` in the dark colours in both appearances, for a message on a dark paper of its own; the dark block is empty.
std::string onDarkPaper(std::string_view rules) {
  std::string out = coloured(rules, true);
  out += "\n";
  out += kDarkMedia;
  out += " {\n}";
  return out;
}

std::string_view appearanceMedia(bool dark) { return dark ? "@media all" : "@media not all"; }

bool isBlank(const std::optional<std::string>& text) { return !text || trimWhitespaceAndNewlines(*text).empty(); }

// Control characters other than tab, line feed and form feed, and the noncharacters, are parse errors to HTML: one
// parser keeps them, another makes them U+FFFD. Written as U+FFFD, every parser reads the same text.
bool isParseErrorCodePoint(char32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Text as the engine's parse of the document gives it back: line breaks as line feeds; NUL, bytes that are not UTF-8
// and the code points HTML calls parse errors as U+FFFD.
std::string readableText(std::string_view text) {
  const std::string valid = isValidUtf8(text) ? std::string(text) : replacingInvalidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    if (lead == '\r') {
      out += '\n';
      i += (i + 1 < valid.size() && valid[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (valid[i + k] & 0x3F);
    if (codePoint == 0 || isParseErrorCodePoint(codePoint)) {
      out += "\uFFFD";
    } else {
      out.append(valid, i, length);
    }
    i += length;
  }
  return out;
}

// The bounds a call works in: the caller's, or its own.
class BoundsInUse {
 public:
  explicit BoundsInUse(ReaderDocumentBounds* given) : bounds_(given ? *given : own_) {}
  // A message's budget: its own limits, within what the document has left.
  MessageHtmlBudget messageBudget() const {
    MessageHtmlBudget budget;
    budget.bytes = std::min(budget.bytes, bounds_.bytes);
    return budget;
  }
  void stopIfCancelled() const { bounds_.cancellation.throwIfCancelled(); }
  std::optional<MessageMarkup> markup(const MessageMarkupRequest& request) const {
    MarkupOutcome outcome = bounds_.markup ? bounds_.markup(request, bounds_.cancellation, bounds_.overdue)
                                           : buildMessageMarkupApart(request, bounds_.cancellation, bounds_.overdue);
    if (!outcome.markup && !bounds_.unbuilt) bounds_.unbuilt = outcome.failure;
    return std::move(outcome.markup);
  }
  void charge(std::size_t bytes, bool shortened) {
    bounds_.bytes -= std::min(bounds_.bytes, bytes);
    bounds_.shortened = bounds_.shortened || shortened;
  }

 private:
  ReaderDocumentBounds own_;
  ReaderDocumentBounds& bounds_;
};

// A message's HTML as it is written into a document, within the bounds and charged to them: its head styles and body
// attributes, and its body's content settled as it will stand (in the body, or in a card's own root). Nothing when
// its markup could not be built.
std::optional<MessageMarkup> boundedHtml(std::string_view html, bool inBody, BoundsInUse& bounds) {
  bounds.stopIfCancelled();
  std::optional<MessageMarkup> markup = bounds.markup(MessageMarkupRequest{html, inBody, bounds.messageBudget().bytes});
  bounds.stopIfCancelled();
  if (markup) bounds.charge(markup->content.size() + markup->headStyles.size(), markup->shortened);
  return markup;
}

std::string plainTextBlock(std::string_view text, std::string_view attributes, BoundsInUse& bounds) {
  std::string readable = readableText(text);
  const std::size_t limit = bounds.messageBudget().bytes;
  const bool cut = readable.size() > limit;
  if (cut) {
    std::size_t size = limit;
    while (size > 0 && (static_cast<unsigned char>(readable[size]) & 0xC0) == 0x80) --size;
    readable.resize(size);
  }
  bounds.charge(readable.size(), cut);
  std::string out = "<div class=\"tolvanic-plain-text\"";
  out += attributes;
  out += ">";
  out += MessageDetailDocument::escapeHTML(readable);
  out += "</div>";
  return out;
}

// A message whose markup could not be built, as text: the sender's own text body where there is one.
std::string unbuiltHtmlBlock(std::string_view html, const std::optional<std::string>& textBody,
                             std::string_view attributes, BoundsInUse& bounds) {
  const std::string text = !isBlank(textBody) ? *textBody : plainTextOfHtml(html, bounds.messageBudget().bytes);
  std::string block = plainTextBlock(text, attributes, bounds);
  bounds.charge(0, true);
  return block;
}

// Whether a message's written markup paints colours of its own: then the dark appearance shows it on a light paper.
bool bringsColours(const MessageMarkup& markup, bool inBody) {
  return MessageDetailDocument::bringsColours(markup.headStyles) ||
         MessageDetailDocument::bringsColours("<html" + markup.rootAttributes + ">") ||
         (inBody && MessageDetailDocument::bringsColours("<body" + markup.bodyAttributes + ">")) ||
         MessageDetailDocument::bringsColours(markup.content);
}

// The paper a message's markup stands on, and the sender's own where it has one.
MessagePaper paperOf(const MessageMarkup& markup, bool inBody, std::optional<SendersPaper>& senders) {
  senders = MessageDetailDocument::sendersPaper(markup.headStyles, markup.bodyAttributes, markup.rootAttributes);
  if (senders) return senders->dark ? MessagePaper::dark : MessagePaper::light;
  return bringsColours(markup, inBody) ? MessagePaper::light : MessagePaper::reader;
}

// The body's attributes, its style after the sender's paper where there is one.
std::string bodyAttributesOn(const MessageMarkup& markup, const std::optional<SendersPaper>& senders) {
  if (!senders) return markup.bodyAttributes;
  std::string style = paperStyle(*senders, false);
  std::string others;
  for (const auto& [name, value] : writtenAttributes(markup.bodyAttributes)) {
    if (asciiLowered(name) == "style") {
      style += ' ';
      style += value;
    } else {
      others += ' ';
      others += name;
      others += "=\"";
      others += value;
      others += '"';
    }
  }
  return std::string(" data-tolvanic-paper=\"") + (senders->dark ? "dark" : "light") + "\" style=\"" + style + "\"" +
         others;
}

std::string document(std::string_view headExtra, std::string_view bodyAttributes, std::string_view content,
                     MessagePaper paper = MessagePaper::reader) {
  const std::string& head = MessageDetailDocument::sharedHead(paper);
  std::string out;
  out.reserve(head.size() + headExtra.size() + bodyAttributes.size() + content.size() + 96);
  out += "<!DOCTYPE html>\n<html><head>";
  out += head;
  out += headExtra;
  out += "</head>\n<body data-tolvanic-message=\"true\"";
  out += bodyAttributes;
  out += ">";
  out += content;
  out += "</body></html>";
  return out;
}

std::string notice(std::string_view classes, AppLanguage language, std::string_view content) {
  std::string out = "<div class=\"";
  out += classes;
  out += "\" ";
  out += MessageDetailDocument::languageAttributes(language);
  out += ">";
  out += content;
  out += "</div>";
  return out;
}

// A message's HTML in its card stands in a shadow root of its own, declared in the markup so that the engine attaches
// it while parsing, without script: the message's style sheets (its head's too) then shape only its own content,
// never another card or the reader's parts. The card's content box contains layout and paint, so nothing the message
// positions, transforms or layers is drawn outside it. Both spellings of the declaration: older engines read the
// first, newer ones only the second.
std::string cardRoot(const MessageMarkup& markup) {
  std::optional<SendersPaper> senders;
  const MessagePaper paper = paperOf(markup, false, senders);
  std::string out(kCardRootOpening);
  out += MessageDetailDocument::cardRootStyleSheet(paper);
  out += "</style>";
  out += linkSheet(markup, senders, true);
  out += markup.headStyles;
  out += "<div data-tolvanic-message=\"true\" dir=\"auto\"";
  if (senders) {
    out += std::string(" data-tolvanic-paper=\"") + (senders->dark ? "dark" : "light") + "\"";
    out += " style=\"" + paperStyle(*senders, true) + "\"";
  }
  out += ">";
  out += markup.content;
  out += "</div></template></div>";
  return out;
}

// A message's HTML as a whole document, or as its text when its markup could not be built.
std::string htmlDocument(std::string_view html, const std::optional<std::string>& textBody, BoundsInUse& bounds) {
  if (const std::optional<MessageMarkup> markup = boundedHtml(html, true, bounds)) {
    std::optional<SendersPaper> senders;
    const MessagePaper paper = paperOf(*markup, true, senders);
    const std::string head = linkSheet(*markup, senders, false) + markup->headStyles;
    return document(head, bodyAttributesOn(*markup, senders), markup->content, paper);
  }
  return MessageDetailDocument::standardFrame(unbuiltHtmlBlock(html, textBody, " dir=\"auto\"", bounds));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::Locale icuLocale(const InterfaceLocale& locale) { return icu::Locale::createCanonical(locale.identifier.c_str()); }

std::string avatarLetter(const std::string& sender, const InterfaceLocale& locale) {
  const std::string first = sender.empty() ? std::string("?") : graphemePrefix(sender, 1);
  return toUtf8(icu::UnicodeString::fromUTF8(first).toUpper(icuLocale(locale)));
}

std::string mediumDateShortTime(Timestamp at, const InterfaceLocale& locale) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale(locale)));
  if (!format) return {};
  icu::UnicodeString text;
  format->format(static_cast<UDate>(at.unixSeconds() * 1000.0), text);
  return toUtf8(text);
}

constexpr std::string_view kTransparentPaper = "html { background: transparent !important;";

// A reader style sheet (a head's or a card root's) as written for the unknown appearance, and as written for each
// known one.
struct AppearanceVariants {
  const std::string& unknown;
  std::string light;
  std::string dark;
};

AppearanceVariants variants(const std::string& sheet) {
  return {sheet, replacedAll(sheet, kDarkMedia, appearanceMedia(false)),
          replacedAll(sheet, kDarkMedia, appearanceMedia(true))};
}

// Whether `text` at `at` is `sheet`'s text for the unknown appearance; if so, appends its variant to `out` and steps
// `at` past it.
bool appendVariant(std::string& out, std::string_view text, std::size_t& at, const AppearanceVariants& sheet,
                   bool dark) {
  if (text.substr(at, sheet.unknown.size()) != sheet.unknown) return false;
  out += dark ? sheet.dark : sheet.light;
  at += sheet.unknown.size();
  return true;
}

// Whether the attribute or element name says what colour a box or its text takes.
bool colouringName(std::string_view lowered) {
  static constexpr std::string_view kNames[] = {"text", "link", "vlink", "alink", "fill", "stroke", "svg", "math"};
  return lowered.find("color") != std::string_view::npos || lowered.find("background") != std::string_view::npos ||
         std::find(std::begin(kNames), std::end(kNames), lowered) != std::end(kNames);
}

// Whether style text names anything that paints: a colour, a background, a shadow, an image, a filter. A character
// escape could spell any of them, so one counts as well, and so does the `all` property: it sets a link's colour too
// (to the engine's own, made for a light paper), past the reader's.
bool colouringStyle(std::string_view style) {
  static constexpr std::string_view kWords[] = {"color", "background", "fill",   "stroke", "shadow",
                                                "image", "gradient",   "filter", "blend",  "\\"};
  const std::string lowered = asciiLowered(style);
  if (std::any_of(std::begin(kWords), std::end(kWords),
                  [&](std::string_view word) { return lowered.find(word) != std::string::npos; })) {
    return true;
  }
  constexpr std::string_view kBlank = " \t\r\n\f";
  for (std::size_t at = lowered.find("all"); at != std::string::npos; at = lowered.find("all", at + 3)) {
    const std::size_t before = at == 0 ? std::string::npos : lowered.find_last_not_of(kBlank, at - 1);
    const std::size_t after = lowered.find_first_not_of(kBlank, at + 3);
    const bool property = before == std::string::npos || lowered[before] == '{' || lowered[before] == ';' ||
                          lowered[before] == '/';  // after a comment
    if (property && after != std::string::npos && lowered[after] == ':') return true;
  }
  return false;
}

}  // namespace

const std::string& MessageDetailDocument::sharedHead(bool ownPaper) {
  return sharedHead(ownPaper ? MessagePaper::light : MessagePaper::reader);
}

const std::string& MessageDetailDocument::sharedHead(MessagePaper paper) {
  const auto make = [](MessagePaper paper) {
    std::string text =
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: cid:; style-src "
        "'unsafe-inline'; font-src data:; media-src 'none'; object-src 'none'; frame-src 'none'; connect-src 'none'; "
        "form-action 'none'; base-uri 'none'\">\n"
        "<style id=\"tolvanic-reader-style\">";
    text += "@layer {\n";
    text += paper == MessagePaper::dark ? onDarkPaper(kHeldRules)
                                        : withDarkBlock(kHeldRules, paper == MessagePaper::light ? kOwnPaperHeld : "");
    text += "\n}\n";
    text += paper == MessagePaper::dark ? onDarkPaper(kRules)
                                        : withDarkBlock(kRules, paper == MessagePaper::light ? kOwnPaperRules : "");
    text += "</style>";
    return text;
  };
  static const std::string heads[] = {make(MessagePaper::reader), make(MessagePaper::light), make(MessagePaper::dark)};
  return heads[static_cast<int>(paper)];
}

const std::string& MessageDetailDocument::cardRootStyleSheet(bool ownPaper) {
  return cardRootStyleSheet(ownPaper ? MessagePaper::light : MessagePaper::reader);
}

const std::string& MessageDetailDocument::cardRootStyleSheet(MessagePaper paper) {
  const auto make = [](MessagePaper paper) {
    const bool dark = paper == MessagePaper::dark;
    const bool own = paper == MessagePaper::light;
    std::string sheet = "@layer { " + cardScoped(coloured(kHeldRules, dark)) + " " + std::string(kDarkMedia) + " { ";
    sheet += dark ? std::string() : own ? std::string(kCardOwnPaperHeld) : cardScoped(darkLines(kHeldRules));
    sheet += " } } " + cardScoped(coloured(kRules, dark)) + " " + std::string(kDarkMedia) + " { ";
    sheet += dark ? std::string() : own ? std::string(kCardOwnPaperRules) : cardScoped(darkLines(kRules));
    sheet += " }";
    return sheet;
  };
  static const std::string sheets[] = {make(MessagePaper::reader), make(MessagePaper::light), make(MessagePaper::dark)};
  return sheets[static_cast<int>(paper)];
}

std::optional<SendersPaper> MessageDetailDocument::sendersPaper(std::string_view headStyles,
                                                                std::string_view bodyAttributes,
                                                                std::string_view rootAttributes) {
  BoxColours rootSheet, rootStyle, bodySheet, bodyAttribute, bodyStyle;
  readHeadRules(headStyles, rootSheet, bodySheet);
  for (const auto& [name, value] : writtenAttributes(bodyAttributes)) {
    const std::string lowered = asciiLowered(name);
    const std::string text = unescapedAttribute(value);
    if (lowered == "bgcolor") bodyAttribute.background = legacyColour(text);
    if (lowered == "text") bodyAttribute.text = legacyColour(text);
    if (lowered == "style") bodyStyle.read(text);
  }
  for (const auto& [name, value] : writtenAttributes(rootAttributes)) {
    if (asciiLowered(name) == "style") rootStyle.read(unescapedAttribute(value));
  }
  // A box's style over its sheets' rules over its attributes; the body drawn over the root, whose paper a browser
  // draws behind the whole message.
  bodyStyle.over(bodySheet);
  bodyStyle.over(bodyAttribute);
  rootStyle.over(rootSheet);
  bodyStyle.drawnOver(rootStyle);
  if (!bodyStyle.background) return std::nullopt;
  SendersPaper paper;
  paper.background = hexColour(*bodyStyle.background);
  // Dark where light text reads better on it than dark text.
  paper.dark = luminance(*bodyStyle.background) < 0.179;
  paper.text = bodyStyle.text ? hexColour(*bodyStyle.text) : std::string(paper.dark ? "#f0f0f2" : "#252528");
  return paper;
}

bool MessageDetailDocument::bringsColours(std::string_view markup) {
  for (std::size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at)) {
    const std::size_t end = markup.find('>', at);
    if (end == std::string_view::npos) return false;
    const std::string_view tag = markup.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.empty() || tag[0] == '/') continue;
    const std::size_t nameEnd = std::min(tag.find(' '), tag.size());
    const std::string name = asciiLowered(tag.substr(0, nameEnd));
    if (colouringName(name)) return true;
    // The writer's attributes: ` name="value"`, the value's quotes escaped.
    for (std::size_t i = nameEnd; i < tag.size();) {
      while (i < tag.size() && tag[i] == ' ') ++i;
      const std::size_t equals = std::min(tag.find('=', i), tag.size());
      const std::string attribute = asciiLowered(tag.substr(i, equals - i));
      const std::size_t valueAt = std::min(equals + 2, tag.size());
      const std::size_t valueEnd = std::min(tag.find('"', valueAt), tag.size());
      const std::string_view value = tag.substr(valueAt, valueEnd - valueAt);
      if (colouringName(attribute) || (attribute == "style" && colouringStyle(value))) return true;
      i = valueEnd + 1;
    }
    if (name == "style") {
      const std::size_t close = std::min(markup.find("</style>", at), markup.size());
      if (colouringStyle(markup.substr(at, close - at))) return true;
      at = close;
    }
  }
  return false;
}

std::string MessageDetailDocument::escapeHTML(std::string_view text) { return escapeHtmlText(text); }

std::string MessageDetailDocument::languageAttributes(AppLanguage language) {
  std::string out = "lang=\"";
  out += appLanguageCode(language);
  out += "\" dir=\"";
  out += isRightToLeft(language) ? "rtl" : "ltr";
  out += "\"";
  return out;
}

std::string MessageDetailDocument::standardFrame(std::string_view content) { return document({}, {}, content); }

std::string MessageDetailDocument::singleMessageDocument(const MessageBody& body, AppLanguage language,
                                                         ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  if (!isBlank(body.htmlBody)) return htmlDocument(*body.htmlBody, body.textBody, inUse);
  if (!isBlank(body.textBody)) return standardFrame(plainTextBlock(*body.textBody, " dir=\"auto\"", inUse));
  return standardFrame(notice("tolvanic-empty", language, L10n::localized("No content available")));
}

std::string MessageDetailDocument::htmlBodyDocument(std::string_view html, ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  return htmlDocument(html, std::nullopt, inUse);
}

std::string MessageDetailDocument::conversationDocument(const std::vector<MailWorkspaceConversationMessage>& messages,
                                                        const MessageKey& openKey, AppLanguage language,
                                                        const InterfaceLocale& locale, ReaderDocumentBounds* bounds) {
  ReaderDocumentBounds own;
  ReaderDocumentBounds& shared = bounds ? *bounds : own;  // one budget for every card
  // One run of the helper builds every card's markup, unless the caller has its own way.
  std::optional<ReaderMarkupRun> run;
  struct Installed {
    ReaderDocumentBounds* bounds = nullptr;
    ~Installed() {
      if (bounds) bounds->markup = nullptr;
    }
  } installed;
  if (!shared.markup) {
    run.emplace();
    shared.markup = [&run](const MessageMarkupRequest& request, const CancellationToken& token,
                           const CancellationToken& overdue) { return run->build(request, token, overdue); };
    installed.bounds = &shared;
  }
  std::string main = "<main class=\"tolvanic-conversation\" " + languageAttributes(language) + ">";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) main += "\n";
    main += conversationCard(messages[i], openKey, language, locale, &shared);
  }
  main += "</main>";
  return standardFrame(main);
}

std::string MessageDetailDocument::conversationCard(const MailWorkspaceConversationMessage& message,
                                                    const MessageKey& openKey, AppLanguage language,
                                                    const InterfaceLocale& locale, ReaderDocumentBounds* bounds) {
  const MessageSummary& summary = message.summary;
  const std::string& sender = !isBlank(summary.senderDisplayName) ? *summary.senderDisplayName : summary.senderAddress;
  const std::string recipient = isBlank(summary.recipientSummary)
                                    ? std::string()
                                    : escapeHTML(L10n::localized("To %@", {bidiIsolated(*summary.recipientSummary)}));
  std::string card;
  card += "<section class=\"tolvanic-conversation-card\">\n";
  card += summary.key == openKey ? "  <details open>\n" : "  <details>\n";
  card += "    <summary>\n";
  card +=
      "      <span class=\"tolvanic-conversation-avatar\">" + escapeHTML(avatarLetter(sender, locale)) + "</span>\n";
  card += "      <span class=\"tolvanic-conversation-meta\">\n";
  card += "        <span class=\"tolvanic-conversation-sender\" dir=\"auto\">" + escapeHTML(sender) + "</span>\n";
  card += "        <span class=\"tolvanic-conversation-recipient\" dir=\"auto\">" + recipient + "</span>\n";
  card += "      </span>\n";
  card += "      <span class=\"tolvanic-conversation-folder\">" + escapeHTML(summary.key.mailbox().rawMailboxPath()) +
          "</span>\n";
  card += "      <time>" + escapeHTML(mediumDateShortTime(summary.receivedAt, locale)) + "</time>\n";
  card += "    </summary>\n";
  card += "    <div class=\"tolvanic-conversation-content\" dir=\"auto\">" +
          conversationCardBody(message, language, bounds) + "</div>\n";
  card += "  </details>\n";
  card += "</section>";
  return card;
}

std::string MessageDetailDocument::conversationCardBody(const MailWorkspaceConversationMessage& message,
                                                        AppLanguage language, ReaderDocumentBounds* bounds) {
  if (message.body) {
    BoundsInUse inUse(bounds);
    if (!isBlank(message.body->htmlBody)) {
      const std::string& html = *message.body->htmlBody;
      if (const std::optional<MessageMarkup> markup = boundedHtml(html, false, inUse)) return cardRoot(*markup);
      return unbuiltHtmlBlock(html, message.body->textBody, {}, inUse);
    }
    if (!isBlank(message.body->textBody)) return plainTextBlock(*message.body->textBody, {}, inUse);
    return notice("tolvanic-conversation-state", language, L10n::localized("No content available"));
  }
  if (message.isLoading) {
    return notice("tolvanic-conversation-state", language, L10n::localized("Loading message\u2026"));
  }
  if (const auto presentation = MessageBodyFailurePresentation::make(message.failure)) {
    return notice("tolvanic-conversation-state tolvanic-conversation-error", language, escapeHTML(presentation->title));
  }
  return notice("tolvanic-conversation-state", language, L10n::localized("No content available"));
}

std::string MessageDetailDocument::htmlBodyFragment(std::string_view html, ReaderDocumentBounds* bounds) {
  BoundsInUse inUse(bounds);
  if (std::optional<MessageMarkup> markup = boundedHtml(html, false, inUse)) return std::move(markup->content);
  return unbuiltHtmlBlock(html, std::nullopt, {}, inUse);
}

std::string MessageDetailDocument::withAppearance(std::string_view document, bool dark, std::string_view paper) {
  static const AppearanceVariants heads[] = {variants(sharedHead(MessagePaper::reader)),
                                             variants(sharedHead(MessagePaper::light)),
                                             variants(sharedHead(MessagePaper::dark))};
  static const AppearanceVariants cardSheets[] = {variants(cardRootStyleSheet(MessagePaper::reader)),
                                                  variants(cardRootStyleSheet(MessagePaper::light)),
                                                  variants(cardRootStyleSheet(MessagePaper::dark))};
  constexpr std::string_view kStart = "<!DOCTYPE html>\n<html><head>";
  if (!document.starts_with(kStart)) return std::string(document);
  std::string out;
  out.reserve(document.size() + 64);
  out += kStart;
  std::size_t at = kStart.size();
  const std::size_t headAt = out.size();
  if (std::none_of(std::begin(heads), std::end(heads),
                   [&](const AppearanceVariants& head) { return appendVariant(out, document, at, head, dark); })) {
    return std::string(document);
  }
  if (!paper.empty()) {
    const std::size_t transparent = out.find(kTransparentPaper, headAt);
    out.replace(transparent, kTransparentPaper.size(), "html { background: " + std::string(paper) + " !important;");
  }
  // Each card root's sheet. Nothing a message writes spells their opening: its text is escaped, templates dropped.
  for (std::size_t found = document.find(kCardRootOpening, at); found != std::string_view::npos;
       found = document.find(kCardRootOpening, at)) {
    found += kCardRootOpening.size();
    out += document.substr(at, found - at);
    at = found;
    std::any_of(std::begin(cardSheets), std::end(cardSheets),
                [&](const AppearanceVariants& sheet) { return appendVariant(out, document, at, sheet, dark); });
  }
  out += document.substr(at);
  return out;
}

}  // namespace tolvanic
