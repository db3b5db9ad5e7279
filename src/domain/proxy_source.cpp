/*
 * Compares proxy sources and converts them to and from JSON. Writing takes the outer key from the
 * variant's index and fills an inner object; reading finds the key first, then decodes the inner
 * object and assigns the source only once that has succeeded.
 */
#include "domain/proxy_source.h"

#include <array>

#include "common/text.h"

namespace tolvanic {
namespace {

// Looked up by value.index(), so the order must match the variant's alternatives: a ClashFile has
// index 1 and gives "clashFile".
constexpr std::array<std::string_view, 3> kCaseNames{"clashSubscription", "clashFile", "manual"};
}  // namespace

bool operator==(const ProxySource::ClashSubscription& a, const ProxySource::ClashSubscription& b) {
  return textEquals(a.urlString, b.urlString);
}

bool operator==(const ProxySource::ClashFile& a, const ProxySource::ClashFile& b) { return textEquals(a.path, b.path); }

std::string_view ProxySource::caseName() const { return kCaseNames[value.index()]; }

void to_json(Json& json, const ProxySource& source) {
  Json inner = Json::object();
  if (const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&source.value))
    json::put(inner, "urlString", subscription->urlString);
  else if (const auto* file = std::get_if<ProxySource::ClashFile>(&source.value))
    json::put(inner, "path", file->path);
  else
    json::put(inner, "_0", *source.manualSettings());
  json = Json::object();
  json::put(json, source.caseName(), inner);
}

void from_json(const Json& json, ProxySource& source) {
  std::optional<std::string_view> found;
  std::size_t count = 0;
  for (auto name : kCaseNames) {
    if (json::containsKey(json, name)) {
      found = name;
      ++count;
    }
  }
  // With "clashFile" and "manual" both present, count is 2 and found holds just the later one;
  // with neither, found is empty and must not be dereferenced below.
  if (count != 1)
    throw DecodingError(DecodingErrorKind::typeMismatch, {}, std::string(kProxySourceKeyCountDescription));
  const Json& inner = *json::member(json, *found);
  auto read = [&]<class T>(std::string_view innerKey, std::type_identity<T>) {
    try {
      return json::required<T>(json::requireObject(inner), innerKey);
    } catch (DecodingError& error) {
      // Puts the case name in front of the error's path; catching by reference lets the bare throw
      // pass on the changed error.
      error.prependPath(std::string(*found));
      throw;
    }
  };
  if (*found == "clashSubscription")
    source = ProxySource::clashSubscription(read("urlString", std::type_identity<std::string>{}));
  else if (*found == "clashFile")
    source = ProxySource::clashFile(read("path", std::type_identity<std::string>{}));
  else
    source = ProxySource::manual(read("_0", std::type_identity<ManualProxySettings>{}));
}

}  // namespace tolvanic
