# Libraries of the build. The platform backend is chosen first, from the system being built for;
# the portable code's libraries are found here, and each backend finds what only it needs in its own
# dependencies.cmake (src/platform/<backend>/), so that a build for one system never asks for
# another's libraries.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(VELMORA_PLATFORM_BACKEND linux)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VELMORA_PLATFORM_BACKEND windows)
else()
  message(FATAL_ERROR "The launcher has no platform backend for ${CMAKE_SYSTEM_NAME}")
endif()
set(VELMORA_PLATFORM_DIR "${PROJECT_SOURCE_DIR}/apps/desktop/src/platform/${VELMORA_PLATFORM_BACKEND}")
if(NOT IS_DIRECTORY "${VELMORA_PLATFORM_DIR}")
  message(FATAL_ERROR "The platform backend src/platform/${VELMORA_PLATFORM_BACKEND} is missing")
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
  # The Windows build links everything statically (cmake/toolchain-mingw64.cmake).
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()
find_package(OpenSSL REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
if(VELMORA_BUILD_TESTS OR VELMORA_E2E_TESTS)
  find_package(GTest REQUIRED)
endif()

# VELMORA_PLATFORM_COMPLETE: whether the backend implements every platform service. A backend that
# is not complete yet builds the packages and the portable core with their tests and stops there.
include("${VELMORA_PLATFORM_DIR}/dependencies.cmake")
