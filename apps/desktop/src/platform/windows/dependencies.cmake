# Libraries of the Windows backend. Its system libraries come with MinGW-w64; the rest is
# cross-built by scripts/windows_deps.sh.

# Windows 10 and later, the wide (UTF-16) forms of the API, and <windows.h> without its min/max
# macros and rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# ntdll: files opened, created and renamed relative to an open folder (NtCreateFile,
# NtSetInformationFile), which Win32 cannot name. wintrust, crypt32, imagehlp: the installer
# signature check.
# The text mappings are ICU's, as on Linux: its common library with the one data item they need,
# cross-built as a static library.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
set(VELMORA_PLATFORM_LIBRARIES shell32 ntdll wintrust crypt32 imagehlp PkgConfig::ICU_UC)

# The HTTP client: curl with Schannel, from curl's own CMake package. It asks for zlib, which
# MinGW-w64 has as a static library and as a DLL's import library: the static one, so that the
# programs run without zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(CURL REQUIRED)

# cpp-httplib, for the test servers: its single header with OpenSSL, and the Windows libraries it
# names in #pragma comment (which MinGW-w64 does not read).
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(velmora_httplib INTERFACE)
target_include_directories(velmora_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(velmora_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(velmora_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32 cryptui Threads::Threads)

# The backend implements every platform service: the Windows build is the whole launcher.
set(VELMORA_PLATFORM_COMPLETE ON)
