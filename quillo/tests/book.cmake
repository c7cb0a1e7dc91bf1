# Tests of the opening book, the opening classification and the game files.
suite_transcript_test(quillo_book ${CMAKE_CURRENT_LIST_DIR}/book.cases)
suite_gtest(quillo_eco_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/eco_index_test.cpp LIBS quillo_core)
add_dependencies(quillo_eco_index quillo_data)
suite_transcript_test(quillo_eco ${CMAKE_CURRENT_LIST_DIR}/eco.cases)
suite_transcript_test(quillo_gamefile ${CMAKE_CURRENT_LIST_DIR}/gamefile.cases)
suite_gtest(quillo_listing_name SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_name_test.cpp LIBS quillo_core)
