# Build and test helpers shared by every program of the suite: one warning policy, one place for
# the sanitizer switch, and one way to register each kind of test (transcripts, terminal cases,
# GoogleTest, X display cases).

option(SUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Debian's own interpreter, when present, so tests do not depend on a user's Python setup.
if(EXISTS /usr/bin/python3 AND NOT Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(GTest)

set(SUITE_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${SUITE_BIN_DIR})
set(SUITE_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)

# Warning flags and the sanitizer switch, for any target of ours.
function(suite_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Programs with an allocator of their own step aside for the sanitizers' allocator.
  if(SUITE_SANITIZE OR SUITE_FUZZ)
    target_compile_definitions(${target} PRIVATE SUITE_SANITIZE=1)
  endif()
endfunction()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# suite_program(TARGET SOURCES files... [LIBS libs...]): an installed program in build/bin.
function(suite_program target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  suite_warnings(${target})
  if(P_LIBS)
    target_link_libraries(${target} PRIVATE ${P_LIBS})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# suite_library(TARGET SOURCES files... [LIBS libs...]): a static library shared by a program and
# its unit tests.
function(suite_library target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${P_SOURCES})
  suite_warnings(${target})
  if(P_LIBS)
    target_link_libraries(${target} PUBLIC ${P_LIBS})
  endif()
endfunction()

# suite_transcript_test(NAME CASEFILE [XVFB]): every case of CASEFILE as one CTest test.
function(suite_transcript_test name casefile)
  cmake_parse_arguments(P "XVFB" "" "" ${ARGN})
  get_filename_component(abs ${casefile} ABSOLUTE)
  set(cmd ${Python3_EXECUTABLE} ${SUITE_TOOLS_DIR}/transcript.py
      --bin ${SUITE_BIN_DIR} --build ${CMAKE_BINARY_DIR} ${abs})
  if(P_XVFB)
    set(cmd ${Python3_EXECUTABLE} ${SUITE_TOOLS_DIR}/with-xvfb.py -- ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# suite_terminal_test(NAME CASEFILE): terminal cases run in an 80x24 tmux pane.
function(suite_terminal_test name casefile)
  get_filename_component(abs ${casefile} ABSOLUTE)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${SUITE_TOOLS_DIR}/termcase.py
           --bin ${SUITE_BIN_DIR} --build ${CMAKE_BINARY_DIR} ${abs})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# suite_gtest(NAME SOURCES files... [LIBS libs...]): a GoogleTest executable as one CTest test.
function(suite_gtest name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest is needed for ${name}: install libgtest-dev")
  endif()
  add_executable(${name} ${P_SOURCES})
  suite_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# suite_xvfb_test(NAME COMMAND cmd args...): any command with an X display of its own.
function(suite_xvfb_test name)
  cmake_parse_arguments(P "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${SUITE_TOOLS_DIR}/with-xvfb.py -- ${P_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# In-process fuzz targets (clang's libFuzzer), built only in a tree configured with SUITE_FUZZ
# (`make fuzz`). Every unit is instrumented for coverage and the sanitizers; each target links the
# fuzzer's own main.
option(SUITE_FUZZ "Build the in-process fuzz targets (needs clang)" OFF)
if(SUITE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_all)
  set(SUITE_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
  file(WRITE ${SUITE_FUZZ_LIST} "")
endif()

# suite_fuzz(NAME SOURCES files... [LIBS libs...] [SEEDS files-or-folders...] [DICT file]
# [CATCH_EXIT]): one fuzz target in build/fuzz/. Its seed corpus is the listed test inputs; a
# `.cases`, `.term` or `.scan` file gives one seed per section, so the tests' own scripts start the
# search. A DICT file (libFuzzer's dictionary format: the reader's words and operators) goes beside
# the executable as NAME.dict, where tools/fuzz-run.py finds it. Every target may include
# tools/fuzz/fuzz_support.h; CATCH_EXIT links it with exit wrapped, for programs whose fatal errors
# end the process (see run_catching_exit there).
function(suite_fuzz name)
  if(NOT SUITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(P "CATCH_EXIT" "DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(P_DICT)
    configure_file(${P_DICT} ${CMAKE_BINARY_DIR}/fuzz/${name}.dict COPYONLY)
  endif()
  if(P_CATCH_EXIT)
    list(APPEND P_SOURCES ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzz_exit.cpp)
  endif()
  add_executable(${name} ${P_SOURCES})
  suite_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/fuzz)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(P_CATCH_EXIT)
    target_link_options(${name} PRIVATE -Wl,--wrap=exit)
  endif()
  add_dependencies(fuzz_all ${name})
  set(seeds)
  foreach(seed ${P_SEEDS})
    get_filename_component(abs ${seed} ABSOLUTE)
    list(APPEND seeds ${abs})
  endforeach()
  list(JOIN seeds "\t" seed_text)
  file(APPEND ${SUITE_FUZZ_LIST} "${name}\t${CMAKE_BINARY_DIR}/fuzz/${name}\t${seed_text}\n")
endfunction()
