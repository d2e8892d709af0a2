#include <gtest/gtest.h>
#include <velmora/content_service/service.h>

namespace velmora::content_service {
namespace {

TEST(FileForPath, MapsServicePathsIntoTheReleaseFolder) {
  const std::filesystem::path root = "/srv/release";
  const struct {
    const char* path;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {"/v1/config", root / "config.json"},
      {"/v1/games/samp-dl/manifest", root / "manifest.json"},
      {"/v1/servers", root / "servers.json"},
      {"/v1/games/samp-dl/file/data/maps/a b.txt", root / "files/data/maps/a b.txt"},
      {"/bundles/gtasa-velmora-v1.tar.zst", root / "bundles/gtasa-velmora-v1.tar.zst"},
      {"/launcher/VelmoraLauncher-Setup.exe", root / "launcher/VelmoraLauncher-Setup.exe"},
      {"/download/1/7/1/1718CCC7-BB6B-41F8-BE76-FA4DFA4C770F/dxwebsetup.exe",
       root / "runtimes/dxwebsetup.exe"},
      {"/vs/17/release/vc_redist.x86.exe", root / "runtimes/vc_redist.x86.exe"},
      {"/v1/games/samp-dl/file/../../etc/passwd", std::nullopt},
      {"/v1/games/samp-dl/file/a/../b", std::nullopt},
      {"/v1/games/samp-dl/file/a//b", std::nullopt},
      {"/v1/games/samp-dl/file/", std::nullopt},
      {"/bundles/", std::nullopt},
      {"/v1/config/", std::nullopt},
      {"/other", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_for_path(root, c.path), c.file) << c.path;
}

}  // namespace
}  // namespace velmora::content_service
