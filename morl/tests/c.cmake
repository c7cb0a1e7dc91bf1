# Tests added by the audit of the scanner generator's front end: the grammar's error recovery,
# the -T trace of pattern characters, and code text kept whole.
suite_transcript_test(morl_c_recovery ${CMAKE_CURRENT_LIST_DIR}/c-recovery.cases)
suite_transcript_test(morl_c_trace ${CMAKE_CURRENT_LIST_DIR}/c-trace.cases)
suite_transcript_test(morl_c_action_text ${CMAKE_CURRENT_LIST_DIR}/c-action-text.cases)
