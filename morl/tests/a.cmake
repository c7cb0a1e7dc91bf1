# Tests of the scanner generator's front end: the command line and option settling, the
# rules-file diagnostics, the -T token trace and NFA dump, and unit tests of the NFA operations,
# the equivalence classes, the symbol tables and the shared output utilities.
suite_transcript_test(morl_a_command_line ${CMAKE_CURRENT_LIST_DIR}/a-command-line.cases)
suite_transcript_test(morl_a_diagnostics ${CMAKE_CURRENT_LIST_DIR}/a-diagnostics.cases)
suite_transcript_test(morl_a_options_file ${CMAKE_CURRENT_LIST_DIR}/a-option-lines.cases)
suite_transcript_test(morl_a_trace ${CMAKE_CURRENT_LIST_DIR}/a-trace.cases)
suite_gtest(morl_a_units
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-nfa_test.cpp ${CMAKE_CURRENT_LIST_DIR}/a-ecs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/a-sym_test.cpp ${CMAKE_CURRENT_LIST_DIR}/a-misc_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/a-parse_test.cpp
  LIBS morl_core)
