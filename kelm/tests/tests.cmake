# kelm's tests, one file per behaviour: transcripts run the shell as a user does, the unit tests
# check the routines with crisp contracts.
foreach(topic startup lex history alias parse redirect search vars dollar heredoc builtins)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${topic}.cases)
    suite_transcript_test(kelm_${topic} ${CMAKE_CURRENT_LIST_DIR}/${topic}.cases)
  endif()
endforeach()
foreach(unit text alloc hist errors)
  suite_gtest(kelm_${unit} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS kelm_units)
endforeach()
