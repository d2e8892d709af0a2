# Libraries of the Linux backend and of what builds on it (the HTTP client, the text mappings, the
# window, the tools and test servers).
find_package(CURL REQUIRED)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# cpp-httplib comes in Debian as a header and a shared library built with TLS on; serve both through
# one target, with the library's own compile definitions.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(velmora_httplib INTERFACE)
target_include_directories(velmora_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(velmora_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(velmora_httplib INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# The installer signature check reads certificates with libcrypto; the text mappings are ICU's.
set(VELMORA_PLATFORM_LIBRARIES OpenSSL::Crypto PkgConfig::ICU_UC)
set(VELMORA_PLATFORM_COMPLETE ON)
