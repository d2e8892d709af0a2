# Every target of the project gets the same warning set through this function.
add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmora_warnings INTERFACE -Wmisleading-indentation -Wduplicated-cond -Wlogical-op)
endif()
# Warnings are errors where the compiler is known (the presets, and so CI); a plain build with
# another compiler version only reports them, since a false warning must not stop a user's build.
option(VELMORA_WERROR "Treat warnings as errors" OFF)
if(VELMORA_WERROR)
  target_compile_options(velmora_warnings INTERFACE -Werror)
endif()

function(velmora_target target)
  target_link_libraries(${target} PRIVATE velmora_warnings)
endfunction()

# Registers a GoogleTest executable built from the given sources: one CTest entry per test case, or,
# in a cross build (each entry run under the emulator, cmake/toolchain-mingw64.cmake), one entry
# for the whole executable, which starts the emulator once instead of once per case.
function(velmora_add_test name)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  velmora_target(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
