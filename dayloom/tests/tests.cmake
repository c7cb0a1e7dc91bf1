# The calendar's tests, one file per behaviour, each one CTest test named dayloom_<file>:
# unit tests of the calendar library (GoogleTest, <topic>_test.cpp) and transcript cases of the
# program run as a user runs it (<topic>.cases; those needing a display run under Xvfb).
set(DAYLOOM_TESTS ${CMAKE_CURRENT_LIST_DIR})
foreach(topic dates containers rules items textreader parse objects calendar)
  suite_gtest(dayloom_${topic} SOURCES ${DAYLOOM_TESTS}/${topic}_test.cpp LIBS dayloom_lib)
endforeach()
foreach(topic date_commands item_commands calendar_commands calfile save text_modes startup
        dateeditor mail generated_files)
  suite_transcript_test(dayloom_${topic} ${DAYLOOM_TESTS}/${topic}.cases)
endforeach()
foreach(topic startup_display display display_files)
  suite_transcript_test(dayloom_${topic} ${DAYLOOM_TESTS}/${topic}.cases XVFB)
endforeach()
