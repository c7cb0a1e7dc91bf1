# Tests of the opening book, the opening classification and the game files.
suite_transcript_test(quillo_book ${CMAKE_CURRENT_LIST_DIR}/book.cases)
