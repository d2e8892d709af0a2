# Built-in settings of the launcher. Each is a cache variable with a documented default and can be
# overridden at configure time (-DVELMORA_CONTENT_API_BASE_URL=...). They reach the code only through
# the generated header <velmora/settings.h>; no value is repeated anywhere else.

set(VELMORA_APP_IDENTIFIER "com.velmora.launcher" CACHE STRING
  "Application identifier; also the web view's data folder name")
set(VELMORA_APP_VERSION "1.0.0" CACHE STRING
  "Application version reported by the shell")
set(VELMORA_CURRENT_LAUNCHER_VERSION "1.0.0-beta" CACHE STRING
  "Launcher version reported to and compared by the update check")
set(VELMORA_CONTENT_API_BASE_URL "https://api.velmora-rp.net" CACHE STRING
  "Content service: scheme and host, no trailing slash; config, manifest and file paths are appended")
set(VELMORA_DEFAULT_BUNDLE_URL "https://dl.velmora-rp.net/bundles/gtasa-velmora-v1.tar.zst" CACHE STRING
  "Game bundle address used when the page names none")
set(VELMORA_DEFAULT_LAUNCHER_DOWNLOAD_URL "https://get.velmora-rp.net/launcher/VelmoraLauncher-Setup.exe" CACHE STRING
  "Launcher installer address used when the configuration names none")
set(VELMORA_DIRECTX_WEB_SETUP_URL
  "https://download.microsoft.com/download/1/7/1/1718CCC7-BB6B-41F8-BE76-FA4DFA4C770F/dxwebsetup.exe" CACHE STRING
  "DirectX End-User Runtime web installer")
set(VELMORA_VCREDIST_X86_URL "https://aka.ms/vs/17/release/vc_redist.x86.exe" CACHE STRING
  "Visual C++ 2015-2022 x86 redistributable installer")
# The runtime installers run only when their Authenticode signature chains to one of these roots and
# names this signer (O= of the signing certificate). The default file is one the package installs
# with Microsoft's code signing roots ("Microsoft Root Certificate Authority 2010" and "... 2011",
# PEM); while it is missing every installer is refused.
set(VELMORA_INSTALLER_TRUST_ANCHORS_FILE "/usr/share/velmora/microsoft-code-signing-roots.pem" CACHE FILEPATH
  "PEM file of the root certificates that a runtime installer's signature must chain to")
set(VELMORA_INSTALLER_SIGNER "Microsoft Corporation" CACHE STRING
  "Organisation that the runtime installers' signing certificate must name")
# The default is a real Ed25519 public key whose secret key was discarded when it was made: no
# manifest verifies against it, so a release build sets the publisher's key.
set(VELMORA_MANIFEST_PUBLIC_KEY_HEX "c290eca865680d0b0e501361c64a1d064bc97215e432509e36ee7d75620a2b6f" CACHE STRING
  "Ed25519 public key of the manifest signer, 64 lowercase hexadecimal characters")
set(VELMORA_DISCORD_CLIENT_ID "1187326491827364352" CACHE STRING
  "Discord application id sent in the presence handshake (19 decimal digits)")

# Local builds against a content service of one's own (the demo preset). All empty by default: the
# default build trusts only the system's certificate store, names no system root and keeps the key
# above. The files are read when the build is configured and their contents compiled in.
set(VELMORA_MANIFEST_PUBLIC_KEY_FILE "" CACHE FILEPATH
  "File holding the manifest signer's public key (64 hexadecimal characters); replaces VELMORA_MANIFEST_PUBLIC_KEY_HEX")
set(VELMORA_EXTRA_CA_FILE "" CACHE FILEPATH
  "PEM certificate authority trusted besides the system store by the HTTP client")
set(VELMORA_WEB_VIEW_CERT_FILE "" CACHE FILEPATH
  "PEM certificate of the local content service that the web view accepts for the content service's host; it must chain to VELMORA_EXTRA_CA_FILE")
set(VELMORA_SYSTEM_ROOT "" CACHE PATH
  "Folder standing for the Windows system drive (its drive_c holds Windows/SysWOW64 and Windows/System32); empty: none")

function(_velmora_read_setting_file variable file what)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${what} ${file} does not exist (for the demo preset, run tools/demo_release/make_demo_release.sh first, as scripts/run.sh does)")
  endif()
  file(READ "${file}" _content)
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  set(${variable} "${_content}" PARENT_SCOPE)
endfunction()

if(VELMORA_MANIFEST_PUBLIC_KEY_FILE)
  _velmora_read_setting_file(VELMORA_MANIFEST_PUBLIC_KEY_HEX "${VELMORA_MANIFEST_PUBLIC_KEY_FILE}"
    "VELMORA_MANIFEST_PUBLIC_KEY_FILE")
  string(STRIP "${VELMORA_MANIFEST_PUBLIC_KEY_HEX}" VELMORA_MANIFEST_PUBLIC_KEY_HEX)
endif()
set(VELMORA_EXTRA_CA_PEM "")
if(VELMORA_EXTRA_CA_FILE)
  _velmora_read_setting_file(VELMORA_EXTRA_CA_PEM "${VELMORA_EXTRA_CA_FILE}" "VELMORA_EXTRA_CA_FILE")
endif()
set(VELMORA_WEB_VIEW_CERT_PEM "")
if(VELMORA_WEB_VIEW_CERT_FILE)
  _velmora_read_setting_file(VELMORA_WEB_VIEW_CERT_PEM "${VELMORA_WEB_VIEW_CERT_FILE}" "VELMORA_WEB_VIEW_CERT_FILE")
endif()
foreach(_pem IN ITEMS VELMORA_EXTRA_CA_PEM VELMORA_WEB_VIEW_CERT_PEM)
  string(FIND "${${_pem}}" ")pem\"" _velmora_pem_end)
  if(NOT _velmora_pem_end EQUAL -1)
    message(FATAL_ERROR "${_pem} cannot be compiled in")
  endif()
endforeach()

# The page's own built-in values (the game server PLAY connects to, the folder proposed for the
# game, the community buttons' addresses).
set(VELMORA_GAME_SERVER_ADDRESS "play.velmora-rp.net" CACHE STRING
  "Game server that PLAY connects to (host name or address)")
set(VELMORA_GAME_SERVER_PORT "7777" CACHE STRING "Game server port")
set(VELMORA_DEFAULT_GAME_DIR "C:\\Games\\GTA Velmora" CACHE STRING
  "Game folder the page proposes until the player saves another")
set(VELMORA_COMMUNITY_LINKS
  "https://discord.gg/velmora;https://www.youtube.com/@velmorarp;https://www.tiktok.com/@velmorarp;https://www.instagram.com/velmorarp"
  CACHE STRING "Community addresses of the page's buttons, in this order: Discord, YouTube, TikTok, Instagram")
set(VELMORA_COMMUNITY_LINK_NAMES discord youtube tiktok instagram)

if(NOT VELMORA_GAME_SERVER_PORT MATCHES "^[0-9]+$" OR VELMORA_GAME_SERVER_PORT GREATER 65535)
  message(FATAL_ERROR "VELMORA_GAME_SERVER_PORT must be a port number (0 to 65535)")
endif()
list(LENGTH VELMORA_COMMUNITY_LINKS _velmora_link_count)
if(NOT _velmora_link_count EQUAL 4)
  message(FATAL_ERROR "VELMORA_COMMUNITY_LINKS must hold four addresses: Discord, YouTube, TikTok, Instagram")
endif()
foreach(_velmora_link IN LISTS VELMORA_COMMUNITY_LINKS)
  if(NOT _velmora_link MATCHES "^https://")
    message(FATAL_ERROR "VELMORA_COMMUNITY_LINKS: ${_velmora_link} is not an https address")
  endif()
endforeach()

if(NOT VELMORA_MANIFEST_PUBLIC_KEY_HEX MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELMORA_MANIFEST_PUBLIC_KEY_HEX must be lowercase hexadecimal")
endif()
string(LENGTH "${VELMORA_MANIFEST_PUBLIC_KEY_HEX}" _velmora_key_length)
if(NOT _velmora_key_length EQUAL 64)
  message(FATAL_ERROR "VELMORA_MANIFEST_PUBLIC_KEY_HEX must hold 64 characters")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ed25519_key.cmake)
velmora_require_ed25519_public_key(VELMORA_MANIFEST_PUBLIC_KEY_HEX)
if(NOT VELMORA_DISCORD_CLIENT_ID MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VELMORA_DISCORD_CLIENT_ID must be decimal digits")
endif()

set(VELMORA_DEFAULT_MANIFEST_URL "${VELMORA_CONTENT_API_BASE_URL}/v1/games/samp-dl/manifest")
set(VELMORA_DEFAULT_CONFIG_URL "${VELMORA_CONTENT_API_BASE_URL}/v1/config")

set(VELMORA_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/include")
configure_file("${CMAKE_SOURCE_DIR}/apps/desktop/config/settings.h.in"
               "${VELMORA_GENERATED_INCLUDE_DIR}/velmora/settings.h" @ONLY)
add_library(velmora_settings INTERFACE)
target_include_directories(velmora_settings INTERFACE "${VELMORA_GENERATED_INCLUDE_DIR}")
