// The located-engine path from an install: the application installed into a temporary prefix as `make install`
// does, the fake engine put where a user puts the real one, and a Clash node's latency measured by the composed
// application through the engine it finds from the installed program's place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bounded_shutdown.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "proxy/mihomo_locator.h"
#include "store/in_memory_credential_store.h"
#include "support/ports.h"
#include "support/run_coroutine.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

// `cmake --install` of the application component, with the desktop folders of a temporary user.
void installInto(const fs::path& prefix, const fs::path& user) {
  fs::create_directories(user / "home");
  const std::string command =
      "env HOME='" + (user / "home").string() + "' XDG_DATA_HOME='" + (prefix / "share").string() +
      "' XDG_CONFIG_HOME='" + (user / "config").string() + "' XDG_DATA_DIRS='" + (prefix / "share").string() +
      "' XDG_CURRENT_DESKTOP= '" + TOLVANIC_CMAKE_COMMAND + "' --install '" + TOLVANIC_BUILD_DIR + "' --prefix '" +
      prefix.string() + "' --component application > '" + (user / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "install failed, see " << (user / "install.log");
}

TEST(InstalledEngine, AClashNodeIsMeasuredThroughTheEnginePlacedWhereTheUserPutsIt) {
  TempDir temp;
  const fs::path prefix = temp.path() / "prefix";
  installInto(prefix, temp.path() / "user");
  const fs::path program = prefix / "bin" / "tolvanic";
  ASSERT_TRUE(fs::exists(program));
  const fs::path placed = prefix / "libexec" / "tolvanic" / "mihomo";
  const auto searchPaths = MihomoLocator::defaultSearchPaths(std::nullopt, program.string());
  ASSERT_EQ(searchPaths, (std::vector<std::string>{placed.string(), (prefix / "bin" / "mihomo").string()}));

  const fs::path data = temp.path() / "Tolvanic";
  fs::create_directories(data / composition::proxyProfilesFolder);
  const auto nodes = data / composition::proxyProfilesFolder / "nodes.yaml";
  std::ofstream(nodes) << "proxies:\n  - {name: 'HK 01', type: ss}\n";
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "nodes";
  profile.source = ProxySource::clashFile(nodes.string());
  profile.availableNodes = {{"HK 01", "ss"}};

  EventLoopThread loop;
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  options.loopbackBasePort = randomAccountBasePort();
  const auto resources = prefix / "share" / "tolvanic" / "Resources";
  auto env = makeLiveEnvironment({data, "Tolvanic", searchPaths, resources, program.parent_path()}, options);

  // Not placed yet: the user reads what to install and every place it may go.
  try {
    loop.run([&] { return env.coordinator->measureNodeLatency(profile, "HK 01"); });
    ADD_FAILURE() << "measured without an engine";
  } catch (const MihomoLocatorError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("mihomo"), std::string::npos) << text;
    for (const auto& path : searchPaths) EXPECT_NE(text.find(path), std::string::npos) << text;
  }

  fs::create_directories(placed.parent_path());
  fs::copy_file(FAKE_PROXY_ENGINE_PATH, placed);
  fs::permissions(placed, fs::perms::owner_all);
  const auto measured = loop.run([&] { return env.coordinator->measureNodeLatency(profile, "HK 01"); });
  EXPECT_EQ(measured.nodeName, "HK 01");
  for (const auto& [target, latency] : measured.latencyMs) EXPECT_EQ(latency, 42) << "the engine did not answer";
  EXPECT_EQ(stopEnvironment(env), ShutdownOutcome::finished);
}

}  // namespace
}  // namespace tolvanic
