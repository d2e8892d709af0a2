# The WebView2 SDK of the Windows window: the pinned package that scripts/webview2_sdk/fetch.sh
# fetched with the NuGet client into its cache (VELMORA_WEBVIEW2_SDK_CACHE). It is used only when
# the package file's SHA-512 equals the one recorded in scripts/webview2_sdk/sdk.sha512. Sets
# VELMORA_WEBVIEW2_SDK_FOUND; when found, the interface target velmora_webview2_sdk (the SDK's
# header, the runtime version it was written for, the system libraries the window calls; the first
# two also as VELMORA_WEBVIEW2_SDK_INCLUDE_DIRS and VELMORA_WEBVIEW2_SDK_DEFINITION) and
# VELMORA_WEBVIEW2_LOADER (the loader DLL that goes beside the executable).
set(_velmora_sdk_recipe "${PROJECT_SOURCE_DIR}/scripts/webview2_sdk")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${_velmora_sdk_recipe}/sdk.proj" "${_velmora_sdk_recipe}/sdk.sha512")
file(STRINGS "${_velmora_sdk_recipe}/sdk.proj" _velmora_sdk_line REGEX "PackageDownload Include=\"Microsoft.Web.WebView2\"")
string(REGEX MATCH "Version=\"\\[([0-9.]+)\\]\"" _velmora_sdk_match "${_velmora_sdk_line}")
set(VELMORA_WEBVIEW2_SDK_VERSION "${CMAKE_MATCH_1}")
file(STRINGS "${_velmora_sdk_recipe}/sdk.sha512" _velmora_sdk_digest_line LIMIT_COUNT 1)
string(REGEX MATCH "^([0-9a-f]+)  (.+)$" _velmora_sdk_match "${_velmora_sdk_digest_line}")
set(_velmora_sdk_digest "${CMAKE_MATCH_1}")
set(_velmora_sdk_file "${CMAKE_MATCH_2}")

if(DEFINED ENV{VELMORA_WEBVIEW2_SDK})
  set(_velmora_sdk_default "$ENV{VELMORA_WEBVIEW2_SDK}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_velmora_sdk_default "$ENV{XDG_CACHE_HOME}/velmora/webview2-sdk")
else()
  set(_velmora_sdk_default "$ENV{HOME}/.cache/velmora/webview2-sdk")
endif()
set(VELMORA_WEBVIEW2_SDK_CACHE "${_velmora_sdk_default}" CACHE PATH
  "The cache into which scripts/webview2_sdk/fetch.sh fetches the WebView2 SDK")

set(_velmora_sdk_package "${VELMORA_WEBVIEW2_SDK_CACHE}/packages/microsoft.web.webview2/${VELMORA_WEBVIEW2_SDK_VERSION}")
set(VELMORA_WEBVIEW2_SDK_FOUND OFF)
set(_velmora_sdk_why "not fetched")
if(EXISTS "${_velmora_sdk_package}/${_velmora_sdk_file}")
  file(SHA512 "${_velmora_sdk_package}/${_velmora_sdk_file}" _velmora_sdk_actual)
  if(NOT _velmora_sdk_actual STREQUAL _velmora_sdk_digest)
    set(_velmora_sdk_why "its package's SHA-512 is not the recorded one")
  elseif(NOT EXISTS "${_velmora_sdk_package}/build/native/include/WebView2.h"
         OR NOT EXISTS "${_velmora_sdk_package}/build/native/x64/WebView2Loader.dll")
    set(_velmora_sdk_why "its header or loader is missing")
  else()
    set(VELMORA_WEBVIEW2_SDK_FOUND ON)
  endif()
endif()
if(NOT VELMORA_WEBVIEW2_SDK_FOUND)
  message(STATUS "WebView2 SDK ${VELMORA_WEBVIEW2_SDK_VERSION} in ${VELMORA_WEBVIEW2_SDK_CACHE}: ${_velmora_sdk_why} "
                 "(scripts/webview2_sdk/fetch.sh): the Windows window is left out of the build")
  return()
endif()

# The runtime version the SDK's header was written for; the loader refuses an older runtime.
file(STRINGS "${_velmora_sdk_package}/build/native/include/WebView2EnvironmentOptions.h" _velmora_sdk_target
  REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _velmora_sdk_match "${_velmora_sdk_target}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "The WebView2 SDK's header names no target runtime version")
endif()

# WebView2.h includes "EventToken.h", which MinGW-w64 spells eventtoken.h.
set(_velmora_sdk_compat "${CMAKE_BINARY_DIR}/generated/webview2_compat")
file(WRITE "${_velmora_sdk_compat}/EventToken.h" "#include <eventtoken.h>\n")

set(VELMORA_WEBVIEW2_SDK_INCLUDE_DIRS "${_velmora_sdk_compat}" "${_velmora_sdk_package}/build/native/include")
set(VELMORA_WEBVIEW2_SDK_DEFINITION "VELMORA_WEBVIEW2_TARGET_VERSION=L\"${CMAKE_MATCH_1}\"")
add_library(velmora_webview2_sdk INTERFACE)
target_include_directories(velmora_webview2_sdk SYSTEM INTERFACE ${VELMORA_WEBVIEW2_SDK_INCLUDE_DIRS})
target_compile_definitions(velmora_webview2_sdk INTERFACE "${VELMORA_WEBVIEW2_SDK_DEFINITION}")
target_link_libraries(velmora_webview2_sdk INTERFACE ole32 shlwapi shell32 user32 gdi32 uuid)
set(VELMORA_WEBVIEW2_LOADER "${_velmora_sdk_package}/build/native/x64/WebView2Loader.dll")
message(STATUS "WebView2 SDK ${VELMORA_WEBVIEW2_SDK_VERSION} (runtime ${CMAKE_MATCH_1} or later), checked against its recorded digest")
