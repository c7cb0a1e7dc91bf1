# Audit tests of the evaluation, the endgame scorers, the search and what the search shows:
# GoogleTest for node-level rules, square tables and the single-pawn verdicts, a transcript for
# the hint, and a script that ponders with a line left in a closed pipe.

suite_gtest(quillo-d-search-unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-search-test.cpp LIBS quillo_core)
suite_gtest(quillo-d-endgame SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-endgame-test.cpp LIBS quillo_core)
suite_gtest(quillo-d-eval SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-eval-test.cpp LIBS quillo_core)
suite_transcript_test(quillo-d-think ${CMAKE_CURRENT_LIST_DIR}/d-think.cases)
# A line left in a closed pipe is input that has not ended: the computer ponders, then reads it.
add_test(NAME quillo-d-ponder
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/d-ponder.py ${SUITE_BIN_DIR})
set_tests_properties(quillo-d-ponder PROPERTIES TIMEOUT 60)
