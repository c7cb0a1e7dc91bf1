# Tests of the calendar's rules, arrays and item commands at the edges of their ranges.
suite_gtest(dayloom_c_limits SOURCES ${CMAKE_CURRENT_LIST_DIR}/c-limits_test.cpp LIBS dayloom_lib)
suite_transcript_test(dayloom_c_commands ${CMAKE_CURRENT_LIST_DIR}/c-commands.cases)
