# Tests of the audit's fixes and of paths without a test before: take-back and castling rights,
# the position keys pinned to their construction from seed 1, the game record's bound, and the
# termination signal.
suite_transcript_test(quillo-c-takeback ${CMAKE_CURRENT_LIST_DIR}/c-takeback.cases)
suite_gtest(quillo-c-units
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/c-keys-test.cpp ${CMAKE_CURRENT_LIST_DIR}/c-record-test.cpp
            LIBS quillo_core)
add_test(NAME quillo-c-signals
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/c-signals.py ${SUITE_BIN_DIR})
set_tests_properties(quillo-c-signals PROPERTIES TIMEOUT 60)
