// Contract tests of the fixed Windows locations, against the neutral header: the same mapping onto
// a named root on every system, and each system's own answer while none is set.
#include "platform/system_folders.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(SystemFoldersContract, DrivePathsMapUnderANamedRoot) {
  set_system_root("/srv/winroot");
  const struct {
    const char* windows;
    std::optional<std::filesystem::path> local;
  } cases[] = {
      {"C:\\Windows\\SysWOW64\\d3dx9_43.dll", "/srv/winroot/drive_c/Windows/SysWOW64/d3dx9_43.dll"},
      {"d:/Games\\\\x", "/srv/winroot/drive_d/Games/x"},
      {"C:\\.\\Windows", "/srv/winroot/drive_c/Windows"},
      {"C:\\Windows\\..\\etc", std::nullopt},
      {"Windows\\System32", std::nullopt},
      {"C:Windows", std::nullopt},
      {"\\\\server\\share", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_windows_path(c.windows), c.local) << c.windows;
  set_system_root(std::nullopt);
}

TEST(SystemFoldersContract, WithoutARootEachSystemAnswersItsOwnWay) {
  set_system_root(std::nullopt);
  const char* const system32 = "C:\\Windows\\System32\\vcruntime140.dll";
#ifdef _WIN32
  // Windows: the paths stand as written, whatever the actual Windows folder is.
  EXPECT_EQ(fixed_windows_path(system32).value_or(L"").native(), L"C:\\Windows\\System32\\vcruntime140.dll");
  EXPECT_EQ(fixed_windows_path("C:\\Windows\\SysWOW64").value_or(L"").native(), L"C:\\Windows\\SysWOW64");
  EXPECT_EQ(fallback_base_folder().native(), L"C:\\");
#else
  // Elsewhere no Windows drive exists.
  EXPECT_EQ(fixed_windows_path(system32), std::nullopt);
  EXPECT_EQ(fallback_base_folder(), "/");
#endif
  // Malformed paths name nothing on any system.
  for (const char* malformed : {"C:\\Windows\\..\\Temp", "Windows\\System32", "C:Windows", ""})
    EXPECT_EQ(fixed_windows_path(malformed), std::nullopt) << malformed;
}

}  // namespace
}  // namespace velmora::platform
