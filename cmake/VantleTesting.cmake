include(GoogleTest)

# vantle_discover_tests(<target> LABELS <label>... [SINGLE_THREADED])
#
# Registers every GoogleTest case of <target> with CTest under the labels.
# CI runs every test in the normal build and again under AddressSanitizer
# with UndefinedBehaviorSanitizer. Under ThreadSanitizer it runs every test
# not labelled "single_threaded", so a new suite joins that run unless it
# says its code starts no threads.
#
# The labels are set per test by a script CTest runs after the discovered
# tests are defined: gtest_discover_tests cannot pass a list in PROPERTIES,
# and a directory's LABELS property would also reach every folder below it.
function(vantle_discover_tests target)
  cmake_parse_arguments(arg "SINGLE_THREADED" "" "LABELS" ${ARGN})
  set(labels ${arg_LABELS})
  if(arg_SINGLE_THREADED)
    list(APPEND labels single_threaded)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
  # Some UndefinedBehaviorSanitizer reports (a null pointer handed to memset)
  # only print and let the program go on, even built not to recover: under
  # the sanitizers such a report must fail the test.
  set(environment "")
  if(VANTLE_SANITIZE STREQUAL "address")
    set(environment " ENVIRONMENT \"UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1\"")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
       "foreach(test IN LISTS ${target}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\"${environment})\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
