# Tests added by the audit of the parser, execution, search, variables and
# substitution units: faults found there, each with the cases that show it.
suite_transcript_test(vorn_d_alias ${CMAKE_CURRENT_LIST_DIR}/d-alias.cases)
suite_gtest(vorn_d_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-at.cpp LIBS vorn_units)
suite_transcript_test(vorn_d_exec ${CMAKE_CURRENT_LIST_DIR}/d-exec.cases)
suite_transcript_test(vorn_d_vars ${CMAKE_CURRENT_LIST_DIR}/d-vars.cases)
