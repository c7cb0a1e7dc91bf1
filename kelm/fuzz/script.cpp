// Fuzz target of the shell's script reading: each input is one script text, read by the command
// reader from an in-memory file line by line, then through history and alias substitution, the
// parser and `$` substitution of every command's words and redirection names, with a few
// variables, aliases and history events set. Nothing is executed: no fork, no exec, no here
// document is read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "dol.h"
#include "fuzz_support.h"
#include "err.h"
#include "hist.h"
#include "kelm.h"
#include "lex.h"
#include "parse.h"
#include "set.h"
#include "str.h"

using namespace kelm;

namespace {

// A script that reads on and on still ends: past this many lines the rest is not read.
constexpr int MAX_LINES = 2000;

qchar **words_of(std::initializer_list<const char *> words) {
    qchar **vec = vec_new(words.size() + 1);
    std::size_t n = 0;
    for (const char *w : words) vec[n++] = qstr_from_text(w);
    return vec;
}

void set_words(var_node *tree, const char *name, std::initializer_list<const char *> words) {
    qchar *qname = qstr_from_text(name);
    set_var_vec(qname, words_of(words), tree, VAR_READWRITE);
    std::free(qname);
}

void remember_line(std::initializer_list<const char *> words) {
    word_node head{};
    init_word_list(&head);
    for (const char *w : words) append_word(&head, qstr_from_text(w));
    append_word(&head, qstr_from_text("\n"));
    hist_save_line(&head);
    free_words(&head);
}

// Substitutes the words of every command in the tree the way the executor would before it runs
// one; the results are thrown away.
void substitute_tree(cmd_node *node) {
    if (!node) return;
    if (node->kind == CMD_SIMPLE) expand_dollars(node);
    for (qchar *name : {node->in_word, node->out_word}) {
        if (!name || (name == node->in_word && (node->flags & CF_HEREDOC))) continue;
        std::free(expand_dollar_word(name));
    }
    substitute_tree(node->subtree);
    substitute_tree(node->left);
    substitute_tree(node->right);
}

// One line: lexed, alias-expanded, parsed and substituted. False once the input has ended.
bool read_one_line() {
    cmd_node *tree = nullptr;
    bool more = true;
    try {
        drop_deferred_error();
        lex_line(&lex_list);
        raise_deferred_error();
        expand_aliases(&lex_list);
        tree = parse_commands(lex_list.next, &lex_list, 0);
        raise_deferred_error();
        substitute_tree(tree);
    } catch (const shell_jump &) {
        more = !input_done;
    }
    free_tree(tree);
    free_words(&lex_list);
    release_expansion_results();
    drop_deferred_error();
    had_error = 0;
    input_done = 0;
    return more;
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
    // The shell's own descriptors lead nowhere: its messages and `$<` see an empty /dev/null.
    int null_fd = open("/dev/null", O_RDWR);
    for (int fd : {FD_SHELL_OUTPUT, FD_SHELL_DIAG, FD_OLD_STDIN}) dup2(null_fd, fd);
    close(null_fd);
    shell_output = FD_SHELL_OUTPUT;
    shell_diag = FD_SHELL_DIAG;
    old_stdin = FD_OLD_STDIN;
    init_word_list(&lex_list);
    set_words(var_tree, "x", {"a", "b c", "d"});
    set_words(var_tree, "empty", {});
    set_words(var_tree, "path", {"/bin", "/usr/bin"});
    set_words(var_tree, "file", {"/usr/lib/x.tar.gz"});
    set_words(var_tree, "status", {"0"});
    set_words(var_tree, "history", {"10"});
    set_words(alias_tree, "ll", {"ls", "-l", "!*"});
    set_words(alias_tree, "loop", {"loop"});
    set_words(alias_tree, "pair", {"echo", "!^;", "echo", "!$"});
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
    for (int line = 0; line < MAX_LINES && read_one_line(); ++line) {
    }
    reset_reader();
    close(fd);
    shell_input = saved_input;
    return 0;
}
