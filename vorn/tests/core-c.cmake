# Tests of faults found in the shell's start-up, reader and core builtins after their first build:
# each case shows one fault from outside, as a user meets it.
suite_transcript_test(vorn_c_core ${CMAKE_CURRENT_LIST_DIR}/c-core.cases)
