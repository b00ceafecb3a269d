include(GoogleTest)

# vantle_discover_tests(<target> LABELS <label>... [SINGLE_THREADED])
#
# Registers every GoogleTest case of <target> with CTest under the labels.
# CI runs every test in the normal build and again under AddressSanitizer
# with UndefinedBehaviorSanitizer. Under ThreadSanitizer it runs every test
# not labelled "single_threaded", so a new suite joins that run unless it
# says its code starts no threads. Labels go through the directory property
# because gtest_discover_tests cannot pass a list of labels.
function(vantle_discover_tests target)
  cmake_parse_arguments(arg "SINGLE_THREADED" "" "LABELS" ${ARGN})
  set(labels ${arg_LABELS})
  if(arg_SINGLE_THREADED)
    list(APPEND labels single_threaded)
  endif()
  set_property(DIRECTORY APPEND PROPERTY LABELS ${labels})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
