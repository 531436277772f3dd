# Run after the test program links: writes one CTest test per GoogleTest suite
# (the program run with --gtest_filter=<suite>.*). A process of a sanitized
# program costs about half a second of processor time to start and end, the
# leak check included; one per suite instead of one per case saves most of it.
# The cases of a suite share the process, each with its own fixture, as they
# do when the program is run by hand.
#
# Inputs: TEST_EXECUTABLE, CTEST_FILE, RESULTS_DIR (each suite leaves its
# GoogleTest report there as <suite>.json), TIMEOUT (seconds per suite).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${status}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end the name with a dot; case
  # lines are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" report "${suite}")
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=json:${RESULTS_DIR}/${report}.json]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
