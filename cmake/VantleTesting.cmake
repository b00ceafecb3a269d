include(GoogleTest)

# vantle_discover_tests(<target> LABELS <label>... [SANITIZE <gtest filter>])
#
# Registers every GoogleTest case of <target> with CTest. All of them carry
# the given labels; the cases the filter selects also carry "sanitize", which
# CI runs again in the AddressSanitizer build. Labels go through the directory
# property because gtest_discover_tests cannot pass a list of labels.
function(vantle_discover_tests target)
  cmake_parse_arguments(arg "" "SANITIZE" "LABELS" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY LABELS ${arg_LABELS})
  if(arg_SANITIZE)
    gtest_discover_tests(${target} TEST_FILTER "-${arg_SANITIZE}")
    gtest_discover_tests(${target} TEST_FILTER "${arg_SANITIZE}" PROPERTIES LABELS sanitize)
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()
