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

// The text of a scalar as yaml-cpp hands it over, made UTF-8: yaml-cpp writes the escapes "\\N" (U+0085) and
// "\\_" (U+00A0) as single Latin-1 bytes, so every byte that is not part of a UTF-8 sequence is read as Latin-1.
std::string yamlCppScalarText(std::string_view scalar);

}  // namespace tolvanic
