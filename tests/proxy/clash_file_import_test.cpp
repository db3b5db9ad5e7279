/*
 * Checks the ways a proxy configuration becomes a list of node names and types: parsed from text,
 * imported from a picked file, or downloaded from a subscription address. The parser tests settle
 * which entries count, and the import and download tests then compare whole node lists against
 * those rules. Import tests work in a temporary folder and also check that a refused file leaves
 * nothing behind. Download tests talk to a local HTTP server, with the network running on an event
 * loop of its own.
 */
#include "proxy/clash_file_import.h"
#include "proxy/subscription_url.h"

#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <filesystem>
#include <future>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::EventLoopThread;
using testing::readText;
using testing::RecordingHttpServer;
using testing::writeText;

// Keeps the permission bits only. A failed stat leaves the zeroed struct as it is, so a missing
// path gives mode 0 and matches neither 0600 nor 0700.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Keeps the given order and any duplicates, so comparing with the result checks both.
std::vector<ImportedProxyNode> nodes(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<ImportedProxyNode> result;
  for (const auto& [name, type] : list) result.push_back({name, type});
  return result;
}

struct ParseRow {
  const char* label;
  const char* yaml;
  std::vector<ImportedProxyNode> expected;
};

// The rows show two grades of tolerance. A mapping without a text name or type is dropped alone,
// as B is between A and C, while a plain string among the entries or a number as a root key
// empties the whole result. What counts as text follows the way the scalar is written: bare 123 is
// a number and is skipped, '123' and !!str 42 are text, and so is a bare yes.
TEST(ClashProfileParserTest, ReadsNameAndTypeOfEveryUsableProxyEntry) {
  const ParseRow rows[] = {
      {"valid, other keys ignored",
       "port: 7890\nproxies:\n  - {name: HK 01, type: ss, server: a.example}\n  - name: JP\n    type: vmess\nrules: []\n",
       nodes({{"HK 01", "ss"}, {"JP", "vmess"}})},
      {"entry without type skipped", "proxies:\n  - {name: A, type: ss}\n  - {name: B}\n  - {name: C, type: trojan}\n",
       nodes({{"A", "ss"}, {"C", "trojan"}})},
      {"duplicates stay, values untrimmed", "proxies:\n  - {name: ' A ', type: ss}\n  - {name: ' A ', type: ss}\n",
       nodes({{" A ", "ss"}, {" A ", "ss"}})},
      {"missing proxies", "proxy-groups: []\n", {}},
      {"proxies not a list", "proxies: {name: A, type: ss}\n", {}},
      {"a plain string in the list empties it", "proxies:\n  - {name: A, type: ss}\n  - just-text\n", {}},
      {"root not a mapping", "- proxies\n", {}},
      {"root with a number key", "1: x\nproxies:\n  - {name: A, type: ss}\n", {}},
      {"empty document", "", {}},
      {"bare number name skipped, quoted taken", "proxies:\n  - {name: 123, type: ss}\n  - {name: '123', type: ss}\n",
       nodes({{"123", "ss"}})},
      {"bool, null, float and hex skipped",
       "proxies:\n  - {name: true, type: ss}\n  - {name: null, type: ss}\n"
       "  - {name: 1.5e3, type: ss}\n  - {name: 0x1F, type: ss}\n  - {name: ~, type: ss}\n"
       "  - {name: yes, type: ss}\n  - {name: \"true\", type: ss}\n",
       nodes({{"yes", "ss"}, {"true", "ss"}})},
      {"explicit string tag is text", "proxies:\n  - {name: !!str 42, type: ss}\n", nodes({{"42", "ss"}})},
      {"non-text type skipped", "proxies:\n  - {name: A, type: 5}\n  - {name: B, type: [ss]}\n", {}},
      {"next-line and no-break-space escapes are UTF-8", "proxies:\n  - {name: \"JP\\N2\\_\\x85\", type: ss}\n",
       nodes({{"JP\u00852\u00A0\u0085", "ss"}})},
  };
  for (const auto& row : rows) EXPECT_EQ(ClashProfileParser{}.parse(row.yaml), row.expected) << row.label;
}

// Files and subscription bodies may hold up to 16 MiB; none of these may take the process down.
TEST(ClashProfileParserTest, HostileScalarsAndNestingAreReadOrRefused) {
  // This makes 1,048,576 digits, far beyond any built-in number type. One letter at the end turns
  // the same run into text, so a scalar cannot be classed by its beginning.
  const std::string digits(1024 * 1024, '9');
  const struct {
    const char* label;
    std::string yaml;
    std::vector<ImportedProxyNode> expected;
  } rows[] = {
      {"names and types of a million digits are numbers",
       "proxies:\n  - {name: " + digits + ", type: ss}\n  - {name: A, type: -" + digits + ".5e" + digits + "}\n",
       {}},
      {"a million digits then a letter is text",
       "proxies:\n  - {name: " + digits + "x, type: ss}\n",
       {{digits + "x", "ss"}}},
  };
  for (const auto& row : rows) EXPECT_EQ(ClashProfileParser{}.parse(row.yaml), row.expected) << row.label;

  // Nothing is ever closed, and at 100000 levels a parser that recursed without a bound would run
  // out of stack. The exception has to come before that.
  for (const char* open : {"[", "{a: ", "- "}) {
    std::string deep = "proxies: ";
    for (int i = 0; i < 100000; ++i) deep += open;
    EXPECT_THROW(ClashProfileParser{}.parse(deep), YAML::Exception) << open;
  }
}

// The lines are indented to stand below a key such as "proxies:"; a count of 2 gives N0 and N1.
std::string proxyEntries(std::size_t count) {
  std::string yaml;
  for (std::size_t i = 0; i < count; ++i) yaml += "  - {name: N" + std::to_string(i) + ", type: ss}\n";
  return yaml;
}

// A profile holds at most kMaxProxyNodesPerProfile nodes; a longer "proxies" list is refused whole, however it is
// written, while long lists elsewhere in the file are none of the cap's business.
TEST(ClashProfileParserTest, ProxyListsBeyondTheNodeCapAreRefused) {
  const auto atCap = proxyEntries(kMaxProxyNodesPerProfile);
  const auto overCap = proxyEntries(kMaxProxyNodesPerProfile + 1);
  std::string groupNames;
  // The loop includes the cap itself, so the list has one name too many.
  for (std::size_t i = 0; i <= kMaxProxyNodesPerProfile; ++i) groupNames += "N" + std::to_string(i) + ", ";
  // The flow list holds plain strings, which would otherwise give an empty result, so that row
  // also shows that the cap is checked before the entries are. In the alias row the entries stand
  // under "pool", and the count must follow the alias to them. The last row puts equally long
  // lists under other keys, where they must not count.
  const struct {
    const char* label;
    std::string yaml;
    bool refused;
  } rows[] = {
      {"exactly the cap", "proxies:\n" + atCap, false},
      {"one over the cap", "proxies:\n" + overCap, true},
      {"over the cap as a flow list", "proxies: [" + groupNames + "]\n", true},
      {"over the cap through an alias", "pool: &all\n" + overCap + "proxies: *all\n", true},
      {"a long group list beside few proxies",
       "proxies:\n  - {name: A, type: ss}\nproxy-groups:\n  - {name: G, type: url-test, proxies: [" + groupNames +
           "]}\nrules:\n" + overCap,
       false},
  };
  for (const auto& row : rows) {
    if (row.refused) {
      EXPECT_THROW(ClashProfileParser{}.parse(row.yaml), ProxyNodeLimitError) << row.label;
    } else {
      EXPECT_NO_THROW(ClashProfileParser{}.parse(row.yaml)) << row.label;
    }
  }
  // The size shows that a list exactly at the cap is read in full, not merely accepted.
  EXPECT_EQ(ClashProfileParser{}.parse("proxies:\n" + atCap).size(), kMaxProxyNodesPerProfile);
}

TEST(ClashProfileParserTest, SyntaxErrorIsThrown) {
  // Broken YAML throws, whereas well-formed YAML of the wrong shape gives an empty list in the
  // table above.
  EXPECT_THROW(ClashProfileParser{}.parse("proxies: [unclosed\n"), YAML::Exception);
}

// Each test gets a fresh temporary folder, with source files under "picked" and imports under
// "data/proxy-profiles". The fixture does not create the import folder, so its existence after a
// call tells whether the importer went as far as making it.
class ClashFileImporterTest : public ::testing::Test {
 protected:
  fs::path pick(const std::string& name, const std::string& bytes) {
    auto path = temp.path() / "picked" / name;
    fs::create_directories(path.parent_path());
    writeText(path, bytes);
    return path;
  }
  // A folder not made yet counts as zero, since a directory_iterator on it would throw. Every kind
  // of entry is counted, so a temporary file left by an import would show up too.
  std::size_t importedEntries() {
    if (!fs::exists(directory)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
  }

  // The order of these members matters: directory is built from temp and importer from directory.
  // They are destroyed in reverse, so the importer is gone before the temporary folder.
  TempDir temp;
  fs::path directory = temp.path() / "data" / "proxy-profiles";
  LiveClashFileImporter importer{directory};
  const std::string twoNodes = "proxies:\n  - {name: HK, type: ss}\n  - {name: JP, type: vmess}\n";
};

TEST_F(ClashFileImporterTest, StoresAnExactPrivateCopyNamedAfterTheProfile) {
  const auto id = Uuid::random();
  // Both rounds use one id, and the stored name comes from the id alone, so the second import
  // lands on the first one's path. The picked names show that the extension is matched in any case
  // and stored as ".yaml" even when it was ".YML".
  for (const char* name : {"Profile.YML", "profile.Yaml"}) {
    auto imported = importer.importFile(pick(name, twoNodes), id);
    EXPECT_EQ(imported.nodes, nodes({{"HK", "ss"}, {"JP", "vmess"}}));
    EXPECT_EQ(imported.path, (directory / (id.text() + ".yaml")).string());
    EXPECT_EQ(readText(imported.path), twoNodes);
    EXPECT_EQ(modeOf(imported.path), 0600u);
    EXPECT_EQ(modeOf(directory), 0700u);
    // The returned path can be passed straight back to loadNodes, which reads the same list from
    // the copy.
    EXPECT_EQ(importer.loadNodes(imported.path), imported.nodes);
  }
  EXPECT_EQ(importedEntries(), 1u);  // the second import replaced the first copy whole
}

TEST_F(ClashFileImporterTest, RefusesBadFilesBeforeCreatingAnything) {
  struct Row {
    const char* name;
    std::string bytes;
    ClashFileImportError::Kind kind;
  };
  // In the latin1 row the byte E9 stands alone and is not valid UTF-8; a file is refused for it,
  // whereas a downloaded body is repaired. The mixed row does hold a usable entry, but its plain
  // string empties the list, so it counts as having no nodes.
  const Row rows[] = {
      {"profile.txt", twoNodes, ClashFileImportError::Kind::unsupportedFileType},
      {"profile", twoNodes, ClashFileImportError::Kind::unsupportedFileType},
      {"latin1.yaml", "proxies:\n  - {name: \"caf\xe9\", type: ss}\n", ClashFileImportError::Kind::invalidTextEncoding},
      {"empty.yaml", "proxies: []\n", ClashFileImportError::Kind::noProxyNodes},
      {"mixed.yaml", "proxies:\n  - {name: A, type: ss}\n  - plain\n", ClashFileImportError::Kind::noProxyNodes},
  };
  for (const auto& row : rows) {
    try {
      importer.importFile(pick(row.name, row.bytes), Uuid::random());
      // Reached only when the import returned normally. The failure is not fatal, so the other
      // rows still run.
      ADD_FAILURE() << row.name << " was imported";
    } catch (const ClashFileImportError& error) {
      EXPECT_EQ(error.kind(), row.kind) << row.name;
    }
  }
  // One check after the loop covers all rows, because nothing in the loop would remove a folder
  // that one of them had created.
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_STREQ(ClashFileImportError(ClashFileImportError::Kind::unsupportedFileType).what(),
               "Choose a YAML configuration file with a .yml or .yaml extension.");
  // The extension is checked before the file is read: a missing .txt file is still an unsupported type.
  EXPECT_THROW(importer.importFile(temp.path() / "missing.txt", Uuid::random()), ClashFileImportError);
  // With an accepted extension the missing file gets as far as being opened, and the error is the
  // file system's own.
  EXPECT_THROW(importer.importFile(temp.path() / "missing.yaml", Uuid::random()), fs::filesystem_error);
}

// A pipe named like a configuration would block a plain open until something writes to it; a folder or an endless
// file would be read for ever. Each is refused at once, before anything is created.
TEST_F(ClashFileImporterTest, RefusesWhatIsNotARegularFileAndWhatIsTooLarge) {
  // The folder is made by hand because pick has not run yet and mkfifo does not create parents.
  fs::create_directories(temp.path() / "picked");
  const auto fifo = temp.path() / "picked" / "pipe.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = temp.path() / "picked" / "folder.yaml";
  fs::create_directories(folder);
  const auto linkToFifo = temp.path() / "picked" / "link.yaml";
  // Opening the link would lead to the same pipe and block in the same way, so it needs the same
  // refusal.
  fs::create_symlink(fifo, linkToFifo);
  // The filler follows "# " and is therefore a YAML comment: both files parse to the same two
  // nodes, and size alone decides. This one ends one byte over the cap, the later one exactly on
  // it.
  std::string large = twoNodes + "# ";
  large.resize(kMaxClashConfigurationBytes + 1, 'x');
  const auto tooLarge = pick("large.yaml", large);
  std::string largest = twoNodes + "# ";
  largest.resize(kMaxClashConfigurationBytes, 'x');
  const auto atTheCap = pick("largest.yaml", largest);

  const struct {
    fs::path file;
    ClashFileImportError::Kind kind;
  } rows[] = {{fifo, ClashFileImportError::Kind::notARegularFile},
              {folder, ClashFileImportError::Kind::notARegularFile},
              {linkToFifo, ClashFileImportError::Kind::notARegularFile},
              {tooLarge, ClashFileImportError::Kind::fileTooLarge}};
  for (const auto& row : rows) {
    try {
      importer.importFile(row.file, Uuid::random());
      ADD_FAILURE() << row.file << " was imported";
    } catch (const ClashFileImportError& error) {
      EXPECT_EQ(error.kind(), row.kind) << row.file;
    }
    // Loading must refuse the same files for the same reasons as importing, since it opens a path
    // too and could block just as well.
    try {
      importer.loadNodes(row.file);
      ADD_FAILURE() << row.file << " was read";
    } catch (const ClashFileImportError& error) {
      EXPECT_EQ(error.kind(), row.kind) << row.file;
    }
  }
  // This has to come before the next import, which succeeds and creates the folder.
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_EQ(importer.importFile(atTheCap, Uuid::random()).nodes, nodes({{"HK", "ss"}, {"JP", "vmess"}}));
}

TEST_F(ClashFileImporterTest, RemovalNeverLeavesTheImportFolder) {
  auto imported = importer.importFile(pick("p.yaml", twoNodes), Uuid::random());
  auto outside = pick("victim.yaml", twoNodes);
  fs::create_directories(directory / "sub");
  auto nested = directory / "sub" / "nested.yaml";
  writeText(nested, twoNodes);

  importer.removeImportedFile(outside);
  // Two steps up from data/proxy-profiles is the temporary folder, so this names victim.yaml again
  // by a path that begins with the import folder. A comparison of prefixes alone would let it
  // through.
  importer.removeImportedFile(directory / ".." / ".." / "picked" / "victim.yaml");
  // Being somewhere below the folder is not enough: only its direct entries may be removed, and a
  // file in a subfolder stays.
  importer.removeImportedFile(nested);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(nested));

  // A link inside the folder is removed itself; its target stays.
  fs::create_symlink(outside, directory / "link.yaml");
  importer.removeImportedFile(directory / "link.yaml");
  // symlink_status looks at the link itself, so a link left dangling would still be noticed; a
  // plain exists would follow it and report false.
  EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "link.yaml")));
  EXPECT_TRUE(fs::exists(outside));

  // Here "sub/.." cancels out and leaves a direct entry of the folder, so the file is removed. The
  // path is judged by where it leads, not by how it is spelled.
  importer.removeImportedFile(directory / "sub" / ".." / fs::path(imported.path).filename());
  EXPECT_FALSE(fs::exists(imported.path));
  EXPECT_NO_THROW(importer.removeImportedFile(imported.path));  // twice is fine
}

// An address is requested as text up to its first NUL; a control byte anywhere must refuse the whole address rather
// than have a shorter one fetched (with the token of another).
TEST(SubscriptionAddress, FormsAURLOnlyWithoutControlBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes from the NUL onwards. As a plain literal the first such row would
  // shrink to an ordinary address ending in "/s" and no longer test a control byte.
  const struct {
    std::string text;
    bool forms;
  } rows[] = {{"https://sub.example.org/s?token=t", true},
              {"http://127.0.0.1:8080/sub", true},
              {"https://sub.example.org/s?token=t%00x", true},  // written escaped, it is the server's to read
              {"https://sub.example.org/s\0?token=t"s, false},
              {"https://sub.example.org/s?token=t\0"s, false},
              {"https://sub.example.org/s\r\nX-Injected: 1"s, false},
              {"https://sub.example.org/s\t"s, false},
              {"https://sub.example.org/s\x7f"s, false},
              {"https://sub.example.org/s\x1b[2J"s, false},
              {"not a url", false},
              {"", false}};
  for (const auto& row : rows) EXPECT_EQ(formsSubscriptionURL(row.text), row.forms) << row.text;
}

// The helper uses one event loop for both the network and the parsing. The test that must tell the
// two apart builds its own downloader.
class SubscriptionDownloadTest : public ::testing::Test {
 protected:
  std::vector<ImportedProxyNode> download(RecordingHttpServer& server,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    URLSessionHTTPFetcher::Settings settings;
    settings.timeout = timeout;
    // Small enough for a test body to exceed it cheaply, yet well above the short profiles used
    // elsewhere.
    settings.maxResponseBytes = 4096;
    auto fetcher = std::make_shared<URLSessionHTTPFetcher>(std::make_shared<HttpClient>(loop.executor()), settings);
    LiveSubscriptionDownloader downloader(fetcher, loop.executor());
    // run returns the finished list, so the local downloader outlives the coroutine that uses it.
    return loop.run(downloader.downloadNodes("http://127.0.0.1:" + std::to_string(server.port()) + "/sub?token=t"));
  }
  EventLoopThread loop;
};

TEST_F(SubscriptionDownloadTest, ReadsNodesAndRepairsBadUtf8) {
  RecordingHttpServer server({200, "proxies:\n  - {name: \"caf\xe9\", type: ss}\n  - {name: B, type: vmess}\n"});
  // The lone byte E9 comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD,
  // and the entry is kept.
  EXPECT_EQ(download(server), nodes({{"caf\xef\xbf\xbd", "ss"}, {"B", "vmess"}}));
  // Exactly one request must have been made, and the assertion also guards the index on the next
  // line.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].requestLine, "GET /sub?token=t HTTP/1.1");

  // A successful answer without a proxy list is an empty result, not an error.
  RecordingHttpServer empty({200, "rules: []\n"});
  EXPECT_TRUE(download(empty).empty());
}

// The caller may be the GUI thread: the body is read on the parsing executor, here driven by the test itself, and
// the caller gets its nodes only once that executor has run the read.
TEST_F(SubscriptionDownloadTest, ReadsTheBodyOnTheParsingExecutor) {
  RecordingHttpServer server({200, "proxies:\n  - {name: HK, type: ss}\n"});
  asio::io_context parsing;
  // Until the download hands over its read this context has no work, and without the guard
  // run_one_for would return 0 at once instead of waiting.
  auto work = asio::make_work_guard(parsing);
  auto fetcher = std::make_shared<URLSessionHTTPFetcher>(std::make_shared<HttpClient>(loop.executor()));
  auto downloader = std::make_shared<LiveSubscriptionDownloader>(fetcher, parsing.get_executor());
  const auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/sub";
  // loop.run blocks until the download is complete, so it goes to another thread and leaves this
  // one free to drive the parsing context.
  auto result = std::async(std::launch::async, [&] { return loop.run(downloader->downloadNodes(url)); });
  // Without a hand-off the read never reaches this executor and the wait ends empty.
  ASSERT_EQ(parsing.run_one_for(std::chrono::seconds(60)), 1u);
  // Nothing drives the parsing context any more, so the download must be able to finish after that
  // single handler.
  EXPECT_EQ(result.get(), nodes({{"HK", "ss"}}));
}

TEST_F(SubscriptionDownloadTest, ErrorStatusIsAnErrorNeverAnEmptyList) {
  // The body is valid and would parse to an empty list, so only the status can reveal the failure.
  RecordingHttpServer server({404, "proxies: []\n"});
  try {
    download(server);
    FAIL() << "a 404 gave a node list";
  } catch (const SubscriptionHttpStatusError& error) {
    EXPECT_EQ(error.status(), 404);
  }
}

TEST_F(SubscriptionDownloadTest, StallAndOversizeEndWithTransportErrors) {
  // The client's limit of 300 ms lies far below the server's 1500 ms, so the time-out comes first
  // even on a slow machine.
  RecordingHttpServer stalled({200, "proxies: []\n", std::chrono::milliseconds(1500)});
  try {
    download(stalled, std::chrono::milliseconds(300));
    FAIL() << "a stalled download returned";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.kind(), HttpTransportError::Kind::timedOut);
  }
  // The filler alone is twice the 4096-byte limit. As a YAML comment it would parse without
  // trouble, even cut short, so an error can come only from the size check.
  RecordingHttpServer huge({200, "proxies: []\n# " + std::string(8192, 'x') + "\n"});
  try {
    download(huge);
    FAIL() << "an oversized body was read";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.kind(), HttpTransportError::Kind::responseTooLarge);
  }
}

}  // namespace
}  // namespace tolvanic
