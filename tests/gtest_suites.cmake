# Run as a script after a GoogleTest program is linked: writes TEST_FILE, which adds one ctest test per suite
# of TEST_EXECUTABLE, named after the suite and running the suite's tests in one process of the program.
#
#   cmake -D TEST_EXECUTABLE=<program> -D TEST_FILE=<out.cmake> -D TEST_WORKING_DIRECTORY=<dir>
#         -D TEST_LABELS=<label> -D TEST_ENVIRONMENT=<NAME=value> -P gtest_suites.cmake
#
# A suite's tests share their process: its start (the library's static set-up, loading the program) is paid
# once per suite instead of once per test, which was most of the CPU time of the short tests.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot ("Suite." or "Prefix/Suite.", a comment may follow); its tests'
  # lines are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND text "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==]\n"
                       "  LABELS [==[${TEST_LABELS}]==] ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()
file(WRITE ${TEST_FILE} "${text}")
