# Run as a script after a GoogleTest program is linked: writes TEST_FILE, which adds one ctest test per suite
# of TEST_EXECUTABLE, named after the suite and running the suite's tests in one process of the program.
#
#   cmake -D TEST_EXECUTABLE=<program> -D TEST_FILE=<out.cmake> -D TEST_WORKING_DIRECTORY=<dir>
#         -D TEST_LABELS=<label> -D TEST_ENVIRONMENT=<NAME=value> [-D TEST_CASE_SUITES=<Suite,Suite>]
#         [-D TEST_FIXTURES=<fixture>] -P gtest_suites.cmake
#
# A suite's tests share their process: its start (the library's static set-up, loading the program) is paid
# once per suite instead of once per test, which was most of the CPU time of the short tests. The suites of
# TEST_CASE_SUITES (comma-separated) are one ctest test per test instead ("Suite.Test"): their tests are
# seconds each of exchanges with a peer in real time, and run side by side. Every test written requires the
# fixture TEST_FIXTURES names, when given (the run's browser, for a program whose tests run page scripts).
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}): ${errors}")
endif()
string(REPLACE "," ";" case_suites "${TEST_CASE_SUITES}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(suite "")
set(split_suite OFF)
# One ctest test: its name and its GoogleTest filter.
set(fixtures "")
if(TEST_FIXTURES)
  set(fixtures " FIXTURES_REQUIRED [==[${TEST_FIXTURES}]==]")
endif()
macro(orvo_add_listed name filter)
  string(APPEND text "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
                     "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==]\n"
                     "  LABELS [==[${TEST_LABELS}]==] ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]${fixtures})\n")
endmacro()
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot ("Suite." or "Prefix/Suite.", a comment may follow); its tests'
  # lines are indented (a parameterised test's comment follows its name).
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(suite IN_LIST case_suites)
      set(split_suite ON)
    else()
      set(split_suite OFF)
      orvo_add_listed("${suite}" "${suite}.*")
    endif()
  elseif(split_suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$")
    orvo_add_listed("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()
file(WRITE ${TEST_FILE} "${text}")
