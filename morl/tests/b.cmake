# Tests of the scanner generator's back end: generated scanners compiled and run under every
# table form, the same rules against a regular-expression oracle, golden tables of small rules
# files, the reports (-b, -v, warnings) and the skeleton file, and unit tests of the compression.
set(MORL_B_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME morl_b_scanners
  COMMAND ${Python3_EXECUTABLE} ${MORL_B_DIR}/b-run.py --morl $<TARGET_FILE:morl>
          --include ${MORL_B_DIR}/.. ${MORL_B_DIR}/b-scanners.cases)
set_tests_properties(morl_b_scanners PROPERTIES TIMEOUT 600)

# The same driver with the scanners built under the sanitizers, for the cases at table edges.
add_test(NAME morl_b_memory
  COMMAND ${Python3_EXECUTABLE} ${MORL_B_DIR}/b-run.py --morl $<TARGET_FILE:morl>
          --include ${MORL_B_DIR}/..
          "--cflags=-fsanitize=address,undefined -fno-sanitize-recover=undefined"
          ${MORL_B_DIR}/b-memory.cases)
set_tests_properties(morl_b_memory PROPERTIES TIMEOUT 600)

add_test(NAME morl_b_property
  COMMAND ${Python3_EXECUTABLE} ${MORL_B_DIR}/b-property.py --morl $<TARGET_FILE:morl>
          --seed 20261221 --sets 80)
set_tests_properties(morl_b_property PROPERTIES TIMEOUT 600)

add_test(NAME morl_b_golden
  COMMAND ${Python3_EXECUTABLE} ${MORL_B_DIR}/b-golden.py --morl $<TARGET_FILE:morl>
          ${MORL_B_DIR}/b-golden)

suite_transcript_test(morl_b_reports ${MORL_B_DIR}/b-reports.cases)

suite_gtest(morl_b_units SOURCES ${MORL_B_DIR}/b-tblcmp_test.cpp LIBS morl_core)
