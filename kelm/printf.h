// The printf-style engine of the shell. It knows the conversions d u o x c s S a % with the
// flags "-", "0" (or "."), width, precision and "#"; "l" reads a 64-bit long. %S prints a qchar
// string, %a switches the display attributes of what follows. Front ends in sh.print.h send the
// result to the output buffer or into memory.
#pragma once

#include <cstdarg>

namespace kelm {

// Receives each produced character, or-ed with the current attribute word.
using format_sink = void (*)(int c, void *context);

void format_output(format_sink sink, void *context, const char *format, va_list arguments);

}  // namespace kelm
