# Run after each link of a GoogleTest program (cmake/ZrTargets.cmake, zr_suite_tests): lists the
# program's tests and writes CTEST_FILE, one ctest entry per test suite, named
# "<program>:<suite>" and running the suite's tests in one process (--gtest_filter=<suite>.*).
#   cmake -DPROGRAM=... -DNAME=... -DWORKDIR=... -DCTEST_FILE=... -DPROPERTIES=... -P ZrSuiteTests.cmake
# PROPERTIES is a list of further test properties (key value ...), with "|" in place of ";" inside
# values.
#
# A process per test costs far more than most tests: under the sanitizers every start registers
# the program's globals and every exit scans the heap for leaks, 0.2 to 0.6 CPU seconds before a
# test does anything. A failing entry prints the suite's output, where gtest names each failed test
# ("[  FAILED  ] Suite.Test"); `PROGRAM --gtest_filter=Suite.Test` in the build's src runs one
# test alone.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${out}")
endif()

string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(props "")
foreach(p IN LISTS PROPERTIES)
  string(REPLACE "|" ";" p "${p}")
  string(APPEND props " [==[${p}]==]")
endforeach()
# An entry all of whose tests were skipped (GTEST_SKIP, as the seed writers without their
# variable) is listed as not run: gtest's summary then says that none passed and lists only
# skipped tests, and nothing (a failure, a sanitizer's report) follows it.
set(skip "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite line ends with "." (then "  # TypeParam = ..." for typed tests); test lines are
  # indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(test "${NAME}:${suite}")
    string(APPEND script
      "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " SKIP_REGULAR_EXPRESSION [==[${skip}]==]${props})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no tests:\n${out}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
