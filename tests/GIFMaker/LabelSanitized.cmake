# Runs in CTest after the discovered tests are defined.
foreach(test IN LISTS gif_sanitized_tests)
  set(labels gif sanitize)
  # The pixel comparisons have a portable variant, which the portable-only
  # build tests.
  if(test MATCHES "ChangedPixelsBounds")
    list(APPEND labels portable)
  endif()
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
endforeach()
