# Tests of the language core's back half: parser, execution and redirections,
# command search, variables, substitution and here documents.
suite_gtest(vorn_b_units
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/b-vars.cpp ${CMAKE_CURRENT_LIST_DIR}/b-parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/b-proc.cpp ${CMAKE_CURRENT_LIST_DIR}/b-exec.cpp
  LIBS vorn_units)
suite_transcript_test(vorn_b_parse ${CMAKE_CURRENT_LIST_DIR}/b-parse.cases)
suite_transcript_test(vorn_b_exec ${CMAKE_CURRENT_LIST_DIR}/b-exec.cases)
suite_transcript_test(vorn_b_search ${CMAKE_CURRENT_LIST_DIR}/b-search.cases)
suite_transcript_test(vorn_b_vars ${CMAKE_CURRENT_LIST_DIR}/b-vars.cases)
suite_transcript_test(vorn_b_dol ${CMAKE_CURRENT_LIST_DIR}/b-dol.cases)
suite_terminal_test(vorn_b_jobs ${CMAKE_CURRENT_LIST_DIR}/b-jobs.term)
