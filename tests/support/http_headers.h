#pragma once

#include <cctype>
#include <istream>
#include <map>
#include <string>

namespace tolvanic {

// Reads HTTP/1.1 header lines up to the blank line; names lower-cased, leading white space of values dropped.
inline std::map<std::string, std::string> readHttpHeaders(std::istream& stream) {
  std::map<std::string, std::string> headers;
  std::string line;
  while (std::getline(stream, line) && line != "\r" && !line.empty()) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    headers[name] = value;
  }
  return headers;
}

}  // namespace tolvanic
