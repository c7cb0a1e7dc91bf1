# Scanners that must build cleanly and stay within their tables: the cases of d-scanners.cases
# under every table form they name, compiled with warnings as errors and under the sanitizers.
set(MORL_D_DIR ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME morl_d_clean_scanners
  COMMAND ${Python3_EXECUTABLE} ${MORL_D_DIR}/b-run.py --morl $<TARGET_FILE:morl>
          --include ${MORL_D_DIR}/..
          "--cflags=-Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=undefined"
          ${MORL_D_DIR}/d-scanners.cases)
set_tests_properties(morl_d_clean_scanners PROPERTIES TIMEOUT 600)
