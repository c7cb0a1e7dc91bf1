// The printf-style engine of the shell. It knows the conversions d u o x c s S % with the flags
// "-", "0" (or "."), width, precision and "#"; "l" reads a long, so that addresses print whole.
// %S prints a qchar string. Front ends in print.h send the result to the output buffer or into
// memory.
#pragma once

#include <cstdarg>

namespace kelm {

// Receives each produced character.
using format_sink = void (*)(int c, void *context);

void format_output(format_sink sink, void *context, const char *format, va_list arguments);

}  // namespace kelm
