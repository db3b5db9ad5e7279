#include "coordinator/message_snippet.h"

#include <array>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/ascii.h"
#include "common/text.h"

namespace tolvanic {
namespace {

// The white space of the pattern "\s": tab, line feed, form feed, carriage return and the separators (Z).
bool isPatternSpace(UChar32 c) {
  if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) return true;
  return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// Every run of pattern white space becomes one blank; an ill-formed sequence becomes U+FFFD.
std::string collapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  bool inRun = false;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && isPatternSpace(c)) {
      if (!inRun) out += ' ';
      inRun = true;
      continue;
    }
    inRun = false;
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// Each "<", one or more characters other than ">", then ">" becomes one blank. '<' and '>' never occur inside a
// multi-byte UTF-8 sequence, so bytes are scanned. Once no ">" is left, no later "<" can start a tag.
std::string replaceTags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const auto open = html.find('<', i);
    if (open == std::string_view::npos) break;
    const auto close = html.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(html.substr(i, open - i));
    if (close == open + 1) {  // "<>" holds no character: not a tag
      out += '<';
      i = open + 1;
      continue;
    }
    out += ' ';
    i = close + 1;
  }
  out.append(html.substr(i));
  return out;
}

// Comments and the contents of style and script elements are no visible words: each whole comment or element becomes
// one blank before tags are replaced. Names match in any letter case; an element or comment left open stays as
// written (its tags are replaced like any other). One pass over a lower-cased copy.
std::string dropHiddenContent(std::string_view html) {
  const std::string lowered = asciiLowered(html);
  // The next occurrence of each closing text at or after a position; a search is reused while it still lies ahead,
  // so unclosed openings cannot make the pass quadratic.
  struct Closing {
    std::string text;
    std::size_t found = 0;
    bool searched = false;
  };
  std::array<Closing, 3> closings{{{"-->"}, {"</style"}, {"</script"}}};
  const auto nextClosing = [&](Closing& closing, std::size_t from) {
    if (!closing.searched || (closing.found != std::string::npos && closing.found < from)) {
      closing.found = lowered.find(closing.text, from);
      closing.searched = true;
    }
    return closing.found;
  };
  const auto startsElement = [&](std::size_t at, std::string_view name) {
    if (lowered.compare(at + 1, name.size(), name) != 0) return false;
    const std::size_t after = at + 1 + name.size();
    if (after >= lowered.size()) return false;
    const char next = lowered[after];
    return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f';
  };
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  for (auto open = lowered.find('<'); open != std::string::npos; open = lowered.find('<', open + 1)) {
    std::size_t end = std::string::npos;
    if (lowered.compare(open, 4, "<!--") == 0) {
      const auto close = nextClosing(closings[0], open + 4);
      if (close != std::string::npos) end = close + 3;
    } else if (startsElement(open, "style") || startsElement(open, "script")) {
      Closing& closing = startsElement(open, "style") ? closings[1] : closings[2];
      const auto close = nextClosing(closing, open + 1);
      const auto bracket = close == std::string::npos ? close : lowered.find('>', close);
      if (bracket != std::string::npos)
        end = bracket + 1;
      else
        closing.found = std::string::npos;  // its tag never ends: no later element of this name can close either
    }
    if (end == std::string::npos) continue;
    out.append(html.substr(i, open - i));
    out += ' ';
    i = end;
    open = end - 1;
  }
  out.append(html.substr(i));
  return out;
}

std::string replaceNoBreakSpaceEntities(std::string_view text) {
  static constexpr std::string_view entity = "&nbsp;";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (auto found = text.find(entity); found != std::string_view::npos; found = text.find(entity, i)) {
    out.append(text.substr(i, found - i));
    out += ' ';
    i = found + entity.size();
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::optional<std::string> makeSnippet(const MessageBody& body) {
  std::string flattened;
  if (body.textBody && !body.textBody->empty()) {
    flattened = collapseWhitespace(*body.textBody);
  } else if (body.htmlBody) {
    flattened = collapseWhitespace(replaceNoBreakSpaceEntities(replaceTags(dropHiddenContent(*body.htmlBody))));
  } else {
    return std::nullopt;
  }
  const auto trimmed = trimWhitespaceAndNewlines(flattened);
  if (trimmed.empty()) return std::nullopt;
  return graphemePrefix(trimmed, messageSnippetLength);
}

}  // namespace tolvanic
