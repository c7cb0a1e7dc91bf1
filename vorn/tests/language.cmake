# Tests of the command language: word expansion and the pattern expander, expressions and file
# inquiries, the builtin table and control flow, and the other core builtins.
suite_gtest(vorn_glob SOURCES ${CMAKE_CURRENT_LIST_DIR}/glob_test.cpp LIBS vorn_units)
suite_transcript_test(vorn_glob_words ${CMAKE_CURRENT_LIST_DIR}/glob.cases)
suite_transcript_test(vorn_braces ${CMAKE_CURRENT_LIST_DIR}/braces.cases)
suite_transcript_test(vorn_backquote ${CMAKE_CURRENT_LIST_DIR}/backquote.cases)
suite_transcript_test(vorn_expr ${CMAKE_CURRENT_LIST_DIR}/expr.cases)
suite_transcript_test(vorn_filetest ${CMAKE_CURRENT_LIST_DIR}/filetest.cases)
suite_transcript_test(vorn_control ${CMAKE_CURRENT_LIST_DIR}/control.cases)
suite_terminal_test(vorn_control_terminal ${CMAKE_CURRENT_LIST_DIR}/control.term)
suite_transcript_test(vorn_builtins_core ${CMAKE_CURRENT_LIST_DIR}/builtins.cases)
suite_transcript_test(vorn_limit ${CMAKE_CURRENT_LIST_DIR}/limit.cases)
suite_transcript_test(vorn_setup_scripts ${CMAKE_CURRENT_LIST_DIR}/setup-scripts.cases)
