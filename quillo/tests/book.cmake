# Tests of the opening book, the opening classification and the game files.
suite_transcript_test(quillo_book ${CMAKE_CURRENT_LIST_DIR}/book.cases)
suite_gtest(quillo_eco_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/eco_index_test.cpp LIBS quillo_core)
add_dependencies(quillo_eco_index quillo_data)
suite_transcript_test(quillo_eco ${CMAKE_CURRENT_LIST_DIR}/eco.cases)
