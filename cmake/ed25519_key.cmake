# velmora_require_ed25519_public_key(<variable>): stops the configure step unless the variable holds
# an Ed25519 public key that a signature can be checked against (a valid point of the curve, not of
# small order). A key that fails here would make every manifest signature fail as a bad key.
# The answer is kept per key, so an unchanged key is checked once.
function(velmora_require_ed25519_public_key variable)
  set(key "${${variable}}")
  if(DEFINED CACHE{_VELMORA_CHECKED_${variable}} AND "$CACHE{_VELMORA_CHECKED_${variable}}" STREQUAL "${key}")
    return()
  endif()
  try_run(key_is_point key_check_compiled
    SOURCES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ed25519_key_check.c"
    LINK_LIBRARIES PkgConfig::SODIUM
    COMPILE_OUTPUT_VARIABLE key_check_compile_output
    ARGS "${key}")
  if(NOT key_check_compiled)
    message(FATAL_ERROR "The Ed25519 key check could not be built:\n${key_check_compile_output}")
  endif()
  if(NOT key_is_point EQUAL 0)
    message(FATAL_ERROR "${variable} is not a valid Ed25519 public key: ${key}")
  endif()
  set(_VELMORA_CHECKED_${variable} "${key}" CACHE INTERNAL "Last ${variable} found valid")
endfunction()
