#include "ui/messages/reader_html.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/ascii.h"
#include "common/text.h"
#include "ui/messages/reader_html_source.h"

namespace tolvanic {
namespace {

// Every block gumbo takes, so a parse is released in one sweep: gumbo's own release walks the tree recursively,
// which a deeply nested message would run off the stack.
class ParseMemory {
 public:
  ParseMemory() = default;
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;
  ~ParseMemory() {
    for (void* block : blocks_) std::free(block);
  }
  static void* allocate(void* self, std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) std::abort();  // as gumbo's own allocator: it has no way to report running out
    static_cast<ParseMemory*>(self)->blocks_.insert(block);
    return block;
  }
  static void release(void* self, void* block) {
    if (block && static_cast<ParseMemory*>(self)->blocks_.erase(block) > 0) std::free(block);
  }

 private:
  std::unordered_set<void*> blocks_;
};

// The tree points into the text it was parsed from, so both live here.
struct Parse {
  std::string source;
  ParseMemory memory;
  const GumboOutput* output = nullptr;
};

// Always a whole document: the engine never parses a fragment of ours.
void parse(Parse& into, std::string html) {
  into.source = std::move(html);
  GumboOptions options = readerParseOptions();
  options.allocator = &ParseMemory::allocate;
  options.deallocator = &ParseMemory::release;
  options.userdata = &into.memory;
  into.output = gumbo_parse_with_options(&options, into.source.data(), into.source.size());
}

std::string validUtf8(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : replacingInvalidUtf8(text);
}

bool isNameCharacter(char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '.' || c == ':'; }

bool isPlainName(std::string_view name) {
  return !name.empty() && isAsciiLetter(name.front()) && std::all_of(name.begin(), name.end(), isNameCharacter);
}

// The name as the source spelt it, for elements gumbo has no name of its own for (and SVG's mixed-case ones); empty
// for elements the parser put in by itself.
std::string_view sourceName(const GumboElement& element) {
  GumboStringPiece original = element.original_tag;
  if (original.length < 2 || original.data[0] != '<') return {};
  gumbo_tag_from_original_text(&original);
  return {original.data, original.length};
}

std::string elementName(const GumboElement& element) {
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    const std::string_view source = sourceName(element);
    const GumboStringPiece piece{source.data(), source.size()};
    if (const char* adjusted = source.empty() ? nullptr : gumbo_normalize_svg_tagname(&piece)) return adjusted;
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  return asciiLowered(sourceName(element));
}

enum class Treatment { keep, drop, contentOnly, asPre };

// Elements whose content the engine reads as raw text, or which steer the engine, in any namespace: written in the
// wrong one they would be read as HTML by a later parse. The HTML ones that render get their own treatment below.
constexpr std::array kSteeringNames = {
    "base",     "body",     "frame",     "frameset", "head",  "html",     "iframe",   "meta",  "noembed",
    "noframes", "noscript", "plaintext", "script",   "style", "template", "textarea", "title", "xmp",
};

Treatment treatment(const GumboElement& element, const std::string& name) {
  if (!isPlainName(name)) return Treatment::contentOnly;
  const bool steering = std::find(kSteeringNames.begin(), kSteeringNames.end(), name) != kSteeringNames.end();
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return steering ? Treatment::drop : Treatment::keep;
  switch (element.tag) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEXTAREA:
      return Treatment::keep;
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      return Treatment::asPre;
    case GUMBO_TAG_LINK:   // style sheets, fonts, icons and every kind of early fetch or look-up
    case GUMBO_TAG_EMBED:  // plug-in content
      return Treatment::drop;
    case GUMBO_TAG_OBJECT:  // plug-in content: what it falls back to
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_BODY:
      return Treatment::contentOnly;
    default:
      return steering ? Treatment::drop : Treatment::keep;
  }
}

bool isVoid(const GumboElement& element) {
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// A parse drops one line feed right after these start tags; a text that starts with one gets it written twice.
bool dropsLeadingLineFeed(const GumboElement& element) {
  return element.tag_namespace == GUMBO_NAMESPACE_HTML &&
         (element.tag == GUMBO_TAG_PRE || element.tag == GUMBO_TAG_TEXTAREA || element.tag == GUMBO_TAG_LISTING);
}

void appendEscaped(std::string& out, std::string_view text, bool inAttribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += inAttribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

std::string attributeName(const GumboAttribute& attribute) {
  const std::string name = attribute.name;
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML:
      return "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return name == "xmlns" ? name : "xmlns:" + name;
    default:
      return name;
  }
}

// The class list without the reader's own names, so a message cannot dress its content as the reader's parts.
std::string withoutReaderClasses(std::string_view classes) {
  std::string out;
  std::size_t at = 0;
  while (at < classes.size()) {
    while (at < classes.size() && isAsciiBlank(classes[at])) ++at;
    std::size_t end = at;
    while (end < classes.size() && !isAsciiBlank(classes[end])) ++end;
    const std::string_view token = classes.substr(at, end - at);
    if (!token.empty() && !asciiLowered(token).starts_with("tolvanic-")) {
      if (!out.empty()) out += ' ';
      out += token;
    }
    at = end;
  }
  return out;
}

void appendAttributes(std::string& out, const GumboVector& attributes, MessageHtmlBudget& budget) {
  std::size_t kept = 0;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto& attribute = *static_cast<const GumboAttribute*>(attributes.data[i]);
    const std::string name = attributeName(attribute);
    const std::string lowered = asciiLowered(name);
    if (!isPlainName(name) || lowered.starts_with("on") || lowered.starts_with("data-tolvanic-")) continue;
    if (lowered == "autofocus") continue;  // the reader decides where the view opens, not the message
    const std::string value = lowered == "class" ? withoutReaderClasses(attribute.value) : attribute.value;
    if (lowered == "class" && value.empty()) continue;
    if (kept == MessageHtmlBudget::kElementAttributes || budget.attributes == 0) {
      budget.cut = true;
      return;
    }
    ++kept;
    --budget.attributes;
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
}

// The longest start of `text` that ends on a character boundary and is at most `size` bytes.
std::string_view utf8Prefix(std::string_view text, std::size_t size) {
  if (size >= text.size()) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

// Writes nodes depth first with a stack of its own: each entry is a node still to write or an end tag still due.
// Once a bound of the budget gives, only the end tags still due are written.
class Writer {
 public:
  explicit Writer(MessageHtmlBudget& budget) : budget_(budget) {}

  std::string write(const GumboVector& nodes, const GumboNode* rawTextParent = nullptr) {
    pushChildren(nodes, rawTextParent);
    while (!stack_.empty()) {
      Entry entry = std::move(stack_.back());
      stack_.pop_back();
      if (auto* end = std::get_if<std::string>(&entry.item)) {
        out_ += *end;
        --depth_;
      } else if (!stopped_) {
        writeNode(*std::get<const GumboNode*>(entry.item), entry.rawTextParent);
      }
    }
    budget_.bytes -= std::min(budget_.bytes, out_.size());
    return std::move(out_);
  }

 private:
  struct Entry {
    std::variant<const GumboNode*, std::string> item;
    const GumboNode* rawTextParent = nullptr;  // the HTML `style` the node is text of, if any
  };

  void stop() {
    stopped_ = true;
    budget_.cut = true;
  }

  std::size_t bytesLeft() const { return budget_.bytes > out_.size() ? budget_.bytes - out_.size() : 0; }

  // An element about to be written: false when the budget has none left (and the writing stops).
  bool takeElement() {
    if (budget_.elements == 0 || bytesLeft() == 0) {
      stop();
      return false;
    }
    --budget_.elements;
    ++depth_;
    return true;
  }

  void pushEnd(std::string end) { stack_.push_back({std::move(end)}); }

  void pushChildren(const GumboVector& children, const GumboNode* rawTextParent) {
    for (unsigned i = children.length; i-- > 0;) {
      stack_.push_back({static_cast<const GumboNode*>(children.data[i]), rawTextParent});
    }
  }

  void writeNode(const GumboNode& node, const GumboNode* rawTextParent) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        writeText(node.v.text.text, rawTextParent);
        return;
      case GUMBO_NODE_ELEMENT:
        writeElement(node);
        return;
      case GUMBO_NODE_DOCUMENT:
      case GUMBO_NODE_COMMENT:
      case GUMBO_NODE_TEMPLATE:
        return;
    }
  }

  void writeText(std::string_view text, const GumboNode* rawTextParent) {
    const std::string_view kept = utf8Prefix(text, bytesLeft());
    if (!rawTextParent) {
      appendEscaped(out_, kept, false);
    } else if (kept.size() == text.size()) {
      // Style text as it came; a parse never leaves the closing tag in it, and text that holds one is not written.
      const std::string lowered = asciiLowered(text);
      if (lowered.find("</style") == std::string::npos) out_ += text;
    }
    if (kept.size() < text.size()) stop();
  }

  void writeElement(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    const std::string name = elementName(element);
    const bool rawText = element.tag_namespace == GUMBO_NAMESPACE_HTML && element.tag == GUMBO_TAG_STYLE;
    Treatment how = treatment(element, name);
    if (how != Treatment::drop && how != Treatment::contentOnly && depth_ >= MessageHtmlBudget::kDepth) {
      budget_.flattened = true;
      how = rawText ? Treatment::drop : Treatment::contentOnly;
    }
    switch (how) {
      case Treatment::drop:
        return;
      case Treatment::contentOnly:
        pushChildren(element.children, nullptr);
        return;
      case Treatment::asPre:
        if (!takeElement()) return;
        out_ += "<pre>";
        if (startsWithLineFeed(element.children)) out_ += '\n';
        pushEnd("</pre>");
        pushChildren(element.children, nullptr);
        return;
      case Treatment::keep:
        break;
    }
    if (!takeElement()) return;
    out_ += '<';
    out_ += name;
    appendAttributes(out_, element.attributes, budget_);
    out_ += '>';
    if (isVoid(element)) {
      --depth_;
      return;
    }
    if (dropsLeadingLineFeed(element) && startsWithLineFeed(element.children)) out_ += '\n';
    pushEnd("</" + name + ">");
    pushChildren(element.children, rawText ? &node : nullptr);
  }

  static bool startsWithLineFeed(const GumboVector& children) {
    if (children.length == 0) return false;
    const auto* first = static_cast<const GumboNode*>(children.data[0]);
    return (first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text[0] == '\n';
  }

  MessageHtmlBudget& budget_;
  std::vector<Entry> stack_;
  std::string out_;
  std::size_t depth_ = 0;  // elements open in what is written
  bool stopped_ = false;
};

const GumboNode* childElement(const GumboNode& parent, GumboTag tag) {
  const GumboVector& children = parent.v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag) return child;
  }
  return nullptr;
}

// The text of a tree without its style sheets, for content that did not settle.
std::string textOnly(const GumboNode& root) {
  std::string out;
  std::vector<const GumboNode*> stack{&root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
      appendEscaped(out, node->v.text.text, false);
    } else if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag != GUMBO_TAG_STYLE) {
      const GumboVector& children = node->v.element.children;
      for (unsigned i = children.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
  }
  return out;
}

}  // namespace

GumboOptions readerParseOptions() {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the errors are not read; this keeps gumbo from recording them
  return options;
}

std::string escapeHtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscaped(out, text, false);
  return out;
}

MessageHtml readMessageHtml(std::string_view html) {
  MessageHtmlBudget budget;
  return readMessageHtml(html, budget);
}

MessageHtml readMessageHtml(std::string_view html, MessageHtmlBudget& budget, const CancellationToken& token) {
  Parse parsed;
  std::string source = validUtf8(boundedMessageSource(html, budget, token));
  token.throwIfCancelled();
  parse(parsed, std::move(source));
  token.throwIfCancelled();
  MessageHtml message;
  const GumboNode& root = *parsed.output->root;
  appendAttributes(message.rootAttributes, root.v.element.attributes, budget);
  if (const GumboNode* head = childElement(root, GUMBO_TAG_HEAD)) {
    const GumboVector& children = head->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_STYLE) continue;
      GumboVector one{const_cast<void**>(&children.data[i]), 1, 1};
      message.headStyles += Writer(budget).write(one);
    }
  }
  if (const GumboNode* body = childElement(root, GUMBO_TAG_BODY)) {
    appendAttributes(message.bodyAttributes, body->v.element.attributes, budget);
    message.bodyContent = Writer(budget).write(body->v.element.children);
  }
  return message;
}

namespace {

// Where written content stands when the engine parses a reader document: directly in the body, or in the wrapper of
// a card's own root. Both are checked by parsing a whole document, as the engine does: a fragment parse reads some
// content (foreign elements, misplaced end tags) differently.
struct Surroundings {
  std::string_view before;
  std::string_view after;
  int templates;  // how many template elements stand between the body and the content's container
};
constexpr Surroundings kInBody{"<!DOCTYPE html><html><head></head><body>", "</body></html>", 0};
constexpr Surroundings kInCardRoot{"<!DOCTYPE html><html><head></head><body><div><template><div>",
                                   "</div></template></div></body></html>", 1};

// The element that holds the content: the body, or the wrapper inside the body's first template.
const GumboNode* container(const GumboOutput& output, const Surroundings& around) {
  const GumboNode* node = childElement(*output.root, GUMBO_TAG_BODY);
  if (!node || around.templates == 0) return node;
  node = childElement(*node, GUMBO_TAG_DIV);
  if (!node) return nullptr;
  const GumboVector& children = node->v.element.children;
  const GumboNode* root = nullptr;
  for (unsigned i = 0; i < children.length && !root; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEMPLATE) root = child;
  }
  return root ? childElement(*root, GUMBO_TAG_DIV) : nullptr;
}

// Parses the content in its surroundings; the container is null only when the parse lost the surroundings.
const GumboNode* parseIn(Parse& into, std::string_view content, const Surroundings& around) {
  std::string whole;
  whole.reserve(around.before.size() + content.size() + around.after.size());
  whole += around.before;
  whole += content;
  whole += around.after;
  parse(into, std::move(whole));
  return container(*into.output, around);
}

// Text after the content lands beside it, not inside something the content left open and not inside a copy of a
// formatting element (`b`, `font`, ...) the parser still remembers: else the next card, or the header of the next
// card, would be drawn in the message's formatting.
bool leavesNothingOpen(const std::string& content, const Surroundings& around) {
  constexpr std::string_view kProbe = "tolvanic-probe";
  Parse parsed;
  const GumboNode* holder = parseIn(parsed, content + std::string(kProbe), around);
  if (!holder) return false;
  const GumboVector& children = holder->v.element.children;
  if (children.length == 0) return false;
  const auto* last = static_cast<const GumboNode*>(children.data[children.length - 1]);
  return last->type == GUMBO_NODE_TEXT && std::string_view(last->v.text.text).ends_with(kProbe);
}

}  // namespace

std::string settledContent(std::string content, bool inBody) {
  MessageHtmlBudget budget;
  return settledContent(std::move(content), inBody, budget);
}

std::string settledContent(std::string content, bool inBody, MessageHtmlBudget& budget,
                           const CancellationToken& token) {
  const Surroundings& around = inBody ? kInBody : kInCardRoot;
  // Text that comes back in place of the content, charged to the budget.
  auto charged = [&budget](std::string text) {
    if (text.size() > budget.bytes) {
      text.resize(utf8Prefix(text, budget.bytes).size());
      budget.cut = true;
    }
    budget.bytes -= text.size();
    return text;
  };
  constexpr int kRounds = 4;
  for (int round = 0;; ++round) {
    token.throwIfCancelled();
    Parse parsed;
    const GumboNode* holder = parseIn(parsed, content, around);
    if (!holder) return charged(escapeHtmlText(content));
    MessageHtmlBudget written = budget;  // each round writes the whole content again
    std::string again = Writer(written).write(holder->v.element.children);
    token.throwIfCancelled();
    if (again == content && leavesNothingOpen(again, around)) {
      budget = written;
      return again;
    }
    if (round + 1 == kRounds) {
      budget.flattened = budget.flattened || written.flattened;
      return charged(textOnly(*holder));
    }
    content = std::move(again);
  }
}

}  // namespace tolvanic
