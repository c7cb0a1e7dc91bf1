// Fuzz target of the shell's script reading: each input is one script text, read by the command
// reader from an in-memory file line by line, then through alias expansion, the parser and `$`
// substitution of every command's words and redirection names, and the expression of an if,
// while, exit or @, with a few variables and aliases set. Nothing is executed: no fork, no exec,
// no here document is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.exp.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.set.h"
#include "vn.str.h"

using namespace vorn;
namespace fuzz_shell = vorn;
#include "shell_lines.h"

namespace {

// A script that reads on and on still ends: past this many lines the rest is not read.
constexpr int MAX_LINES = 2000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    shell_fuzz::set_up_shell();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fd = fuzz_input_fd(data, size);
    {
        input_source_guard source(fd);
        clear_lexer_state();
        for (int line = 0; line < MAX_LINES && shell_fuzz::read_one_line(); ++line) {
        }
    }
    clear_lexer_state();
    return 0;
}
