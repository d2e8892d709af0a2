// The open folders a contained view keeps: how a path splits into its folder and last name, and
// that each folder is opened once, kept within its bound, and let go with what keeps it open.
#include "platform/open_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform::detail {
namespace {

using namespace std::string_view_literals;

TEST(OpenFoldersTest, SplitsAPathAtItsLastSeparator) {
  struct Case {
    std::string_view inside;
    std::string_view separators;
    std::optional<std::string_view> folder;  // when it splits
    std::string_view name;                   // empty: refused
  };
  const Case cases[] = {
      {"name", "/", std::nullopt, "name"},
      {"a/b/name", "/", "a/b", "name"},
      {"/name", "/", "", "name"},
      {"./a//name", "/", "./a/", "name"},
      {"a\\name", "/", std::nullopt, "a\\name"},
      {"a\\b/name", "/\\", "a\\b", "name"},
      {"a/b\\name", "/\\", "a/b", "name"},
      {"", "/", std::nullopt, ""},
      {"a/", "/", std::nullopt, ""},
      {"a\\", "/\\", std::nullopt, ""},
      {".", "/", std::nullopt, ""},
      {"a/..", "/", std::nullopt, ""},
      {"..", "/\\", std::nullopt, ""},
      {"a/b\0c"sv, "/", std::nullopt, ""},
      {"a\0/b"sv, "/", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inside) + " by " + std::string(c.separators));
    const auto split = split_last_name(c.inside, c.separators);
    if (c.name.empty()) {
      EXPECT_FALSE(split.has_value());
      continue;
    }
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->folder, c.folder);
    EXPECT_EQ(split->name, c.name);
  }
}

// Stands in for an open folder: counts how many are open.
class Kept {
 public:
  explicit Kept(int& open) : open_(&open) { ++*open_; }
  Kept(Kept&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  Kept& operator=(Kept&&) = delete;
  ~Kept() {
    if (open_ != nullptr) --*open_;
  }

 private:
  int* open_;
};

struct Holder {
  std::string folder;
  int error = 0;
};

class OpenFoldersCacheTest : public ::testing::Test {
 protected:
  // Opens every folder but "missing" (remembered as an error) and "walk" (not remembered).
  const Holder* look_up(std::string_view folder) {
    return folders.find_or_open(folder, [&](std::string_view asked, auto keep) -> std::optional<Holder> {
      ++opened;
      if (asked == "walk") return std::nullopt;
      if (asked == "missing") return Holder{std::string(asked), 2};
      keep(Kept(open));
      return Holder{std::string(asked), 0};
    });
  }

  OpenFolders<Holder, Kept> folders;
  int opened = 0;  // calls to open
  int open = 0;    // folders kept open
};

TEST_F(OpenFoldersCacheTest, OpensEachFolderOnceAndRemembersErrors) {
  for (int pass = 0; pass < 2; ++pass) {
    const Holder* game = look_up("game/data");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->folder, "game/data");
    const Holder* missing = look_up("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->error, 2);
    EXPECT_EQ(look_up("walk"), nullptr);
  }
  EXPECT_EQ(opened, 4) << "a folder not remembered is asked for again";
  EXPECT_EQ(open, 1);
}

TEST_F(OpenFoldersCacheTest, StartsAfreshBeyondItsBoundAndLetsTheFoldersGo) {
  constexpr int bound = static_cast<int>(OpenFolders<Holder, Kept>::MAX_OPEN_FOLDERS);
  ASSERT_NE(look_up("missing"), nullptr);  // an error holds nothing open and does not count
  for (int i = 0; i < bound; ++i) ASSERT_NE(look_up("f" + std::to_string(i)), nullptr);
  ASSERT_NE(look_up("f0"), nullptr);
  ASSERT_NE(look_up("missing"), nullptr);
  EXPECT_EQ(open, bound);
  EXPECT_EQ(opened, bound + 1);

  ASSERT_NE(look_up("one-more"), nullptr);
  EXPECT_EQ(open, 1) << "the folders held before were let go";
  ASSERT_NE(look_up("f0"), nullptr);
  ASSERT_NE(look_up("missing"), nullptr);
  EXPECT_EQ(opened, bound + 4) << "forgotten folders are opened again";
  EXPECT_EQ(open, 2);
}

}  // namespace
}  // namespace velmora::platform::detail
