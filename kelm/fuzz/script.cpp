// Fuzz target of the shell's script reading: each input is one script text, read by the command
// reader from an in-memory file line by line, then through history and alias substitution, the
// parser and `$` substitution of every command's words and redirection names, and the expression
// of an if, while, exit or @, with a few variables, aliases and history events set. Nothing is
// executed: no fork, no exec, no here document is read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "dol.h"
#include "fuzz_support.h"
#include "err.h"
#include "exp.h"
#include "hist.h"
#include "kelm.h"
#include "lex.h"
#include "parse.h"
#include "set.h"
#include "str.h"

using namespace kelm;
namespace fuzz_shell = kelm;
#include "shell_lines.h"

namespace {

// A script that reads on and on still ends: past this many lines the rest is not read.
constexpr int MAX_LINES = 2000;

void remember_line(std::initializer_list<const char *> words) {
    word_node head{};
    init_word_list(&head);
    for (const char *w : words) append_word(&head, qstr_from_text(w));
    append_word(&head, qstr_from_text("\n"));
    hist_save_line(&head);
    free_words(&head);
}

// The reader's texts and store are empty again, as at the start of a fresh input.
void reset_reader() {
    input_store_free();
    input_blocks = {0, 0, 0, 0, nullptr};
    input_seekable = 0;
    alias_words = eval_words = nullptr;
    alias_pos = eval_pos = nullptr;
    command_text = command_text_pos = nullptr;
    clear_lexer_state();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    shell_fuzz::set_up_shell();
    shell_fuzz::set_words(var_tree, "history", {"10"});
    remember_line({"echo", "one", "two"});
    remember_line({"cat", "<", "in", ">", "out"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fd = fuzz_input_fd(data, size);
    int saved_input = shell_input;
    shell_input = fd;
    reset_reader();
    input_init_seekable();
    for (int line = 0; line < MAX_LINES && shell_fuzz::read_one_line(); ++line) {
    }
    reset_reader();
    close(fd);
    shell_input = saved_input;
    return 0;
}
