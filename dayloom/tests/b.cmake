# Tests of the calendar's files, calendar objects, listings, date editor, printing and
# display mode (the script library under Xvfb).
set(DAYLOOM_B_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
suite_transcript_test(dayloom-b-calfile ${DAYLOOM_B_TESTS}/b-calfile.cases)
suite_transcript_test(dayloom-b-save ${DAYLOOM_B_TESTS}/b-save.cases)
suite_transcript_test(dayloom-b-calobj ${DAYLOOM_B_TESTS}/b-calobj.cases)
suite_transcript_test(dayloom-b-dateeditor ${DAYLOOM_B_TESTS}/b-dateeditor.cases)
suite_transcript_test(dayloom-b-cli ${DAYLOOM_B_TESTS}/b-cli.cases)
suite_transcript_test(dayloom-b-display ${DAYLOOM_B_TESTS}/b-display.cases XVFB)
suite_gtest(dayloom-b-calendar SOURCES ${DAYLOOM_B_TESTS}/b-calendar-test.cpp LIBS dayloom_lib)
suite_transcript_test(dayloom-b-lib ${DAYLOOM_B_TESTS}/b-lib.cases)
