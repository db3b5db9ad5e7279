#pragma once
// Reads a reader document back with an HTML5 parser, as the engine will, and states what the reader relies on:
// the shared head first in the real head, the marker on the real body, one intact card per message, and the text a
// card or a plain-text body shows; and the shape of what the parser makes of a text, as the reader runs it (its
// options), for what the pre-scan lets through. Shared by the document tests and the reader's fuzz target.

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/messages/reader_document.h"
#include "ui/messages/reader_html.h"

namespace tolvanic::parse_back {

class ParsedDocument {
 public:
  explicit ParsedDocument(std::string html) : html_(std::move(html)) {
    output_ = gumbo_parse_with_options(&options_, html_.data(), html_.size());
  }
  ~ParsedDocument() { gumbo_destroy_output(&options_, output_); }
  ParsedDocument(const ParsedDocument&) = delete;
  ParsedDocument& operator=(const ParsedDocument&) = delete;

  const GumboNode* root() const { return output_->root; }
  const GumboNode* head() const { return firstChild(output_->root, GUMBO_TAG_HEAD); }
  const GumboNode* body() const { return firstChild(output_->root, GUMBO_TAG_BODY); }

  static std::vector<const GumboNode*> childElements(const GumboNode* node) {
    std::vector<const GumboNode*> out;
    if (!node || node->type != GUMBO_NODE_ELEMENT) return out;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_ELEMENT) out.push_back(child);
    }
    return out;
  }
  static const GumboNode* firstChild(const GumboNode* node, GumboTag tag) {
    for (const GumboNode* child : childElements(node)) {
      if (child->v.element.tag == tag) return child;
    }
    return nullptr;
  }
  static std::optional<std::string> attribute(const GumboNode* node, const char* name) {
    if (!node || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) return std::nullopt;
    const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
    return found ? std::optional<std::string>(found->value) : std::nullopt;
  }
  static bool hasClass(const GumboNode* node, std::string_view name) {
    const auto classes = attribute(node, "class");
    if (!classes) return false;
    std::size_t at = 0;
    while (at <= classes->size()) {
      const std::size_t end = std::min(classes->find(' ', at), classes->size());
      if (std::string_view(*classes).substr(at, end - at) == name) return true;
      at = end + 1;
    }
    return false;
  }
  // Every element with the class, anywhere in the document.
  std::vector<const GumboNode*> withClass(std::string_view name) const {
    std::vector<const GumboNode*> out;
    std::vector<const GumboNode*> stack{output_->root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (hasClass(node, name)) out.push_back(node);
      const auto children = childElements(node);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return out;
  }
  // The text of the node's subtree, in document order, a template's content (a declared shadow root) included; with
  // `shown`, without the text of style elements.
  static std::string text(const GumboNode* node, bool shown = false) {
    std::string out;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
      const GumboNode* at = stack.back();
      stack.pop_back();
      if (!at) continue;
      if (at->type == GUMBO_NODE_TEXT || at->type == GUMBO_NODE_WHITESPACE || at->type == GUMBO_NODE_CDATA) {
        out += at->v.text.text;
      } else if ((at->type == GUMBO_NODE_ELEMENT || at->type == GUMBO_NODE_TEMPLATE) &&
                 !(shown && at->v.element.tag == GUMBO_TAG_STYLE)) {
        const GumboVector& children = at->v.element.children;
        for (unsigned i = children.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children.data[i]));
      }
    }
    return out;
  }
  // An element as "tag name=value ...", with its text for elements that hold only text (the shared style sheet).
  static std::string signature(const GumboNode* node) {
    std::string out = gumbo_normalized_tagname(node->v.element.tag);
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
      out += std::string(" ") + a->name + "=" + a->value;
    }
    if (childElements(node).empty()) out += " {" + text(node) + "}";
    return out;
  }

 private:
  GumboOptions options_ = readerParseOptions();
  std::string html_;
  GumboOutput* output_;
};

// How large a parsed tree is: its elements, its depth and the most attributes on one element.
struct Shape {
  std::size_t elements = 0;
  std::size_t depth = 0;
  std::size_t attributes = 0;
};

inline Shape shapeOf(const GumboNode* root) {
  Shape shape;
  std::vector<std::pair<const GumboNode*, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    ++shape.elements;
    shape.depth = std::max(shape.depth, depth);
    shape.attributes = std::max<std::size_t>(shape.attributes, node->v.element.attributes.length);
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
  }
  return shape;
}

// The elements of the shared head (for a message with colours of its own, or without), in order, as the engine
// reads them.
inline const std::vector<std::string>& sharedHeadSignatures(bool ownPaper = false) {
  const auto make = [](bool ownPaper) {
    ParsedDocument shared("<!DOCTYPE html><html><head>" + MessageDetailDocument::sharedHead(ownPaper) +
                          "</head></html>");
    std::vector<std::string> out;
    for (const GumboNode* node : ParsedDocument::childElements(shared.head())) {
      out.push_back(ParsedDocument::signature(node));
    }
    return out;
  };
  static const std::vector<std::string> signatures[] = {make(false), make(true)};
  return signatures[ownPaper ? 1 : 0];
}

// The head starts with the elements of one of the shared heads, none missing, none moved.
inline bool headComesFirst(const ParsedDocument& document) {
  const auto elements = ParsedDocument::childElements(document.head());
  return std::ranges::any_of(std::array{false, true}, [&](bool ownPaper) {
    const auto& shared = sharedHeadSignatures(ownPaper);
    if (elements.size() < shared.size()) return false;
    for (std::size_t i = 0; i < shared.size(); ++i) {
      if (ParsedDocument::signature(elements[i]) != shared[i]) return false;
    }
    return true;
  });
}

inline bool markerOnBody(const ParsedDocument& document) {
  return ParsedDocument::attribute(document.body(), "data-tolvanic-message") == "true";
}

// A card's HTML message stands in a shadow root of its own: the content holds one element, whose only child is an
// open declared root. Plain text and notes stand in the content directly.
inline bool ownRootOrNone(const GumboNode* content) {
  const GumboVector& children = content->v.element.children;
  const auto elements = ParsedDocument::childElements(content);
  const bool hosted = std::any_of(elements.begin(), elements.end(), [](const GumboNode* element) {
    return ParsedDocument::hasClass(element, "tolvanic-conversation-message");
  });
  if (!hosted) {
    for (unsigned i = 0; i < children.length; ++i) {
      if (static_cast<const GumboNode*>(children.data[i])->type == GUMBO_NODE_TEMPLATE) return false;
    }
    return true;
  }
  if (children.length != 1 || elements.size() != 1) return false;
  const GumboVector& inHost = elements[0]->v.element.children;
  if (inHost.length != 1) return false;
  const auto* root = static_cast<const GumboNode*>(inHost.data[0]);
  return root->type == GUMBO_NODE_TEMPLATE && ParsedDocument::attribute(root, "shadowroot") == "open";
}

// What a card shows: the sender and folder of its summary, the text of its content.
struct CardText {
  std::string sender;
  std::string folder;
  std::string content;
  friend bool operator==(const CardText&, const CardText&) = default;
};

// The cards, when every one stands where the reader put it: the conversation's only children, each a details with
// its summary and its content (a message's HTML in a root of its own), and no other element anywhere dressed as a
// card or as a card's part. Nothing when not.
inline std::optional<std::vector<CardText>> intactCards(const ParsedDocument& document) {
  const auto top = ParsedDocument::childElements(document.body());
  if (top.size() != 1 || !ParsedDocument::hasClass(top[0], "tolvanic-conversation")) return std::nullopt;
  const auto sections = ParsedDocument::childElements(top[0]);
  for (const char* part : {"tolvanic-conversation-card", "tolvanic-conversation-sender", "tolvanic-conversation-folder",
                           "tolvanic-conversation-content"}) {
    if (document.withClass(part).size() != sections.size()) return std::nullopt;
  }
  std::vector<CardText> cards;
  for (const GumboNode* section : sections) {
    if (!ParsedDocument::hasClass(section, "tolvanic-conversation-card")) return std::nullopt;
    const auto inside = ParsedDocument::childElements(section);
    if (inside.size() != 1 || inside[0]->v.element.tag != GUMBO_TAG_DETAILS) return std::nullopt;
    const auto parts = ParsedDocument::childElements(inside[0]);
    if (parts.size() != 2 || parts[0]->v.element.tag != GUMBO_TAG_SUMMARY ||
        !ParsedDocument::hasClass(parts[1], "tolvanic-conversation-content") || !ownRootOrNone(parts[1])) {
      return std::nullopt;
    }
    CardText card;
    for (const GumboNode* span : ParsedDocument::childElements(parts[0])) {
      if (ParsedDocument::hasClass(span, "tolvanic-conversation-folder")) card.folder = ParsedDocument::text(span);
      for (const GumboNode* inner : ParsedDocument::childElements(span)) {
        if (ParsedDocument::hasClass(inner, "tolvanic-conversation-sender")) card.sender = ParsedDocument::text(inner);
      }
    }
    card.content = ParsedDocument::text(parts[1], true);
    cards.push_back(std::move(card));
  }
  return cards;
}

// The text of the plain-text block of a single-message document, when it has exactly one.
inline std::optional<std::string> plainText(const ParsedDocument& document) {
  const auto blocks = document.withClass("tolvanic-plain-text");
  if (blocks.size() != 1) return std::nullopt;
  return ParsedDocument::text(blocks[0]);
}

}  // namespace tolvanic::parse_back
