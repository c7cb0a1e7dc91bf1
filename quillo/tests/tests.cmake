# The chess engine's tests, one per behaviour: GoogleTest for the internal routines, transcript
# cases for what the user sees, and scripts for what needs timing from outside (interrupts,
# signals) or a referee of the tests' own (self-play).

# quillo-post with its position file in the working directory (never installed).
add_executable(quillo-post-here ${CMAKE_CURRENT_LIST_DIR}/posfile_here_main.cpp)
suite_warnings(quillo-post-here)
target_link_libraries(quillo-post-here PRIVATE ${QUILLO_LINK})
target_include_directories(quillo-post-here PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(quillo-post-here quillo_lang)

# Internal routines.
foreach(topic movegen makemove keys record message_format notation clock eval endgame pieces ttable
              posfile_records search eco_index listing_name book_reader)
  suite_gtest(quillo_${topic} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${topic}_test.cpp LIBS quillo_core)
endforeach()
# The classification index test reads the index made at build time.
add_dependencies(quillo_eco_index quillo_data)

# The default data paths follow the data directory: the engine compiled once more for a directory
# of its own, so a path that ignores the configured one shows whatever the build's directory is.
set(QUILLO_TEST_LIBDIR "/nonexistent/quillo-data")
suite_gtest(quillo_data_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_paths_test.cpp ${QUILLO_SOURCES})
target_include_directories(quillo_data_paths PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(quillo_data_paths PRIVATE QUILLO_LIBDIR="${QUILLO_TEST_LIBDIR}"
                           CONFIGURED_LIBDIR="${QUILLO_TEST_LIBDIR}")

# What the user sees.
foreach(topic startup lang commands editor user_moves takeback posfile game_end thinking book eco
              gamefile)
  suite_transcript_test(quillo_${topic} ${CMAKE_CURRENT_LIST_DIR}/${topic}.cases)
endforeach()

# Self-play at depths 1 to 3 in both builds, every move replayed by the tests' own referee.
add_test(NAME quillo_selfplay
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/selfplay.py ${SUITE_BIN_DIR})
set_tests_properties(quillo_selfplay PROPERTIES TIMEOUT 600)
# An interrupt, a pending input line, a line typed while pondering and a line left in a closed
# pipe each stop the search.
add_test(NAME quillo_interrupt
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/interrupt.py ${SUITE_BIN_DIR})
set_tests_properties(quillo_interrupt PROPERTIES TIMEOUT 180)
# The termination signal at the prompt and during a search.
add_test(NAME quillo_signals
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/signals.py ${SUITE_BIN_DIR})
set_tests_properties(quillo_signals PROPERTIES TIMEOUT 60)
# The benchmark's referee: legal moves, notation and the end-of-game verdicts its match relies on.
add_test(NAME quillo_bench_referee
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bench_referee.py)
