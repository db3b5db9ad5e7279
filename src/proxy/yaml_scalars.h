#pragma once

#include <string>
#include <string_view>

namespace tolvanic {

// True unless a plain (unquoted, untagged) YAML scalar with this text resolves to null, a Boolean, an integer or a
// float under the YAML 1.2 core schema. Linear in the length of the text, whatever it holds.
bool plainYamlScalarIsText(std::string_view value);

// A YAML double-quoted scalar that reads back as exactly this text: quote and backslash escaped; line breaks,
// tabs, control characters and everything else a YAML reader refuses or folds written as escapes. Invalid UTF-8
// sequences are written as U+FFFD, since a YAML stream must be UTF-8.
std::string yamlDoubleQuoted(std::string_view value);

}  // namespace tolvanic
