# Jobs, time and nice, the directory stack and history: transcripts without a terminal, job
# control in a terminal, and the units with a crisp contract (time reports, the history list).
suite_transcript_test(vorn_jobs ${CMAKE_CURRENT_LIST_DIR}/jobs.cases)
suite_terminal_test(vorn_jobs_terminal ${CMAKE_CURRENT_LIST_DIR}/jobs.term)
suite_transcript_test(vorn_time ${CMAKE_CURRENT_LIST_DIR}/time.cases)
suite_gtest(vorn_time_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_test.cpp LIBS vorn_units)
suite_transcript_test(vorn_dirs ${CMAKE_CURRENT_LIST_DIR}/dirs.cases)
suite_transcript_test(vorn_history ${CMAKE_CURRENT_LIST_DIR}/history.cases)
suite_transcript_test(vorn_histfile ${CMAKE_CURRENT_LIST_DIR}/histfile.cases)
suite_gtest(vorn_history_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_test.cpp LIBS vorn_units)
