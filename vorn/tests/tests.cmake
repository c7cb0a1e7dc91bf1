# The shell's tests, one file per behaviour; each CTest name is vorn_ and the file's stem, so
# `ctest -R vorn_alias` runs the alias cases and `ctest -R vorn_` the whole shell.
#   *.cases      transcripts: the shell run from outside, as a user runs it
#   *.term       the shell at a terminal (tmux pane)
#   *_test.cpp   GoogleTest tests of the routines with crisp contracts
set(VORN_TRANSCRIPTS
  startup lex source loop errors hooks signals builtins echo alias output
  parse pipeline redirect heredoc exec search vars dollar at
  glob braces backquote expr filetest control limit setup_scripts
  job_builtins time dirs history histfile
  bindkey setty termcap prompt sched rmstar which ls_F watch complete)
foreach(topic ${VORN_TRANSCRIPTS})
  suite_transcript_test(vorn_${topic} ${CMAKE_CURRENT_LIST_DIR}/${topic}.cases)
endforeach()

foreach(topic terminal jobs control_terminal history_typed editor refresh modes autologout completion
  spell sched_wakeup run_help rmstar_terminal)
  suite_terminal_test(vorn_${topic} ${CMAKE_CURRENT_LIST_DIR}/${topic}.term)
endforeach()

set(VORN_UNIT_TESTS
  qchar_test print_test alloc_test reader_test builtin_table_test
  parse_test jobs_test search_test vars_test at_test glob_test match_test time_test history_test
  watch_test complete_rules_test run_help_test stopped_editor_test spell_test completed_word_test
  completion_codes_test lock_password_test)
foreach(unit ${VORN_UNIT_TESTS})
  suite_gtest(vorn_${unit} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp LIBS vorn_units)
endforeach()

set(VORN_EDITOR_UNIT_TESTS edit_commands_test vi_mode_test key_sequences_test history_browse_test)
foreach(unit ${VORN_EDITOR_UNIT_TESTS})
  suite_gtest(vorn_${unit} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp LIBS vorn_units)
endforeach()

# The private terminal descriptions of the editor tests, compiled into the build tree: the
# GoogleTest screen tests and the .term cases find them through TERMINFO.
find_program(VORN_TIC tic REQUIRED)
set(VORN_TERMINFO ${CMAKE_BINARY_DIR}/terminfo)
add_custom_command(OUTPUT ${VORN_TERMINFO}/v/vorn-ins ${VORN_TERMINFO}/v/vorn-plain
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORN_TERMINFO}
  COMMAND ${VORN_TIC} -x -o ${VORN_TERMINFO} ${CMAKE_CURRENT_LIST_DIR}/terminals.ti
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/terminals.ti
  COMMENT "Compiling the test terminal descriptions")
add_custom_target(vorn_test_terminals ALL DEPENDS ${VORN_TERMINFO}/v/vorn-ins ${VORN_TERMINFO}/v/vorn-plain)

foreach(unit refresh_test screen_test prompt_test)
  suite_gtest(vorn_${unit} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp LIBS vorn_units)
  add_dependencies(vorn_${unit} vorn_test_terminals)
  set_tests_properties(vorn_${unit} PROPERTIES ENVIRONMENT "TERMINFO=${VORN_TERMINFO}")
endforeach()
