/*
 * Checks how manifest text is read into a LauncherManifest, written back in one compact form,
 * matched against that form, and judged as a relative path. Most tests parse a text with
 * parse_manifest_json and compare what serialize_launcher_manifest writes. Differences in layout,
 * key order, escapes, absent optionals and defaults must all vanish in that output. Error tests
 * compare the exact message and the line and column where reading stopped.
 */
#include "velmora/manifest/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::manifest {
namespace {

constexpr const char* VEHICLE =
    R"({"id":15000,"model":"vm_sultan","txd":"vm_sultan","handling_id":"VMSULTAN","dff_path":"models/vm_sultan.dff",)"
    R"("dff_sha256":"aa","txd_path":"models/vm_sultan.txd","txd_sha256":"bb","handling_line":"VMSULTAN 1400.0",)"
    R"("ide_line":"15000, vm_sultan, vm_sultan, car, SULTAN, SULTAN, null, richfamily, 10, 0, 0, -1, 0.7, 0.7, 0"})";

// A small valid manifest with extra members; "files" is an empty list unless the members give it.
std::string manifest_with(std::string_view members) {
  // Any occurrence of the quoted key counts. Members that bring their own "files" therefore get no
  // second list, which would be refused as a duplicate.
  const bool has_files = members.find("\"files\"") != std::string_view::npos;
  // With no members the text is 77 bytes ending in ,"files":[]}, so added members start at column
  // 77. The error columns below count from that.
  return std::string(R"({"game":"gta_sa","version":"1.2.0","min_launcher_version":"1.0.0")") +
         (has_files ? "" : R"(,"files":[])") + std::string(members) + "}";
}

// Flags a failed parse in the calling test and returns an empty string, so a failure shows both as
// an error and as a mismatch.
std::string compact(std::string_view text) {
  auto parsed = parse_manifest_json(text);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  if (!parsed.ok()) return {};
  auto out = serialize_launcher_manifest(*parsed);
  return out.ok() ? *out : std::string();
}

// Absent optionals, explicit nulls, unknown members, any key order and white space, and the
// ten-value array form must all serialize to the same bytes. Empty optionals are left out, while
// the three lists are written even when empty.
TEST(ManifestReading, DefaultsAndAbsentValuesGiveTheSameCompactForm) {
  const std::string expected =
      R"({"game":"gta_sa","version":"1.2.0","min_launcher_version":"1.0.0","files":[],"vehicles":[],"protected":[]})";
  EXPECT_EQ(compact(manifest_with("")), expected);
  EXPECT_EQ(compact(manifest_with(R"(,"bundle_url":null,"bundle_size":null,"signature":null)")), expected);
  EXPECT_EQ(compact(R"(  {"files" : [ ], "protected":[],"unknown":{"a":[1,{"b":null}]},
      "min_launcher_version":"1.0.0","vehicles":[],"version":"1.2.0","game":"gta_sa"}
  )"),
            expected);
  // The array form: ten values, null for absent optionals.
  EXPECT_EQ(compact(R"(["gta_sa","1.2.0","1.0.0",null,null,null,[],[],[],null])"), expected);
}

TEST(ManifestReading, FilesKindsAndVehiclesInCompactForm) {
  const std::string text =
      manifest_with(R"(,"files":[{"path":"data\\gta.dat","size":0,"sha256":"AB","kind":"res","note":[]},)"
                    R"(["a/b.txt",null,null,{"check":null}],{"kind":"delete","path":"old.asi"}],)"
                    R"("bundle_size":1073741824,"vehicles":[)" +
                    std::string(VEHICLE) + R"(],"protected":["cleo/"])");
  // The unknown "note" member is dropped and absent size and sha256 are left out. The array-form
  // entry and the object kind become plain objects with string kinds. The vehicle gains
  // "type":"car", bundle_size moves before "files", and sha256 keeps its letter case.
  EXPECT_EQ(
      compact(text),
      R"({"game":"gta_sa","version":"1.2.0","min_launcher_version":"1.0.0","bundle_size":1073741824,)"
      R"("files":[{"path":"data\\gta.dat","size":0,"sha256":"AB","kind":"res"},{"path":"a/b.txt","kind":"check"},)"
      R"({"path":"old.asi","kind":"delete"}],"vehicles":[{"id":15000,"model":"vm_sultan","txd":"vm_sultan",)"
      R"("type":"car","handling_id":"VMSULTAN","dff_path":"models/vm_sultan.dff","dff_sha256":"aa",)"
      R"("txd_path":"models/vm_sultan.txd","txd_sha256":"bb","handling_line":"VMSULTAN 1400.0",)"
      R"("ide_line":"15000, vm_sultan, vm_sultan, car, SULTAN, SULTAN, null, richfamily, 10, 0, 0, -1, 0.7, 0.7, 0"}],)"
      R"("protected":["cleo/"]})");
}

TEST(ManifestReading, StringsAreWrittenWithTheSignedEscapes) {
  const std::string text = manifest_with(R"(,"bundle_url":"q\"b\\t\tc\u0001s\/\u00e9\u007f")");
  EXPECT_EQ(compact(text),
            "{\"game\":\"gta_sa\",\"version\":\"1.2.0\",\"min_launcher_version\":\"1.0.0\","
            "\"bundle_url\":\"q\\\"b\\\\t\\tc\\u0001s/"
            "\xc3\xa9\x7f\",\"files\":[],\"vehicles\":[],\"protected\":[]}");
}

// The compact form is found in a text only when the text is exactly that, byte for byte.
TEST(ManifestReading, CompactFormIsFoundOnlyWhereItIsExact) {
  const std::string text = manifest_with(
      R"(,"bundle_size":7,"files":[{"path":"a \"\u00e9\".dat","size":3,"sha256":"ab","kind":"check"},)"
      R"({"path":"b","kind":{"delete":null}}],"protected":["cleo/"])");
  const auto manifest = parse_manifest_json(text);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  const std::string compact = *serialize_launcher_manifest(*manifest);
  EXPECT_TRUE(is_compact_form(compact, *manifest));
  EXPECT_FALSE(is_compact_form(text, *manifest));  // "\u00e9" and the kind as an object
  // Each variant changes one byte-level detail of the reference: its length, surrounding space, a
  // space after a colon or comma, hex case, or an added member. None may match.
  const std::string others[] = {
      "",
      compact.substr(0, compact.size() - 1),
      compact + " ",
      " " + compact,
      compact.substr(0, compact.find("\"files\"")) +
          "\"files\": " + compact.substr(compact.find("\"files\"") + 8),
      compact.substr(0, compact.find("},{")) + "}, {" + compact.substr(compact.find("},{") + 3),
      compact.substr(0, compact.find("\"ab\"")) + "\"AB\"" + compact.substr(compact.find("\"ab\"") + 4),
      compact.substr(0, compact.size() - 1) + R"(,"signature":"00"})",
  };
  for (const auto& other : others) EXPECT_FALSE(is_compact_form(other, *manifest)) << other;
  // Nor is one manifest's compact form another's.
  LauncherManifest fewer = *manifest;
  // Dropping the last entry makes a different manifest. The first compact form then stops
  // matching, while the shorter manifest's own serialization does match.
  fewer.files.pop_back();
  EXPECT_FALSE(is_compact_form(compact, fewer));
  EXPECT_TRUE(is_compact_form(*serialize_launcher_manifest(fewer), fewer));
}

TEST(ManifestReading, ErrorsCarryTheReadersMessageAndPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count bytes from 1 and point at the last byte read. The first text is 53 bytes and
  // fails at its closing brace, column 53. The duplicate "game" fails at 83, the closing quote of
  // the second key (comma at 77, key at 78 to 83). " {}" after the 77-byte base fails at its
  // brace, column 79. A byte order mark is not skipped, so that text fails at column 1.
  const Case cases[] = {
      {R"({"game":"g","version":"v","min_launcher_version":"m"})",
       "missing field `files` at line 1 column 53"},
      {manifest_with(R"(,"vehicles":null)"), "invalid type: null, expected a sequence at line 1 column 92"},
      {manifest_with(R"(,"game":"again")"), "duplicate field `game` at line 1 column 83"},
      {manifest_with(R"(,"files":[{"path":"a","kind":"Check"}])"),
       "unknown variant `Check`, expected one of `check`, `res`, `delete` at line 1 column 101"},
      {manifest_with(R"(,"files":[{"path":"a","kind":"res","size":1.0}])"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 110"},
      {manifest_with(R"(,"files":[{"path":"a","kind":"res","size":-1}])"),
       "invalid value: integer `-1`, expected u64 at line 1 column 109"},
      {manifest_with(R"(,"files":[{"path":"a"}])"), "missing field `kind` at line 1 column 87"},
      {manifest_with(R"(,"files":[5])"),
       "invalid type: integer `5`, expected struct ManifestFile at line 1 column 76"},
      {manifest_with(R"(,"vehicles":[{"id":4294967296}])"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 105"},
      {manifest_with(R"(,"vehicles":[{"id":1,"type":null}])"),
       "invalid type: null, expected a string at line 1 column 108"},
      {R"(["gta_sa","1.2.0","1.0.0",null,null,null,[]])",
       "invalid length 9, expected struct LauncherManifest with 10 elements at line 1 column 44"},
      {R"(["gta_sa","1.2.0","1.0.0",null,null,null,[],[],[],null,1])",
       "trailing characters at line 1 column 56"},
      {manifest_with("") + " {}", "trailing characters at line 1 column 79"},
      {"\xef\xbb\xbf" + manifest_with(""), "expected value at line 1 column 1"},
      {"[]\n", "invalid length 0, expected struct LauncherManifest with 10 elements at line 1 column 2"},
      {"\"manifest\"",
       "invalid type: string \"manifest\", expected struct LauncherManifest at line 1 column 10"},
      {R"({"game":"g")", "EOF while parsing an object at line 1 column 11"},
      {"{\n\"game\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 11"},
  };
  // The whole message is compared, so a change in wording or in how positions are counted fails
  // here.
  for (const auto& c : cases) {
    auto parsed = parse_manifest_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
}

TEST(ManifestReading, EntriesKeepTheirOrderAndDuplicates) {
  auto parsed = parse_manifest_json(manifest_with(
      R"(,"files":[{"path":"x","kind":"res"},{"path":"a","kind":"check"},{"path":"x","kind":"delete"}])"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Entries are neither sorted nor merged: "x" appears twice with different kinds and both stay in
  // place.
  ASSERT_EQ(parsed->files.size(), 3u);
  EXPECT_EQ(parsed->files[0].path, "x");
  EXPECT_EQ(parsed->files[1].kind, ManifestFileKind::Check);
  EXPECT_EQ(parsed->files[2].kind, ManifestFileKind::Delete);
}

TEST(ManifestReading, EachEntryStartsFromNothing) {
  // An entry does not keep what the one before it had; a list longer than its first entry
  // suggests reads whole.
  std::string files =
      R"(,"files":[{"path":"models/a/very/long/first/entry.img","size":7,"sha256":"ab","kind":"res"})";
  for (int i = 0; i < 40; ++i) files += R"(,{"path":"b","kind":"check"})";
  const std::string vehicle_without_type =
      R"({"id":1,"model":"m","txd":"t","handling_id":"H","dff_path":"d",)"
      R"("dff_sha256":"a","txd_path":"p","txd_sha256":"b",)"
      R"("handling_line":"h","ide_line":"i"})";
  std::string with_type = VEHICLE;
  // Inserting at index 1 puts "type" right after the opening brace, as the vehicle's first member.
  with_type.insert(1, R"("type":"bike",)");
  auto parsed = parse_manifest_json(
      manifest_with(files + "]" + R"(,"vehicles":[)" + with_type + "," + vehicle_without_type + "]"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->files.size(), 41u);
  EXPECT_EQ(parsed->files[0].size, 7u);
  EXPECT_EQ(parsed->files[0].sha256, "ab");
  // Each of the forty later entries must come back with size and sha256 absent, so nothing carries
  // over from the long first entry.
  for (std::size_t i = 1; i < parsed->files.size(); ++i) {
    EXPECT_EQ(parsed->files[i].path, "b");
    EXPECT_FALSE(parsed->files[i].size.has_value());
    EXPECT_FALSE(parsed->files[i].sha256.has_value());
    EXPECT_EQ(parsed->files[i].kind, ManifestFileKind::Check);
  }
  ASSERT_EQ(parsed->vehicles.size(), 2u);
  EXPECT_EQ(parsed->vehicles[0].type, "bike");
  // A vehicle without "type" gets "car", the same default the compact form writes out.
  EXPECT_EQ(parsed->vehicles[1].type, "car");
  EXPECT_EQ(parsed->vehicles[1].model, "m");
}

TEST(ManifestPaths, SafeToJoinTable) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"data/gta.dat", true},
      {"data\\gta.dat", true},
      {"a//b", true},
      {"./a", true},
      {"a/.../b", true},
      {"..a/b", true},
      {"", false},
      {"/x", false},
      {"\\x", false},
      {"\\\\server\\share", false},
      {"C:x", false},
      {"a/b:stream", false},
      {"a/../b", false},
      {"a/..", false},
      {"..\\x", false},
      {"..", false},
      {"a\\..\\b", false},
      // Only "." and empty components: the game folder itself.
      {".", false},
      {"./", false},
      {".\\", false},
      {"./.", false},
      {".//.\\", false},
      {"./a/.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_manifest_path(c.path), c.safe) << c.path;
}

}  // namespace
}  // namespace velmora::manifest
