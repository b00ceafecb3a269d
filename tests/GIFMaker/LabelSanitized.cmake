# Runs in CTest after the discovered tests are defined.
foreach(test IN LISTS gif_sanitized_tests)
  set_tests_properties("${test}" PROPERTIES LABELS "gif;sanitize")
endforeach()
