# Turns skeleton.txt, the generated scanner's run time, into the built-in line array of morl, so
# that the program carries the skeleton and "morl -S skeleton.txt" writes the same scanner.
set(MORL_SKELETON_TXT ${CMAKE_CURRENT_SOURCE_DIR}/skeleton.txt)
set(MORL_SKELETON_CPP ${CMAKE_CURRENT_BINARY_DIR}/skeleton_lines.cpp)
set(MORL_SKELETON_SCRIPT [=[
import sys
src, dst = sys.argv[1], sys.argv[2]
with open(src, 'rb') as f:
    data = f.read()
lines = data.split(b'\n')
if lines and lines[-1] == b'':
    lines.pop()
def literal(line):
    out = []
    for b in line:
        c = chr(b)
        if c in '\\"':
            out.append('\\' + c)
        elif 32 <= b < 127 and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'
with open(dst + '.tmp', 'w') as f:
    f.write('// Generated from skeleton.txt by skeleton.cmake; do not edit.\n')
    f.write('namespace morl {\n')
    f.write('extern const char *const skeleton_lines[];\n')
    f.write('extern const int skeleton_line_count;\n')
    f.write('const char *const skeleton_lines[] = {\n')
    for line in lines:
        f.write('    ' + literal(line) + ',\n')
    f.write('};\n')
    f.write('const int skeleton_line_count = %d;\n' % len(lines))
    f.write('}  // namespace morl\n')
import os
os.replace(dst + '.tmp', dst)
]=])
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/skeleton_lines.py "${MORL_SKELETON_SCRIPT}")
add_custom_command(
  OUTPUT ${MORL_SKELETON_CPP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_BINARY_DIR}/skeleton_lines.py
          ${MORL_SKELETON_TXT} ${MORL_SKELETON_CPP}
  DEPENDS ${MORL_SKELETON_TXT} ${CMAKE_CURRENT_SOURCE_DIR}/skeleton.cmake
  COMMENT "Generating the built-in morl skeleton"
  VERBATIM)
set(MORL_SKELETON_SOURCES ${MORL_SKELETON_CPP})

# C++ scanners include the class header from the installed include directory.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/MorlLexer.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
