# The scanner generator's tests, one file per behaviour.  Transcript cases (.cases) run morl
# itself; scanner cases (.scan) are generated under their table forms, compiled and run by
# run_scanners.py; the GoogleTest files test one unit each.
set(MORL_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

foreach(topic command_line diagnostics error_recovery option_lines trace action_text reports
              generated_code scanner_runner)
  suite_transcript_test(morl_${topic} ${MORL_TESTS_DIR}/${topic}.cases)
endforeach()

# morl_scanner_test(TOPIC [CFLAGS flags]): the scanner cases of TOPIC.scan as one CTest test.
function(morl_scanner_test topic)
  cmake_parse_arguments(P "" "CFLAGS" "" ${ARGN})
  set(cmd ${Python3_EXECUTABLE} ${MORL_TESTS_DIR}/run_scanners.py --morl $<TARGET_FILE:morl>
      --include ${MORL_TESTS_DIR}/..)
  if(P_CFLAGS)
    list(APPEND cmd "--cflags=${P_CFLAGS}")
  endif()
  add_test(NAME morl_${topic} COMMAND ${cmd} ${MORL_TESTS_DIR}/${topic}.scan)
  set_tests_properties(morl_${topic} PROPERTIES TIMEOUT 600)
endfunction()

set(MORL_STRICT_CFLAGS
    "-Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=undefined")
morl_scanner_test(matching)
morl_scanner_test(run_time)
morl_scanner_test(cxx_scanners)
morl_scanner_test(table_bounds CFLAGS ${MORL_STRICT_CFLAGS})
morl_scanner_test(clean_build CFLAGS ${MORL_STRICT_CFLAGS})

# The same scanners against a regular-expression oracle, on seeded random rule sets.
add_test(NAME morl_matching_oracle
  COMMAND ${Python3_EXECUTABLE} ${MORL_TESTS_DIR}/matching_oracle.py --morl $<TARGET_FILE:morl>
          --seed 20261221 --sets 80)
set_tests_properties(morl_matching_oracle PROPERTIES TIMEOUT 600)

# The tables written for small rules files, against golden copies.
add_test(NAME morl_golden_tables
  COMMAND ${Python3_EXECUTABLE} ${MORL_TESTS_DIR}/golden_tables.py --morl $<TARGET_FILE:morl>
          ${MORL_TESTS_DIR}/golden_tables)

foreach(unit nfa ecs sym misc parse dfa tblcmp)
  suite_gtest(morl_${unit} SOURCES ${MORL_TESTS_DIR}/${unit}_test.cpp LIBS morl_core)
endforeach()
