# Tests of the shell's start-up, command loop, errors, text and output, allocator, reader and
# lexer and the builtin dispatcher: transcripts run the shell from outside, unit tests check the
# routines with crisp contracts.
suite_transcript_test(vorn_a_startup ${CMAKE_CURRENT_LIST_DIR}/a-startup.cases)
suite_transcript_test(vorn_a_lex ${CMAKE_CURRENT_LIST_DIR}/a-lex.cases)
suite_transcript_test(vorn_a_loop ${CMAKE_CURRENT_LIST_DIR}/a-loop.cases)
suite_transcript_test(vorn_a_builtins ${CMAKE_CURRENT_LIST_DIR}/a-builtins.cases)
suite_gtest(vorn_a_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-text.cpp ${CMAKE_CURRENT_LIST_DIR}/a-alloc.cpp
            ${CMAKE_CURRENT_LIST_DIR}/a-reader.cpp ${CMAKE_CURRENT_LIST_DIR}/a-table.cpp
            LIBS vorn_units)
suite_terminal_test(vorn_a_terminal ${CMAKE_CURRENT_LIST_DIR}/a-terminal.term)
suite_transcript_test(vorn_a_output ${CMAKE_CURRENT_LIST_DIR}/a-output.cases)
