# kelm's tests, one file per behaviour: transcripts run the shell as a user does, the unit tests
# check the routines with crisp contracts.
foreach(topic startup lex history alias parse redirect search vars dollar heredoc builtins glob control expr dirs procs time)
  suite_transcript_test(kelm_${topic} ${CMAKE_CURRENT_LIST_DIR}/${topic}.cases)
endforeach()
# The sanitizer build runs on the system allocator, so the shell's own allocator is not there to see.
if(NOT SUITE_SANITIZE)
  suite_transcript_test(kelm_memory ${CMAKE_CURRENT_LIST_DIR}/memory.cases)
endif()
foreach(unit text alloc hist errors vars jobs time pattern interrupt)
  suite_gtest(kelm_${unit}_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS kelm_units)
endforeach()
suite_terminal_test(kelm_terminal ${CMAKE_CURRENT_LIST_DIR}/terminal.term)
suite_terminal_test(kelm_jobs ${CMAKE_CURRENT_LIST_DIR}/jobs.term)
suite_terminal_test(kelm_filec ${CMAKE_CURRENT_LIST_DIR}/filec.term)
