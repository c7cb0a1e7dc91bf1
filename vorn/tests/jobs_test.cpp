// Unit tests of the process records: the command text a job is shown with,
// and the numbering of jobs (counting up to 9, then reusing the lowest free
// number). Records are made with made-up process ids; nothing is forked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sh.err.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.proc.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// A parsed tree for a line of blank-separated words.
struct tree {
    word_node head{};
    cmd_node *node = nullptr;
    explicit tree(const std::string &s) {
        init_word_list(&head);
        std::istringstream in(s);
        std::string w;
        while (in >> w)
            append_word(&head, qstr_from_text(w.c_str()));
        node = parse_commands(head.next, &head, 0);
        drop_deferred_error();
    }
    ~tree() {
        free_tree(node);
        free_words(&head);
    }
};

// Starts a new job of one record and returns it.
proc_rec *start_job(pid_t pid, cmd_node *node) {
    building_job = nullptr;
    proc_rec *rec = new_proc(pid, node);
    building_job = nullptr;
    return rec;
}

struct proc_fixture : ::testing::Test {
    void TearDown() override {
        flush_all_jobs();
        building_job = nullptr;
    }
};

TEST_F(proc_fixture, command_text_shows_pipes_lists_and_redirections) {
    tree t("a x | b > out");
    proc_rec *rec = start_job(40001, t.node);
    EXPECT_EQ(std::string(narrow_qstr(rec->command)), "a x | b > out");
    tree u("( c ; d ) >> log");
    rec = start_job(40002, u.node);
    EXPECT_EQ(std::string(narrow_qstr(rec->command)), "( c; d ) >> log");
    tree v("e || f && g < in");
    rec = start_job(40003, v.node);
    EXPECT_EQ(std::string(narrow_qstr(rec->command)), "e || f && g < in");
}

TEST_F(proc_fixture, a_long_command_text_is_cut_with_dots) {
    std::string line = "echo";
    for (int i = 0; i < 30; ++i)
        line += " word" + std::to_string(i);
    tree t(line);
    proc_rec *rec = start_job(40010, t.node);
    std::string text = narrow_qstr(rec->command);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), " ...");
    EXPECT_LT(text.size(), 84u);
    EXPECT_EQ(text.substr(0, 11), "echo word0 ");
}

TEST_F(proc_fixture, jobs_count_up_to_nine_then_reuse_the_lowest_free_number) {
    tree t("sleep 1");
    std::vector<proc_rec *> jobs;
    for (int i = 0; i < 9; ++i)
        jobs.push_back(start_job(41000 + i, t.node));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(jobs[i]->job, i + 1);
    flush_job(jobs[2]);  // frees number 3
    flush_job(jobs[5]);  // frees number 6
    EXPECT_EQ(start_job(41100, t.node)->job, 3);
    EXPECT_EQ(start_job(41101, t.node)->job, 6);
    EXPECT_EQ(start_job(41102, t.node)->job, 10);
    EXPECT_TRUE(jobs_check_invariants());
}

TEST_F(proc_fixture, current_and_previous_stay_live_jobs_as_jobs_end) {
    tree t("sleep 1");
    std::vector<proc_rec *> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(start_job(44000 + i, t.node));
        ASSERT_TRUE(jobs_check_invariants());
    }
    // Remove jobs in an order that ends the current, the previous and an other job.
    for (int i : {0, 1, 3, 2}) {
        flush_job(jobs[i]);
        ASSERT_TRUE(jobs_check_invariants()) << "after flushing job " << i + 1;
    }
    EXPECT_EQ(current_job, nullptr);
    EXPECT_EQ(previous_job, nullptr);
    EXPECT_EQ(highest_job, 0);
}

TEST_F(proc_fixture, the_first_job_is_current_and_the_second_previous) {
    tree t("sleep 1");
    proc_rec *a = start_job(42000, t.node);
    proc_rec *b = start_job(42001, t.node);
    EXPECT_EQ(current_job, a);
    EXPECT_EQ(previous_job, b);
    flush_job(a);
    EXPECT_EQ(current_job, b);
}

TEST_F(proc_fixture, members_of_a_pipeline_share_the_job_and_its_leader) {
    tree t("a | b");
    building_job = nullptr;
    proc_rec *first = new_proc(43000, t.node->left);
    proc_rec *second = new_proc(43001, t.node->right);
    EXPECT_EQ(second->job, first->job);
    EXPECT_EQ(second->leader, 43000);
    EXPECT_EQ(first->next_in_job, second);
    EXPECT_EQ(second->next_in_job, first);
    building_job = nullptr;
}

}  // namespace
