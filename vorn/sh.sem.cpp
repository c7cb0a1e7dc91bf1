// Command-tree execution. execute_tree walks a parsed tree: sequences, "&&"
// and "||" are evaluated here; a simple command or subshell gets its words
// substituted, its nice / nohup / hup / time prefixes applied, and then runs
// either inside the shell (a builtin without a reason to fork) or in a child
// made by the job machinery. Pipes are made here and every command's
// descriptors 0, 1 and 2 are set up for its redirections.
#include "sh.sem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sh.dol.h"
#include "sh.err.h"
#include "sh.glob.h"
#include "sh.exec.h"
#include "sh.h"
#include "sh.init.h"
#include "sh.misc.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

pid_t last_background_pid = 0;

namespace {

const builtin_row *current_builtin = nullptr;
int forked = 0;
int current_want_tty = -1;
bool chld_blocked = false;
sigset_t chld_saved_mask;

constexpr std::size_t NAME_MAX_BYTES = 1024;

void block_chld() {
    if (!chld_blocked) {
        block_sigchld(&chld_saved_mask);
        chld_blocked = true;
    }
}

void unblock_chld() {
    if (chld_blocked) {
        restore_sigmask(&chld_saved_mask);
        chld_blocked = false;
    }
}

// Asked several times for every command: the first letters settle most answers.
bool name_is(const builtin_row *row, const char *name) {
    return row && row->name[0] == name[0] && std::strcmp(row->name, name) == 0;
}

// The builtins that still run under -n: flow control and the ones that do nothing.
bool runs_without_execute(const builtin_row *row) {
    static const char *const names[] = {"break", "continue", "else",  "end",   "foreach", "goto",  "if",
                                        "repeat", "breaksw", "switch", "while", ":",      "case",  "default",
                                        "endif",  "endsw"};
    if (!row)
        return false;
    if (row->handler == bi_label)
        return true;
    for (const char *n : names)
        if (name_is(row, n))
            return true;
    return false;
}

// Removes the first n words of the command's vector.
void drop_words(cmd_node *node, std::size_t n) { vec_drop_front(node->words, n); }

bool word_is(const qchar *w, const char *text) { return w && qstr_equal_text(w, text) && !(w[0] & CHAR_QUOTED); }

void apply_prefixes(cmd_node *node) {
    for (;;) {
        qchar **w = node->words;
        if (!w[0] || !w[1])
            return;
        if (word_is(w[0], "nice")) {
            bool signed_number = w[1][0] == '+' || w[1][0] == '-';
            if (signed_number && !w[2])
                return;  // "nice" with only a signed number is the nice builtin
            if (signed_number) {
                set_command_name("nice");
                node->nice = static_cast<std::int8_t>(qstr_to_num(w[1]));
                drop_words(node, 2);
            } else {
                node->nice = 4;
                drop_words(node, 1);
            }
            node->flags |= CF_WITH_NICE;
        } else if (word_is(w[0], "nohup")) {
            node->flags |= CF_WITH_NOHUP;
            drop_words(node, 1);
        } else if (word_is(w[0], "hup")) {
            node->flags |= CF_WITH_HUP;
            drop_words(node, 1);
        } else if (word_is(w[0], "time")) {
            node->flags |= CF_WITH_TIME;
            drop_words(node, 1);
        } else {
            return;
        }
    }
}

int status_value() {
    const char *text = narrow_qstr(var_value(STR_status, var_tree));
    return std::atoi(text ? text : "0");
}

// A narrowed redirection name, refused when it does not fit the name buffer.
char *redirect_path(cmd_node *node, const qchar *word) {
    qchar *name = expand_redirect_name(node, word);
    char *text = text_dup(narrow_qstr(name));
    free(name);
    if (std::strlen(text) >= NAME_MAX_BYTES) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.40s...", text);
        free(text);
        raise_error(e_name_system_text, shown, std::strerror(ENAMETOOLONG));
    }
    return text;
}

[[noreturn]] void raise_open_error(char *path, int error) {
    // The message is formatted before the path is released.
    char message[NAME_MAX_BYTES + 16];
    std::snprintf(message, sizeof message, "%s", path);
    free(path);
    raise_error(e_name_system_text, message, std::strerror(error));
}

// Opens an output file for a redirection; noclobber creates exclusively so a
// file made between the check and the open is never truncated.
int open_output(cmd_node *node, char *path) {
    int fd = -1;
    bool append = node->flags & CF_OUT_APPEND;
    if (append) {
        fd = open(path, O_WRONLY | O_APPEND);
        if (fd >= 0)
            return fd;
    }
    bool guard = !(node->flags & CF_CLOBBER) && var_lookup(STR_noclobber, var_tree);
    if (guard) {
        if (append)
            raise_open_error(path, errno);
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            return fd;
        int error = errno;
        if (error == EEXIST) {
            struct stat st;
            if (stat(path, &st) == 0 && S_ISCHR(st.st_mode)) {
                fd = open(path, O_WRONLY);
                if (fd >= 0)
                    return fd;
                raise_open_error(path, errno);
            }
            char message[NAME_MAX_BYTES + 16];
            std::snprintf(message, sizeof message, "%s", path);
            free(path);
            raise_error(e_file_exists, message);
        }
        raise_open_error(path, error);
    }
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        raise_open_error(path, errno);
    return fd;
}

// Waits for the forked members of a pipeline whose last member, a builtin,
// ran in the shell. Their input ends when the shell's copies of the pipe
// close. As the last member, a nonzero status of the builtin stands.
void collect_pipeline(bool failed) {
    // An error has already cleared fds_on_std, but 0, 1 and 2 are still the
    // command's: the pipe's read end must close or its writer never ends.
    if (fds_on_std || failed)
        close_std_fds();
    // The forks of the earlier members left the child-status signal blocked.
    unblock_chld();
    malloc_ptr<qchar> builtin_status(qstr_dup(var_value(STR_status, var_tree)));
    wait_foreground();
    if (!qstr_equal_text(builtin_status.get(), "0"))
        set_var(STR_status, builtin_status.release(), VAR_READWRITE);
}

// In a child, nothing may unwind back into the shell's command loop.
[[noreturn]] void child_leave() { leave_with_status(); }

// What execute_tree runs after a node: the right side of a pipe, a list, "||" or "&&", with the
// pipe it reads from (made in link, two descriptors that execute_tree keeps).
struct next_step {
    cmd_node *node;
    int *pipe_in;
    int *pipe_out;
    int *link;
};

void run_node(cmd_node *node, int want_tty, int *pipe_in, int *pipe_out, next_step &next);

}  // namespace

void make_pipe(int *fds) {
    int raw[2];
    if (pipe(raw) < 0)
        raise_error(e_cannot_make_pipe);
    for (int i = 0; i < 2; ++i) {
        if (raw[i] <= 2) {
            int high = dup_above(raw[i], -1);
            close(raw[i]);
            raw[i] = high;
        }
    }
    if (raw[0] < 0 || raw[1] < 0) {
        if (raw[0] >= 0)
            close(raw[0]);
        if (raw[1] >= 0)
            close(raw[1]);
        raise_error(e_cannot_make_pipe);
    }
    fds[0] = raw[0];
    fds[1] = raw[1];
}

qchar *expand_redirect_name(cmd_node *node, const qchar *word) {
    malloc_ptr<qchar> one(expand_dollar_word(word));
    if (!one)
        return qstr_dup(word);
    // The name must be one file: several matches are ambiguous.
    if (!var_lookup(STR_noambiguous, var_tree))
        return strip_marks(glob_word(one.get(), 0));
    // With noambiguous the first match names the file and the others join the command's words.
    qchar *single[] = {one.get(), nullptr};
    scan_glob_chars(single);
    vec_ptr matches(glob_words(single));
    if (!matches || !matches.get()[0]) {
        set_command_name(narrow_qstr(one.get()));
        raise_error(e_no_match | RAISE_WITH_NAME);
    }
    qchar **m = matches.get();
    if (m[1] && node->words) {
        // The command's new vector takes the other matches' words over.
        qchar **joined = vec_concat(node->words, m + 1);
        free(node->words);
        node->words = joined;
        m[1] = nullptr;
    }
    return strip_marks(qstr_dup(m[0]));
}

void do_redirections(cmd_node *node, int *pipe_in, int *pipe_out) {
    if (fds_on_std || (node->flags & CF_RERUN))
        return;
    if (!(node->flags & CF_HEREDOC)) {
        if (node->in_word) {
            dup2(shell_input >= 0 ? shell_input : old_stdin, 0);
            dup2(shell_output, 1);
            dup2(shell_diag, 2);
            char *path = redirect_path(node, node->in_word);
            int fd = open(path, O_RDONLY);
            if (fd < 0)
                raise_open_error(path, errno);
            free(path);
            move_fd(fd, 0);
        } else if (node->flags & CF_FROM_PIPE) {
            dup2(pipe_in[0], 0);
            close(pipe_in[0]);
            close(pipe_in[1]);
        } else if ((node->flags & CF_NO_INTR) && tty_pgrp == -1) {
            close(0);
            int fd = open("/dev/null", O_RDONLY);
            if (fd > 0)
                move_fd(fd, 0);
        } else {
            dup2(old_stdin, 0);
        }
    }
    if (node->out_word) {
        dup2(shell_output, 1);
        dup2(shell_diag, 2);
        char *path = redirect_path(node, node->out_word);
        int fd = open_output(node, path);
        free(path);
        move_fd(fd, 1);
    } else if (node->flags & CF_TO_PIPE) {
        dup2(pipe_out[1], 1);
    } else {
        dup2(shell_output, 1);
    }
    if (node->flags & CF_ERR_TOO)
        dup2(1, 2);
    else
        dup2(shell_diag, 2);
    fds_on_std = 1;
    std1_is_tty = isatty(1);
    std2_is_tty = isatty(2);
}

void execute_tree(cmd_node *node, int want_tty, int *pipe_in, int *pipe_out) {
    if (!node)
        return;
    const builtin_row *saved_builtin = current_builtin;
    int saved_forked = forked;
    int saved_want_tty = current_want_tty;
    bool close_at_end = false;
    // The pipe into the right side of a pipe node; a long pipeline uses the two in turn, as a
    // member's input pipe is done with once that member has been started.
    int links[2][2];
    int link = 0;
    try {
        // The right sides of a long list or pipeline run by this loop, so that the stack does not
        // grow with the number of commands on a line.
        while (node) {
            current_want_tty = (node->flags & CF_BACKGROUND) ? 0 : want_tty;
            next_step next = {nullptr, nullptr, nullptr, links[link]};
            run_node(node, current_want_tty, pipe_in, pipe_out, next);
            close_at_end = close_at_end || !(node->flags & CF_RERUN);
            want_tty = current_want_tty;
            node = next.node;
            pipe_in = next.pipe_in;
            pipe_out = next.pipe_out;
            link ^= 1;
        }
    } catch (...) {
        // A pipeline abandoned half-way must not leave the child-status signal blocked.
        unblock_chld();
        current_builtin = saved_builtin;
        forked = saved_forked;
        current_want_tty = saved_want_tty;
        throw;
    }
    if (fds_on_std && close_at_end)
        close_std_fds();
    current_builtin = saved_builtin;
    forked = saved_forked;
    current_want_tty = saved_want_tty;
}

namespace {

// The builtins that only change the shell's state and write through its output buffer. Run in
// the shell with nothing to redirect, they write through the shell's own descriptors as they are,
// so 0, 1 and 2 need not be set up for them (nor asked whether they are terminals: start-up
// knows). Others may hand 0, 1 and 2 on (exec, eval, a command run again by if or repeat). The
// flow-control words only move the reader; a { command } in their expressions is a child of its
// own that sets up its descriptors itself.
bool listed_as_buffer_only(const builtin_row *row) {
    static const char *const names[] = {":", "@", "alias", "alloc", "echo", "hashstat", "printenv", "rehash",
                                        "set", "setenv", "shift", "unalias", "unhash", "unset", "unsetenv", "where",
                                        "while", "end", "foreach", "break", "continue", "else", "endif",
                                        "switch", "case", "default", "breaksw", "endsw", "goto"};
    for (const char *name : names)
        if (name_is(row, name))
            return true;
    return false;
}

// Asked twice for every command: the answer for each row of the table is worked out once.
bool writes_through_buffer_only(const builtin_row *row) {
    static const std::vector<bool> answers = [] {
        std::vector<bool> v(builtin_count);
        for (std::size_t i = 0; i < builtin_count; ++i) v[i] = listed_as_buffer_only(&builtin_table[i]);
        return v;
    }();
    if (row >= builtin_table && row < builtin_table + builtin_count)
        return answers[static_cast<std::size_t>(row - builtin_table)];
    return listed_as_buffer_only(row);
}

bool runs_on_shell_descriptors(const cmd_node *node) {
    constexpr std::uint32_t MOVES_DESCRIPTORS = CF_HEREDOC | CF_FROM_PIPE | CF_TO_PIPE | CF_ERR_TOO | CF_RERUN;
    return current_builtin && writes_through_buffer_only(current_builtin) && !node->in_word && !node->out_word &&
           !(node->flags & MOVES_DESCRIPTORS);
}

// Every command starts with status 0. Most commands before it left 0 too; writing the same value
// again would cost an allocation and a release each time.
void reset_status() {
    var_node *n = var_lookup(STR_status, var_tree);
    if (n && n->flags == VAR_READWRITE && n->value && n->value[0] && !n->value[1] &&
        qstr_compare(n->value[0], STR_zero) == 0)
        return;
    set_var(STR_status, qstr_dup(STR_zero), VAR_READWRITE);
}

void run_command(cmd_node *node, int want_tty, int *pipe_in, int *pipe_out) {
    if (node->flags & CF_TO_PIPE)
        make_pipe(pipe_out);
    if (node->flags & CF_HEREDOC) {
        close(0);
        read_here_doc(node->in_word);
        if (no_execute)
            close(0);
    }
    reset_status();
    current_builtin = nullptr;
    if (node->kind == CMD_SIMPLE) {
        apply_prefixes(node);
        current_builtin = find_builtin(node->words[0], node);
    }
    // Only a builtin on the shell's own descriptors runs under a hold that is merely noted.
    if (!runs_on_shell_descriptors(node)) apply_sigint_hold();
    if (no_execute && !runs_without_execute(current_builtin)) {
        if (node->flags & CF_TO_PIPE) {
            close(pipe_out[0]);
            close(pipe_out[1]);
        }
        return;
    }
    if (name_is(current_builtin, "cd") || name_is(current_builtin, "chdir") || name_is(current_builtin, "pushd") ||
        name_is(current_builtin, "popd"))
        node->flags &= ~CF_WITH_NICE;

    std::uint32_t f = node->flags;
    bool fork_it = (f & CF_WITH_TIME) ||
                   (!(f & CF_IN_PLACE) &&
                    (!current_builtin || (f & (CF_BACKGROUND | CF_TO_PIPE | CF_WITH_NICE | CF_WITH_NOHUP | CF_WITH_HUP)))) ||
                   (name_is(current_builtin, "eval") && (f & CF_FROM_PIPE));
    bool in_child = false;
    if (fork_it) {
        ++forked;
        if (want_tty >= 0)
            block_chld();
        pid_t pid = fork_child(node, want_tty);
        if (pid != 0) {
            if (f & CF_BACKGROUND)
                last_background_pid = pid;
            if (!fds_on_std && (f & CF_FROM_PIPE)) {
                close(pipe_in[0]);
                close(pipe_in[1]);
            }
            if (f & CF_TO_PIPE)
                return;
            unblock_chld();
            if (!(f & CF_BACKGROUND))
                wait_foreground();
            return;
        }
        in_child = true;
        unblock_chld();
    }
    if (in_child) {
        try {
            do_redirections(node, pipe_in, pipe_out);
            if (f & CF_TO_PIPE) {
                close(pipe_out[0]);
                close(pipe_out[1]);
            }
            if (current_builtin) {
                run_builtin(node->words, current_builtin, node);
                child_leave();
            }
            if (node->kind == CMD_SIMPLE)
                exec_command(node);
        } catch (const shell_jump &) {
            child_leave();
        }
    } else {
        if (!runs_on_shell_descriptors(node))
            do_redirections(node, pipe_in, pipe_out);
        if (f & CF_TO_PIPE) {
            close(pipe_out[0]);
            close(pipe_out[1]);
        }
        if (current_builtin) {
            if (!(f & CF_FROM_PIPE) || !building_job) {
                run_builtin(node->words, current_builtin, node);
                return;
            }
            // The last member of a pipeline runs in the shell: the members
            // before it are children of this job, collected before the next
            // command so that it neither joins their job nor inherits their status.
            try {
                run_builtin(node->words, current_builtin, node);
            } catch (const shell_jump &) {
                collect_pipeline(true);
                throw;
            }
            collect_pipeline(false);
            return;
        }
        if (node->kind == CMD_SIMPLE)
            exec_command(node);
    }
    // A subshell, in its child (or in place as the last command of one).
    try {
        take_std_fds_as_own();
        if (node->subtree) {
            node->subtree->flags |= node->flags & CF_NO_INTR;
            execute_tree(node->subtree, -1, nullptr, nullptr);
        }
    } catch (const shell_jump &) {
    }
    child_leave();
}

void run_node(cmd_node *node, int want_tty, int *pipe_in, int *pipe_out, next_step &next) {
    switch (node->kind) {
    case CMD_SIMPLE:
        if (node->words && node->words[0] && node->words[0][0] == CHAR_QUOTED) {
            qchar *w = node->words[0];
            std::memmove(w, w + 1, qstr_len(w) * sizeof(qchar));
        }
        if (!(node->flags & CF_RERUN))
            expand_dollars(node);
        if (!node->words || !node->words[0])
            return;
        run_command(node, want_tty, pipe_in, pipe_out);
        return;
    case CMD_SUBSHELL:
        run_command(node, want_tty, pipe_in, pipe_out);
        return;
    case CMD_PIPE: {
        int *local = next.link;
        local[0] = local[1] = -1;
        node->left->flags |= CF_TO_PIPE | (node->flags & (CF_BACKGROUND | CF_FROM_PIPE | CF_NO_INTR | CF_ERR_TOO));
        execute_tree(node->left, want_tty, pipe_in, local);
        node->right->flags |= CF_FROM_PIPE | (node->flags & (CF_BACKGROUND | CF_TO_PIPE | CF_IN_PLACE | CF_NO_INTR));
        next = {node->right, local, pipe_out, nullptr};
        return;
    }
    case CMD_SEQUENCE:
        if (node->left) {
            node->left->flags |= node->flags & CF_NO_INTR;
            execute_tree(node->left, want_tty, nullptr, nullptr);
            if ((node->left->flags & CF_BACKGROUND) && node->right && !(node->right->flags & CF_BACKGROUND))
                announce_job();
        }
        if (node->right) {
            node->right->flags |= node->flags & (CF_IN_PLACE | CF_NO_INTR);
            next.node = node->right;
        }
        return;
    case CMD_AND:
    case CMD_OR:
        if (node->left) {
            node->left->flags |= node->flags & CF_NO_INTR;
            execute_tree(node->left, want_tty, nullptr, nullptr);
        }
        if (node->right && ((status_value() == 0) == (node->kind == CMD_AND))) {
            node->right->flags |= node->flags & (CF_IN_PLACE | CF_NO_INTR);
            next.node = node->right;
        }
        return;
    default:
        return;
    }
}

}  // namespace

}  // namespace vorn
