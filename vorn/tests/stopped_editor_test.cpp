// Finding the stopped editor that run-fg-editor brings back: the job whose command's first word,
// without its directory, begins with the last path component of EDITOR or VISUAL; and bringing a
// real stopped child back in the foreground until it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "output_capture.h"
#include "sh.err.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.proc.h"
#include "vn.func.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Job records linked in front of the shell's list for the length of a test.
struct fake_jobs {
    std::vector<proc_rec> records;
    proc_rec *saved = proc_list;
    explicit fake_jobs(const std::vector<const char *> &commands) : records(commands.size()) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            records[i] = proc_rec{};
            records[i].pid = records[i].leader = static_cast<pid_t>(1000 + i);
            records[i].job = static_cast<int>(i + 1);
            records[i].command = qstr_from_text(commands[i]);
            records[i].next = i + 1 < commands.size() ? &records[i + 1] : nullptr;
        }
        proc_list = records.empty() ? nullptr : &records[0];
    }
    ~fake_jobs() {
        for (auto &r : records) std::free(r.command);
        proc_list = saved;
    }
    int found() {
        proc_rec *p = find_stopped_editor();
        return p ? p->job : 0;
    }
};

struct editor_case {
    const char *editor, *visual;  // null: unset
    std::vector<const char *> jobs;
    int expected;  // the job number found, 0 for none
};

}  // namespace

TEST(StoppedEditor, FindsTheJobRunningTheNamedEditor) {
    const std::vector<editor_case> cases = {
        {nullptr, nullptr, {"sleep 100", "vi notes"}, 2},
        {nullptr, nullptr, {"/usr/bin/vim notes"}, 1},      // vi heads vim, directory dropped
        {nullptr, nullptr, {"ed file", "vi other"}, 1},     // the first job that matches
        {nullptr, nullptr, {"make vi"}, 0},                 // only the first word counts
        {"/usr/bin/emacs -nw", nullptr, {"vi a", "emacs b"}, 1},  // VISUAL is still vi
        {"/usr/bin/emacs -nw", "nano", {"vi a", "emacs b"}, 2},
        {"jove", "nano", {"vi a"}, 0},
        {nullptr, nullptr, {}, 0},
    };
    for (const auto &c : cases) {
        if (c.editor) setenv("EDITOR", c.editor, 1); else unsetenv("EDITOR");
        if (c.visual) setenv("VISUAL", c.visual, 1); else unsetenv("VISUAL");
        fake_jobs jobs(c.jobs);
        EXPECT_EQ(jobs.found(), c.expected) << (c.editor ? c.editor : "-") << " / " << (c.visual ? c.visual : "-");
    }
    unsetenv("EDITOR");
    unsetenv("VISUAL");
}

TEST(StoppedEditor, OnlyJobLeadersCount) {
    unsetenv("EDITOR");
    unsetenv("VISUAL");
    fake_jobs jobs({"vi a"});
    jobs.records[0].leader = 999;  // a later process of another job's pipeline
    EXPECT_EQ(jobs.found(), 0);
}

// A child that stops itself at once in a process group of its own and exits with 7 once continued.
TEST(StoppedEditor, ResumingWaitsForTheJobToEnd) {
    captured_output out;
    install_handler(SIGCHLD, on_sigchld_signal);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);
        raise(SIGSTOP);
        _exit(7);
    }
    setpgid(pid, pid);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    word_node head{};
    init_word_list(&head);
    append_word(&head, qstr_from_text("vi"));
    append_word(&head, qstr_from_text("notes"));
    cmd_node *node = parse_commands(head.next, &head, 0);
    building_job = nullptr;
    proc_rec *job = new_proc(pid, node);
    building_job = nullptr;
    job->flags = PF_STOPPED;
    unsetenv("EDITOR");
    unsetenv("VISUAL");
    ASSERT_EQ(find_stopped_editor(), job);
    alarm(20);  // a resume that never returns fails the test instead of hanging it
    resume_editor_job(job);
    alarm(0);
    EXPECT_FALSE(job->flags & PF_RUNNING);
    EXPECT_NE(out.flushed().find("vi notes"), std::string::npos);
    flush_all_jobs();
    free_tree(node);
    free_words(&head);
}
