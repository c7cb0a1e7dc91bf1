# Tests of mail from the script library, without and with a display.
set(DAYLOOM_D_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
suite_transcript_test(dayloom-d-mail ${DAYLOOM_D_TESTS}/d-mail.cases)
suite_transcript_test(dayloom-d-display ${DAYLOOM_D_TESTS}/d-display.cases XVFB)
suite_transcript_test(dayloom-d-limits ${DAYLOOM_D_TESTS}/d-limits.cases)
