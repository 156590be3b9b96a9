# Run after a GoogleTest executable is linked (cmake -P): lists its tests and
# writes a ctest file with one test per suite, run as one process with
# --gtest_filter=Suite.*. A process per case costs a start of the executable
# each (1,900 cases against 550 suites), most of the suite's system time.
#
# Inputs: TEST_EXE, OUT (the ctest file), WORKDIR, ENV (";"-separated, passed
# through as the tests' ENVIRONMENT), PREFIX (prepended to the test names; may
# be empty).
execute_process(
  COMMAND "${TEST_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE rc
  TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXE} failed (${rc}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with '.'; a
  # typed or parameterised suite adds "  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  # Disabled suites are listed too; GoogleTest skips them when run.
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  set(name "${PREFIX}${suite}")
  string(APPEND script
    "add_test([=[${name}]=] [==[${TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[${ENV}]==])\n")
endforeach()
file(WRITE "${OUT}.tmp" "${script}")
file(RENAME "${OUT}.tmp" "${OUT}")
