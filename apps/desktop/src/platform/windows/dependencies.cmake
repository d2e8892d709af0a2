# Libraries of the Windows backend. Its system libraries come with MinGW-w64; the rest is
# cross-built by scripts/windows_deps.sh.

# Windows 10 and later, the wide (UTF-16) forms of the API, and <windows.h> without its min/max
# macros and rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# normaliz: IdnToAscii. ntdll: files created relative to an open folder (NtCreateFile), which Win32
# cannot name. wintrust, crypt32, imagehlp: the installer signature check.
set(VELMORA_PLATFORM_LIBRARIES shell32 normaliz ntdll wintrust crypt32 imagehlp)

# The backend does not implement every platform service yet: the Windows build is the packages,
# the portable core, the services written so far with their contract tests, and stops there.
set(VELMORA_PLATFORM_COMPLETE OFF)
