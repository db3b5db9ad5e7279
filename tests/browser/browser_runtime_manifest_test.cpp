/*
 * Checks the JSON form of two manifests: the record of an installed runtime and the description
 * that comes with an offline one. Values are encoded and decoded in both directions, and broken
 * inputs go to expectWireFailure with the expected error kind and the path of the key at fault.
 * Dates need the most care: the record holds whole seconds in UTC, accepts other offsets when
 * reading, and keeps to the years 0001 to 9999.
 */
#include "browser/browser_runtime_manifest.h"

#include <gtest/gtest.h>

#include "browser/browser_bundled_runtime_manifest.h"
#include "wire_checks.h"

namespace tolvanic {
namespace {

const Timestamp kInstalled = Timestamp::fromUnixSeconds(1772352900);  // 2026-03-01T08:15:00Z

TEST(BrowserRuntimeManifest, FileIsPrettyWithSortedKeysAndWholeSecondDates) {
  // The struct starts with pythonVersion while the file starts with camoufoxSource, so the sorted
  // order is not just the order of the fields.
  BrowserRuntimeManifest offline{"3.11.2", "bundled:camoufox==0.5.5", kInstalled,
                                 "/d/browser/bundled-runtime/rt/runtime", "rt"};
  const std::string text = encodeRuntimeManifestFile(offline);
  // Compared as a whole, so the two-space indent, the plain slashes and the final line break
  // belong to the format.
  EXPECT_EQ(text,
            "{\n"
            "  \"camoufoxSource\": \"bundled:camoufox==0.5.5\",\n"
            "  \"installedAt\": \"2026-03-01T08:15:00Z\",\n"
            "  \"pythonVersion\": \"3.11.2\",\n"
            "  \"runtimeVersion\": \"rt\",\n"
            "  \"venvPath\": \"/d/browser/bundled-runtime/rt/runtime\"\n"
            "}\n");
  EXPECT_EQ(decodeRuntimeManifestFile(text), offline);

  BrowserRuntimeManifest network{"3.12 (uv-managed)", "camoufox[geoip]==0.5.5", kInstalled, "/d/browser/venv",
                                 std::nullopt};
  const std::string networkText = encodeRuntimeManifestFile(network);
  // An absent version is left out when writing, not written as null. Reading accepts null as well,
  // as the next test shows.
  EXPECT_EQ(networkText.find("runtimeVersion"), std::string::npos);
  EXPECT_EQ(decodeRuntimeManifestFile(networkText), network);

  // A clock value loses its fraction: equal after a round trip only to its whole second.
  BrowserRuntimeManifest fromClock = network;
  // The fraction is cut off, not rounded: 08:15:00.75 is written as 08:15:00, where rounding would
  // give 08:15:01.
  fromClock.installedAt = kInstalled.advanced(0.75);
  const std::string clockText = encodeRuntimeManifestFile(fromClock);
  EXPECT_EQ(clockText, networkText);
  // Compares texts, since the decoded manifest has lost the 0.75 seconds and no longer equals
  // fromClock.
  EXPECT_EQ(encodeRuntimeManifestFile(decodeRuntimeManifestFile(clockText)), clockText);
}

TEST(BrowserRuntimeManifest, ReadsOnlyCompleteFilesWithInternetDates) {
  const std::string base = R"("pythonVersion":"3","camoufoxSource":"s","venvPath":"v")";
  // 10:15 at +02:00 is 08:15 UTC, the same moment as kInstalled. A null version reads as absent
  // and the unknown key x is ignored.
  EXPECT_EQ(decodeRuntimeManifestFile("{" + base +
                                      R"(,"installedAt":"2026-03-01T10:15:00+02:00","runtimeVersion":null,"x":1})"),
            (BrowserRuntimeManifest{"3", "s", kInstalled, "v", std::nullopt}));
  using K = DecodingErrorKind;
  // A fraction, a missing zone and a bare date are corrupt data, while a number is a type
  // mismatch. The year limit applies to the moment in UTC, not to the digits: 0001-01-01T00:30 at
  // +01:00 is 23:30 on the last day of year 0, and 9999-12-31T23:30 at -01:00 is 00:30 in the year
  // 10000.
  const testing::WireFailure failures[] = {
      {"{" + base + R"(,"installedAt":"2026-03-01T08:15:00.5Z"})", K::dataCorrupted, "installedAt"},
      {"{" + base + R"(,"installedAt":"2026-03-01T08:15:00"})", K::dataCorrupted, "installedAt"},
      {"{" + base + R"(,"installedAt":"2026-03-01"})", K::dataCorrupted, "installedAt"},
      {"{" + base + R"(,"installedAt":794052900})", K::typeMismatch, "installedAt"},
      {"{" + base + R"(,"installedAt":"0000-06-01T00:00:00Z"})", K::dataCorrupted, "installedAt"},
      {"{" + base + R"(,"installedAt":"0001-01-01T00:30:00+01:00"})", K::dataCorrupted, "installedAt"},
      {"{" + base + R"(,"installedAt":"9999-12-31T23:30:00-01:00"})", K::dataCorrupted, "installedAt"},
      {R"({"pythonVersion":"3","camoufoxSource":"s","installedAt":"2026-03-01T08:15:00Z"})", K::keyNotFound,
       "venvPath"},
      {"{" + base + R"(,"installedAt":"2026-03-01T08:15:00Z","runtimeVersion":5})", K::typeMismatch, "runtimeVersion"},
  };
  for (const auto& failure : failures) testing::expectWireFailure<BrowserRuntimeManifest>(failure);
  // The first and the last second of the years 0001 to 9999 read and write back as they stand.
  for (const char* date : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    const auto manifest = decodeRuntimeManifestFile("{" + base + R"(,"installedAt":")" + date + R"("})");
    EXPECT_EQ(manifest.installedAt.internetDateTimeText(), date);
    EXPECT_EQ(decodeRuntimeManifestFile(encodeRuntimeManifestFile(manifest)), manifest);
  }
}

TEST(BrowserBundledRuntimeManifest, RequiresElevenKeysAndReadsNativeListsWhenPresent) {
  // Fourteen keys: eleven required ones and three that start with "native".
  const std::string full = R"({"schemaVersion":3,"runtimeVersion":"r","pythonVersion":"p","camoufoxVersion":"c",)"
                           R"("browserVersion":"b","browserSHA256Prefix":"x","pythonRelativePath":"py",)"
                           R"("camoufoxCacheRelativePath":"cache","browserExecutableRelativePath":"cache/b",)"
                           R"("archiveRelativePath":"a.tgz","archiveSHA256":"00","nativeFiles":[],)"
                           R"("nativeFingerprintRelativePath":"Helpers/TolvanicBrowser_x",)"
                           R"("nativeBundles":[{"bundleRelativePath":"B","runtimeRelativePath":"R"}]})";
  auto manifest = decodeJson<BrowserBundledRuntimeManifest>(full);
  EXPECT_EQ(manifest.schemaVersion, 3);
  // An empty list stays a list that is present; it is not turned into an absent one.
  EXPECT_EQ(manifest.nativeFiles, std::vector<BrowserBundledNativeFile>{});
  EXPECT_EQ(manifest.nativeBundles, (std::vector<BrowserBundledNativeFile>{{"B", "R"}}));
  EXPECT_EQ(decodeJson<BrowserBundledRuntimeManifest>(encodeJson(manifest)), manifest);

  Json object = parseJson(full);
  for (const auto& item : object.items()) {
    // Each round removes one key from a fresh copy, so a failure points to that key alone, and the
    // object being iterated is never changed.
    Json without = object;
    without.erase(item.key());
    // The name prefix decides what may be missing. An optional key with another kind of name would
    // need its own condition here.
    const bool optional = item.key().starts_with("native");
    if (optional) {
      EXPECT_NO_THROW(decodeJsonValue<BrowserBundledRuntimeManifest>(without)) << item.key();
    } else {
      EXPECT_THROW(decodeJsonValue<BrowserBundledRuntimeManifest>(without), DecodingError) << item.key();
    }
  }
  using K = DecodingErrorKind;
  Json stringSchema = object;
  // A number in quotes is refused, not converted.
  stringSchema["schemaVersion"] = "3";
  testing::expectWireFailure<BrowserBundledRuntimeManifest>({stringSchema.dump(), K::typeMismatch, "schemaVersion"});
  Json halfEntry = object;
  // The error path must lead into the list: key, then position, then the missing field.
  halfEntry["nativeBundles"] = Json::parse(R"([{"bundleRelativePath":"B"}])");
  testing::expectWireFailure<BrowserBundledRuntimeManifest>(
      {halfEntry.dump(), K::keyNotFound, "nativeBundles.Index 0.runtimeRelativePath"});
}

}  // namespace
}  // namespace tolvanic
