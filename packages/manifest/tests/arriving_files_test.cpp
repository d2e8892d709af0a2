#include "velmora/manifest/arriving_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/manifest/manifest.h"

namespace velmora::manifest {
namespace {

// The entries handed over while `text` arrives in pieces of `step` bytes (1: every prefix), to
// `reader` when one is given.
std::vector<ManifestFile> arriving(std::string_view text, std::size_t step, ArrivingFiles* reader = nullptr) {
  ArrivingFiles own;
  ArrivingFiles& files = reader != nullptr ? *reader : own;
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
      ArrivingFiles files;
      const auto handed = arriving(text, step, &files);
      ASSERT_EQ(handed.size(), whole->files.size()) << text << " in pieces of " << step;
      for (std::size_t i = 0; i < handed.size(); ++i)
        EXPECT_TRUE(same(handed[i], whole->files[i])) << handed[i].path << " in pieces of " << step;
      // The list read to its end says where it lies in the text as it came.
      const auto list = files.read_list();
      ASSERT_TRUE(list.has_value()) << text;
      EXPECT_EQ(text[list->begin], '[');
      EXPECT_EQ(text[list->end - 1], ']');
      EXPECT_EQ(text.substr(list->end).find_first_not_of(" \n"), text.substr(list->end).find_first_of(",}"));
    }
  }
}

// The whole text's reading takes a list read ahead in place of reading it again only at the place
// where it was read, and still reads, and refuses, everything around it.
TEST(ArrivingFiles, TheWholeReadingTakesTheListReadAheadOnlyWhereItLies) {
  const std::string text =
      R"({"game":"g","version":"1","min_launcher_version":"1","protected":["a/"],)"
      R"("files":[{"path":"a","kind":"check"}, {"path":"b","kind":"res"}],"signature":"s"})";
  ArrivingFiles files;
  arriving(text, 5, &files);
  const auto list = files.read_list();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(text.substr(list->begin, list->end - list->begin),
            R"([{"path":"a","kind":"check"}, {"path":"b","kind":"res"}])");
  // Entries that the list's bytes do not hold show which reading gave the manifest's.
  const std::vector<ManifestFile> marked = {{"marked", std::nullopt, std::nullopt, ManifestFileKind::Delete}};
  const auto whole = parse_manifest_json(text);
  ASSERT_TRUE(whole.ok()) << whole.error();

  auto taken = parse_manifest_json(text, {list->begin, list->end, marked});
  ASSERT_TRUE(taken.ok()) << taken.error();
  ASSERT_EQ(taken->files.size(), 1u);
  EXPECT_EQ(taken->files[0].path, "marked");
  EXPECT_EQ(taken->protected_prefixes, whole->protected_prefixes);
  EXPECT_EQ(taken->signature, whole->signature);

  // Anywhere else the list is read from the text.
  const std::size_t protected_list = text.find(R"(["a/"])");
  for (const std::size_t begin : {list->begin + 1, list->begin - 1, protected_list}) {
    auto read = parse_manifest_json(text, {begin, list->end, marked});
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->files.size(), 2u) << begin;
    EXPECT_EQ(read->files[1].path, "b");
    EXPECT_EQ(read->protected_prefixes, whole->protected_prefixes);
  }

  // What the text gets wrong around the list is refused as the plain reading refuses it.
  const std::string broken[] = {
      text.substr(0, list->end) + R"(,"files":[]})",  // a second list
      text.substr(0, list->end) + R"(,"signature":1})",
      text.substr(0, list->end) + "}",  // no "signature": fine
      text.substr(0, list->end),        // the text ends after the list
  };
  for (const auto& b : broken) {
    const auto plain = parse_manifest_json(b);
    const auto with_list = parse_manifest_json(b, {list->begin, list->end, marked});
    ASSERT_EQ(plain.ok(), with_list.ok()) << b;
    if (!plain.ok()) {
      EXPECT_EQ(with_list.error(), plain.error()) << b;
    }
  }

  // A place that cannot be the list's (ending before it begins, or after the text) is an error,
  // never a read beyond the text.
  for (const std::size_t end : {list->begin, text.size() + 1}) {
    const auto misplaced = parse_manifest_json(text, {list->begin, end, marked});
    ASSERT_FALSE(misplaced.ok()) << end;
    EXPECT_THAT(misplaced.error(), ::testing::StartsWith("a value read before does not fit here"));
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
      EXPECT_FALSE(files.read_list().has_value()) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmora::manifest
