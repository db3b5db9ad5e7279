// Clash files and subscription bodies, then the engine configuration rendered from what they hold, read back
// the way the engine reads it: every node name, URL, path and secret must come back exactly.
#include "common/text.h"
#include "fuzz_check.h"
#include "proxy/clash_file_import.h"
#include "proxy/mihomo_config_renderer.h"

#include <yaml-cpp/yaml.h>

namespace tolvanic {
namespace {

ProxyProfile profileFrom(ProxySource source) {
  ProxyProfile profile;
  profile.id = *Uuid::parse("6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B");
  profile.name = "fuzz";
  profile.source = std::move(source);
  return profile;
}

std::string readBack(const YAML::Node& node) {
  fuzz::check(node.IsScalar(), "a rendered value reads back as a scalar");
  return node.as<std::string>();
}

void checkRendering(const std::string& node, const std::string& text) {
  const MihomoConfigRenderer renderer;
  const auto documents = YAML::LoadAll(
      renderer.renderSessionConfig(profileFrom(ProxySource::clashSubscription(text)), 7890, node, 9090, "s"));
  fuzz::check(documents.size() == 1, "the configuration is one document");
  const YAML::Node& session = documents.front();
  fuzz::check(readBack(session["proxy-providers"]["IMPORTED"]["url"]) == text, "the URL reads back");
  fuzz::check(readBack(session["proxy-groups"][0]["filter"]) == "^" + MihomoConfigRenderer::escapedPattern(node) + "$",
              "the node filter reads back");

  const YAML::Node probe =
      YAML::Load(renderer.renderProbeConfig(profileFrom(ProxySource::clashFile(text)), 7890, 9090, text));
  fuzz::check(readBack(probe["secret"]) == text, "the secret reads back");
  fuzz::check(readBack(probe["proxy-providers"]["IMPORTED"]["path"]) == text, "the path reads back");
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  // Subscriptions are read leniently, files only when they are UTF-8; both reach the parser as UTF-8.
  const std::string text = replacingInvalidUtf8(fuzz::bytes(data, size));
  std::vector<ImportedProxyNode> nodes;
  try {
    nodes = ClashProfileParser{}.parse(text);
  } catch (const YAML::Exception&) {
  }
  for (const auto& node : nodes) {
    if (!node.name.empty()) checkRendering(node.name, text);
  }
  if (nodes.empty()) checkRendering(text.empty() ? "x" : text, text);
  return 0;
}
