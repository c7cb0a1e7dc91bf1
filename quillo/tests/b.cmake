# Tests of the evaluation, endgame scorers, search, transposition tables, position file and the
# search's output: GoogleTest for the internal routines, transcript cases for what the user sees,
# and a self-play game checked move by move by a referee of the tests' own.

# quillo-post with its position file in the working directory (never installed).
add_executable(quillo-post-here ${CMAKE_CURRENT_LIST_DIR}/b-here-main.cpp)
suite_warnings(quillo-post-here)
target_link_libraries(quillo-post-here PRIVATE ${QUILLO_LINK})
target_include_directories(quillo-post-here PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(quillo-post-here quillo_lang)

suite_gtest(quillo-b-eval SOURCES ${CMAKE_CURRENT_LIST_DIR}/b-eval-test.cpp LIBS quillo_core)
suite_transcript_test(quillo-b-search ${CMAKE_CURRENT_LIST_DIR}/b-search.cases)
suite_transcript_test(quillo-b-posfile ${CMAKE_CURRENT_LIST_DIR}/b-posfile.cases)

# Self-play at depths 1 to 3 in both builds, every move replayed by the tests' own referee.
add_test(NAME quillo-b-selfplay
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/b-selfplay.py ${SUITE_BIN_DIR})
set_tests_properties(quillo-b-selfplay PROPERTIES TIMEOUT 600)
# An interrupt, a pending input line and a line typed while pondering each stop the search.
add_test(NAME quillo-b-interrupt
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/b-interrupt.py ${SUITE_BIN_DIR})
set_tests_properties(quillo-b-interrupt PROPERTIES TIMEOUT 120)
suite_gtest(quillo-b-search-unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/b-search-test.cpp LIBS quillo_core)
