# Audit tests of the search, the endgame scorers and the search's thinking output: GoogleTest
# for node-level rules and the single-pawn verdicts, transcript cases for what the user sees.

suite_gtest(quillo-d-search-unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-search-test.cpp LIBS quillo_core)
suite_gtest(quillo-d-endgame SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-endgame-test.cpp LIBS quillo_core)
suite_gtest(quillo-d-eval SOURCES ${CMAKE_CURRENT_LIST_DIR}/d-eval-test.cpp LIBS quillo_core)
