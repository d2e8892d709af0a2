# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model: std::thread and
# std::mutex come from winpthreads), linked statically so that each .exe runs alone; programs built
# for Windows run under Wine (configure-time checks, test discovery, the tests).
#
# The libraries come from scripts/windows_deps.sh, which lists its prefixes in
# $VELMORA_WINDOWS_DEPS/prefixes.txt (default ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{VELMORA_WINDOWS_DEPS})
  set(_velmora_deps "$ENV{VELMORA_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_velmora_deps "$ENV{XDG_CACHE_HOME}/velmora/windows-deps")
else()
  set(_velmora_deps "$ENV{HOME}/.cache/velmora/windows-deps")
endif()
set(_velmora_prefixes "")
if(EXISTS "${_velmora_deps}/prefixes.txt")
  file(STRINGS "${_velmora_deps}/prefixes.txt" _velmora_prefixes)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${_velmora_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config sees only the cross-built libraries, with their static link lines.
set(_velmora_pc_dirs "/usr/x86_64-w64-mingw32/lib/pkgconfig")
foreach(_prefix IN LISTS _velmora_prefixes)
  list(PREPEND _velmora_pc_dirs "${_prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _velmora_pc_path "${_velmora_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_velmora_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine_run.sh")
