# Tests of the board, move generation, notation, clocks, language file and the command reader.
suite_gtest(quillo-a-movegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-movegen-test.cpp LIBS quillo_core)
suite_transcript_test(quillo-a-startup ${CMAKE_CURRENT_LIST_DIR}/a-startup.cases)
suite_transcript_test(quillo-a-lang ${CMAKE_CURRENT_LIST_DIR}/a-lang.cases)
suite_transcript_test(quillo-a-moves ${CMAKE_CURRENT_LIST_DIR}/a-moves.cases)
suite_transcript_test(quillo-a-interface ${CMAKE_CURRENT_LIST_DIR}/a-interface.cases)
suite_gtest(quillo-a-text SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-text-test.cpp LIBS quillo_core)

# The perft benchmark program for tests/a-perft-bench.sh (not a test: the deep counts take minutes).
add_executable(quillo-perft ${CMAKE_CURRENT_LIST_DIR}/a-perft-bench.cpp)
suite_warnings(quillo-perft)
set_target_properties(quillo-perft PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(quillo-perft PRIVATE quillo_core)
