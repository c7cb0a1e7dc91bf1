# Tests of the calendar's dates, rules, items, tables, parser, start-up and item and date
# commands.
suite_gtest(dayloom_a_dates SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-dates_test.cpp LIBS dayloom_lib)
suite_gtest(dayloom_a_tables SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-tables_test.cpp LIBS dayloom_lib)
suite_gtest(dayloom_a_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-parse_test.cpp LIBS dayloom_lib)
suite_gtest(dayloom_a_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-rules_test.cpp LIBS dayloom_lib)
suite_transcript_test(dayloom_a_commands ${CMAKE_CURRENT_LIST_DIR}/a-commands.cases)
suite_transcript_test(dayloom_a_startup ${CMAKE_CURRENT_LIST_DIR}/a-startup.cases)
suite_transcript_test(dayloom_a_display ${CMAKE_CURRENT_LIST_DIR}/a-display.cases XVFB)
suite_gtest(dayloom_a_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/a-objects_test.cpp LIBS dayloom_lib)
