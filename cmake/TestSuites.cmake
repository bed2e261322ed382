# Run by CTest when it reads the test list: asks a GoogleTest program for its
# tests and adds one CTest test per test suite, run in one process with a
# filter. Starting a sanitized Qt program costs far more than most tests, so
# one process per suite keeps the run short while suites stay apart.
#
# Expects TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_TIMEOUT, TEST_ENVIRONMENT
# (a list of NAME=value) and TEST_ENVIRONMENT_MODIFICATION (a list of
# NAME=string_prepend:value) to be set by the including file.

function(kestrune_add_suites)
  if(NOT EXISTS "${TEST_EXECUTABLE}")
    add_test("${TEST_EXECUTABLE}_NOT_BUILT" "${TEST_EXECUTABLE}")
    return()
  endif()
  foreach(pair IN LISTS TEST_ENVIRONMENT)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 value)
    set(ENV{${key}} "${value}")
  endforeach()
  foreach(change IN LISTS TEST_ENVIRONMENT_MODIFICATION)
    if(change MATCHES "^([^=]+)=string_prepend:(.*)$")
      set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}$ENV{${CMAKE_MATCH_1}}")
    endif()
  endforeach()
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # A test that fails with the program's own words.
    add_test("${TEST_EXECUTABLE}_LISTING_FAILED" "${TEST_EXECUTABLE}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      if(suite AND count GREATER 0)
        kestrune_add_suite("${suite}" ${count})
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
    elseif(line MATCHES "^  ([^ ]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  if(suite AND count GREATER 0)
    kestrune_add_suite("${suite}" ${count})
  endif()
endfunction()

function(kestrune_add_suite suite count)
  add_test("${suite}" "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}" PROPERTIES
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_TIMEOUT}
    COST ${count}
    ENVIRONMENT "${TEST_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "${TEST_ENVIRONMENT_MODIFICATION}")
endfunction()

kestrune_add_suites()
