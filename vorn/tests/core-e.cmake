# Tests added by the second audit of the whole shell, for faults that cross units: one script
# ending at the same error whether it comes from a file, the standard input, a pipe or -c; a
# runaway source; interrupts reaching subshells that run shell code.
suite_transcript_test(vorn_e_unwind ${CMAKE_CURRENT_LIST_DIR}/e-unwind.cases)
suite_transcript_test(vorn_e_signals ${CMAKE_CURRENT_LIST_DIR}/e-signals.cases)
