// The per-line steps of the two shells' script targets: a line lexed, alias-expanded, parsed and
// substituted as the command loop would before running it, the expression of an if, while, exit
// or @ evaluated, and the reset after it. The shells share these names in their own namespaces:
// include this after the shell's lexer, parser, substitution, expression and error headers, with
// `fuzz_shell` an alias of the shell's namespace.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

namespace shell_fuzz {

// Sets a variable or an alias (tree) to the words.
inline void set_words(fuzz_shell::var_node *tree, const char *name,
                      std::initializer_list<const char *> words) {
    using namespace fuzz_shell;
    qchar **vec = vec_new(words.size() + 1);
    std::size_t n = 0;
    for (const char *w : words) vec[n++] = qstr_from_text(w);
    qchar *qname = qstr_from_text(name);
    set_var_vec(qname, vec, tree, VAR_READWRITE);
    std::free(qname);
}

// What every script meets: the shell's own descriptors on /dev/null (its messages go nowhere,
// `$<` reads an empty input), a few variables and aliases, an empty line list.
inline void set_up_shell() {
    using namespace fuzz_shell;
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
    set_words(alias_tree, "ll", {"ls", "-l", "!*"});
    set_words(alias_tree, "loop", {"loop"});
    set_words(alias_tree, "pair", {"echo", "!^;", "echo", "!$"});
}

// True when the word holds a backquote: expanding it would run a command.
inline bool has_backquote(const fuzz_shell::qchar *word) {
    for (; *word; ++word)
        if ((*word & fuzz_shell::CHAR_MASK) == '`') return true;
    return false;
}

// Evaluates the expression of a command that has one (if, while, exit; @ after its name and
// operator), as the builtin would after substitution, its operands not file-name expanded. One
// with a { command } operand or a backquote (a file inquiry expands its file word) is left alone:
// either would run a command.
inline void evaluate_expression(fuzz_shell::cmd_node *node) {
    using namespace fuzz_shell;
    qchar **words = node->words;
    if (!words || !words[0]) return;
    qchar **position = nullptr;
    if (qstr_equal_text(words[0], "if") || qstr_equal_text(words[0], "while") || qstr_equal_text(words[0], "exit"))
        position = words + 1;
    else if (qstr_equal_text(words[0], "@") && words[1] && words[2])
        position = words + 3;
    if (!position) return;
    for (qchar **word = position; *word; ++word)
        if (qstr_equal_text(*word, "{") || has_backquote(*word)) return;
    std::free(expr_or(position, EXPR_NOGLOB));
}

// Substitutes the words of every command in the tree the way the executor would before it runs
// one (here documents are not read) and evaluates the expressions; the results are thrown away.
inline void substitute_tree(fuzz_shell::cmd_node *node) {
    using namespace fuzz_shell;
    if (!node) return;
    if (node->kind == CMD_SIMPLE) {
        expand_dollars(node);
        evaluate_expression(node);
    }
    for (qchar *name : {node->in_word, node->out_word}) {
        if (!name || (name == node->in_word && (node->flags & CF_HEREDOC))) continue;
        std::free(expand_dollar_word(name));
    }
    substitute_tree(node->subtree);
    substitute_tree(node->left);
    substitute_tree(node->right);
}

// One line: lexed, alias-expanded, parsed and substituted, then everything it left freed and
// the error state cleared. False once the input has ended.
inline bool read_one_line() {
    using namespace fuzz_shell;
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

}  // namespace shell_fuzz
