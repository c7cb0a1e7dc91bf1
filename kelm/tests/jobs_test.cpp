// Unit tests of the job table without real children: records are made for invented process ids,
// so numbering, rings, marks, references and the report lines are checked by their contract, with
// the table's invariants checked after every change.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "err.h"
#include "parse.h"
#include "proc.h"
#include "str.h"

using namespace kelm;

namespace {

// Only ever grows, so records made by different tests don't share a process id.
pid_t next_pid = 100000;

// A simple command node of the given words.
struct command {
    std::basic_string<qchar> text;
    // Owns the word strings and ends with a null pointer, as the node's word array must; the
    // destructor's free accepts that null.
    std::vector<qchar *> words;
    cmd_node node{};
    command(std::initializer_list<const char *> ws, std::uint16_t flags) {
        for (const char *w : ws) words.push_back(qstr_from_text(w));
        words.push_back(nullptr);
        node.kind = CMD_SIMPLE;
        node.flags = flags;
        // Taken after the last push_back, since growth of the vector would move the array and
        // leave the node pointing at the old one.
        node.words = words.data();
    }
    ~command() {
        for (qchar *w : words) std::free(w);
    }
};

// Starts a background job of one record and announces nothing.
proc_rec *start_job(std::initializer_list<const char *> ws) {
    // The words are freed when this function returns, so whatever the tests later read from the
    // record, such as its command text, has to be the record's own copy.
    command c(ws, CF_BACKGROUND);
    proc_rec *rec = new_proc(next_pid++, &c.node);
    // Closes the job. While building_job is set, the next new_proc joins the same ring, which is
    // how the pipeline test gets two records into one job.
    building_job = nullptr;
    return rec;
}

// Stands in for a child's change of status. reason is an exit code or a signal number depending on
// state, and state bits set by an earlier call stay set; only PF_RUNNING is cleared.
void end_process(proc_rec *p, std::uint32_t state, int reason) {
    p->flags = (p->flags & ~PF_RUNNING) | state;
    p->reason = static_cast<std::uint8_t>(reason);
}

// Empties the table after each test, so that every test can count on job number 1 and on unset
// marks. The final check on proc_list comes after wait_foreground, once flushed records have had
// their chance to be released.
class JobTable : public ::testing::Test {
protected:
    void TearDown() override {
        flush_all_jobs();
        building_job = nullptr;
        wait_foreground();
        EXPECT_EQ(proc_list, nullptr);
    }
};

// Returns the message raised for a reference, or "found" if none was raised. No message has that
// text, so a reference that unexpectedly resolves fails the caller's comparison.
std::string find_error(const char *reference) {
    captured_output out;
    int saved_diag = shell_diag;
    shell_diag = out.fds[1];
    malloc_ptr<qchar> word(qstr_from_text(reference));
    set_command_name("fg");
    std::string result = "found";
    try {
        find_job(word.get());
    } catch (const shell_jump &) {
        result = out.flushed();
    }
    // Restored on both paths before out goes out of scope, so that later diagnostics don't go to
    // the pipe of a finished capture.
    shell_diag = saved_diag;
    had_error = 0;
    return result;
}

}  // namespace

TEST_F(JobTable, NumbersOneToNineInOrderThenTheLowestFree) {
    std::vector<proc_rec *> jobs;
    for (int i = 0; i < 10; ++i) {
        jobs.push_back(start_job({"sleep", "1"}));
        ASSERT_TRUE(check_job_invariants());
        EXPECT_EQ(jobs.back()->job, i + 1);
    }
    // Index 2 is job 3, which leaves a gap below 10; the next job must fill it instead of becoming
    // 11. Flushing job 10 afterwards must bring highest_job down to 9.
    flush_job(jobs[2]);
    ASSERT_TRUE(check_job_invariants());
    EXPECT_EQ(start_job({"true"})->job, 3);
    flush_job(jobs[9]);
    ASSERT_TRUE(check_job_invariants());
    EXPECT_EQ(highest_job, 9);
}

TEST_F(JobTable, APipelineIsOneJobInARing) {
    command first({"a"}, CF_BACKGROUND | CF_TO_PIPE), second({"b"}, CF_BACKGROUND);
    proc_rec *a = new_proc(next_pid++, &first.node);
    proc_rec *b = new_proc(next_pid++, &second.node);
    building_job = nullptr;
    ASSERT_TRUE(check_job_invariants());
    EXPECT_EQ(a->job, b->job);
    EXPECT_EQ(a->next_in_job, b);
    EXPECT_EQ(b->next_in_job, a);
    EXPECT_EQ(b->leader, a->pid);
    captured_output out;
    end_process(a, PF_EXITED, 0);
    end_process(b, PF_ABNORMAL, 2);
    // The two states differ, so each process gets its own line, and the second is indented by the
    // seven columns that "[1]  + " takes.
    print_job(a, JR_NUMBER | JR_TEXT | JR_REASON);
    EXPECT_EQ(out.flushed(), "[1]  + Done                   a |\n"
                             "       Exit 2                 b\n");
}

TEST_F(JobTable, TheCurrentAndPreviousMarksMoveAsJobsEnd) {
    proc_rec *one = start_job({"one"});
    proc_rec *two = start_job({"two"});
    proc_rec *three = start_job({"three"});
    // The oldest job holds the current mark and the second the previous one; a later background
    // job takes neither. When the current job goes, both marks move along by one.
    EXPECT_EQ(current_job, one);
    EXPECT_EQ(previous_job, two);
    flush_job(one);
    ASSERT_TRUE(check_job_invariants());
    EXPECT_EQ(current_job, two);
    EXPECT_EQ(previous_job, three);
    captured_output out;
    print_job(three, JR_NUMBER | JR_TEXT | JR_REASON | JR_AMPERSAND);
    EXPECT_EQ(out.flushed(), "[3]  - Running                three &\n");
}

TEST_F(JobTable, ALongCommandTextEndsInDots) {
    proc_rec *p = start_job({"echo", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "more"});
    EXPECT_EQ(std::string(narrow_qstr(p->command)),
              "echo aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa  ...");
}

// With two jobs the first is current and the second previous. A bare % means the current job, %sl
// matches the start of a command and %?fil matches anywhere in it.
TEST_F(JobTable, ReferencesFindJobsByNumberMarkAndText) {
    proc_rec *sleep_job = start_job({"sleep", "5"});
    proc_rec *cat_job = start_job({"cat", "file"});
    struct {
        const char *reference;
        proc_rec *job;
    } found[] = {{"%1", sleep_job}, {"%2", cat_job}, {"%%", sleep_job}, {"%+", sleep_job}, {"%", sleep_job},
                 {"%-", cat_job},   {"%#", cat_job}, {"%sl", sleep_job}, {"%?fil", cat_job}};
    for (const auto &f : found) {
        malloc_ptr<qchar> word(qstr_from_text(f.reference));
        EXPECT_EQ(find_job(word.get()), f.job) << f.reference;
    }
    struct {
        const char *reference;
        const char *message;
    } errors[] = {{"%7", "fg: No such job.\n"},
                  {"%x", "fg: No job matches pattern.\n"},
                  {"%?e", "fg: Ambiguous.\n"}};
    for (const auto &e : errors) EXPECT_EQ(find_error(e.reference), e.message) << e.reference;
    flush_job(sleep_job);
    flush_job(cat_job);
    EXPECT_EQ(find_error("%+"), "fg: No current job.\n");
    EXPECT_EQ(find_error("%-"), "fg: No previous job.\n");
}

TEST_F(JobTable, ReportLinesShowSignalsCoreAndPids) {
    proc_rec *p = start_job({"prog"});
    end_process(p, PF_SIGNALED | PF_DUMPED, SIGSEGV);
    captured_output out;
    print_job(p, JR_NUMBER | JR_TEXT | JR_REASON);
    print_job(p, JR_SIGNAL_REASON);
    // A reason wider than its column runs straight into the command text, with no blank between
    // them.
    EXPECT_EQ(out.flushed(), "[1]  + Segmentation fault (core dumped)prog\n"
                             "Segmentation fault (core dumped)\n");
    // An interrupt prints nothing under JR_SIGNAL_REASON, even with the signal and core bits of
    // the first call still set. The capture was emptied above, so the empty text is this call's
    // alone.
    end_process(p, PF_INTERRUPTED, SIGINT);
    print_job(p, JR_SIGNAL_REASON);
    EXPECT_EQ(out.flushed(), "");
}
