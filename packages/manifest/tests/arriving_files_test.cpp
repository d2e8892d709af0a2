#include "velmora/manifest/arriving_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/manifest/manifest.h"

namespace velmora::manifest {
namespace {

// The entries handed over while `text` arrives in pieces of `step` bytes (1: every prefix).
std::vector<ManifestFile> arriving(std::string_view text, std::size_t step) {
  ArrivingFiles files;
  std::vector<ManifestFile> out;
  for (std::size_t size = 0;; size = std::min(text.size(), size + step)) {
    files.read(text.substr(0, size), [&](ManifestFile&& file) { out.push_back(std::move(file)); });
    if (size == text.size()) break;
  }
  return out;
}

bool same(const ManifestFile& a, const ManifestFile& b) {
  return a.path == b.path && a.size == b.size && a.sha256 == b.sha256 && a.kind == b.kind;
}

std::string entries(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += R"({"path":"data/f)" + std::to_string(i) + R"(.dat","size":)" + std::to_string(100 + i) +
           R"(,"sha256":"ab)" + std::to_string(i) + R"(","kind":"check"})";
  }
  return out;
}

TEST(ArrivingFiles, HandsOverTheWholeReadingsEntriesInOrderWhateverThePieces) {
  const std::string head = R"("game":"gta_sa","version":"1.2.0","min_launcher_version":"1.0.0")";
  const std::string texts[] = {
      // The signed form: "files" after the scalars, the vehicles after it.
      "{" + head + R"(,"bundle_size":123456,"files":[)" + entries(12) +
          R"(],"vehicles":[],"protected":["cleo/"]})",
      // Written out by hand: white space, members the manifest does not have (nested, with brackets in
      // strings), a number right before "files", escapes in paths, optional values as null, kinds
      // as objects, and a byte order mark.
      "\xEF\xBB\xBF {\n  \"extra\": {\"a\": [1, {\"b\": \"]}\"}], \"c\": null},\n  " + head +
          ",\n  \"bundle_size\": 42,\n  \"files\" : [\n    " + entries(6) +
          R"(,{"path":"a\\b \"q\".dat","size":null,"sha256":null,"kind":{"delete":null}},)"
          "\n    "
          R"({"unknown":[1,2],"kind":"res","path":"caf\u00e9.txd"})"
          "\n  ]\n}\n",
      // A key written with an escape is the same key.
      "{" + head + R"(,"fil\u0065s":[)" + entries(3) + "]}",
  };
  for (const auto& text : texts) {
    // The fetch drops a byte order mark before the whole text is read.
    auto whole = parse_manifest_json(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
    ASSERT_TRUE(whole.ok()) << whole.error();
    ASSERT_FALSE(whole->files.empty());
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}, text.size()}) {
      const auto handed = arriving(text, step);
      ASSERT_EQ(handed.size(), whole->files.size()) << text << " in pieces of " << step;
      for (std::size_t i = 0; i < handed.size(); ++i)
        EXPECT_TRUE(same(handed[i], whole->files[i])) << handed[i].path << " in pieces of " << step;
    }
  }
}

TEST(ArrivingFiles, EntriesComeAsSoonAsTheyAreWhole) {
  const std::string text = R"({"game":"g","files":[{"path":"a","kind":"check"},{"path":"b","kind":"res"}]})";
  ArrivingFiles files;
  std::vector<std::string> paths;
  const auto sink = [&](ManifestFile&& file) { paths.push_back(file.path); };
  const std::size_t first_end = text.find('}') + 1;
  files.read(text.substr(0, first_end - 1), sink);
  EXPECT_TRUE(paths.empty());
  files.read(text.substr(0, first_end), sink);
  EXPECT_EQ(paths, std::vector<std::string>{"a"});
  files.read(text.substr(0, text.size() - 2), sink);
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "b"}));
  files.read(text, sink);
  EXPECT_EQ(paths.size(), 2u);
}

TEST(ArrivingFiles, TextsThatGiveNoEntriesOrStopEarly) {
  const std::string one = R"({"path":"a","kind":"check"})";
  struct Case {
    std::string text;
    std::vector<std::string> paths;  // handed over
  };
  const Case cases[] = {
      {R"(["gta_sa","1","1",null,null,null,[)" + one + "]]", {}},  // the array form of the record
      {R"({"game":"g","files":{"path":"a"}})", {}},
      {R"({"game":"g","files":null})", {}},
      {R"({"game":"g"})", {}},
      {"not json", {}},
      // An entry the whole reading refuses: what came before it is handed over, nothing after it.
      {R"({"files":[)" + one + R"(,{"path":"b","kind":"bogus"},)" + one + "]}", {"a"}},
      {R"({"files":[)" + one + R"(,{"path":"b","path":"c","kind":"res"}]})", {"a"}},
      {R"({"files":[)" + one + "," + one + "}", {"a", "a"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const std::size_t step : {std::size_t{1}, c.text.size()}) {
      ArrivingFiles files;
      paths.clear();
      for (std::size_t size = 0; size <= c.text.size(); size += step)
        files.read(std::string_view(c.text).substr(0, size),
                   [&](ManifestFile&& f) { paths.push_back(f.path); });
      files.read(c.text, [&](ManifestFile&& f) { paths.push_back(f.path); });
      EXPECT_EQ(paths, c.paths) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmora::manifest
