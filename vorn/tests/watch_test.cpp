// The log-in watch against a records file of its own: what the first read records silently, which
// changes later reads report and in which words, how the user and line patterns select, and what
// log makes the next check announce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <utmp.h>
#include <vector>

#include "output_capture.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.str.h"
#include "vn.who.h"

using namespace vorn;

namespace {

// These tests drive the watch poll through a temporary records file instead of the system's own.
// The usual path is records() to write the log-ins, watch() to set the variable and make a check
// due, then check() to poll and return the printed text. The order matters: a check made while
// watch is set takes the logins as known, so a test that wants a change reported polls once before
// it writes the new records. The watch variable, the format in who and the records path are shared
// by the whole process, so the fixture resets them around each test.
struct login {
    const char *user;  // empty: the line's user logged off
    const char *line;
    const char *host;
};

class watch_fixture : public ::testing::Test {
protected:
    std::string file;
    int stamp = 1000;

    void SetUp() override {
        // mkstemp fills in the X's and creates the file, so each test starts with an existing,
        // empty records file. The descriptor is closed because the later writes go by name.
        char name[] = "/tmp/vorn-watch-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        file = name;
        // This pointer leads into the buffer of file, so file must keep its value until TearDown
        // points the path elsewhere.
        watch_records_file = file.c_str();
        clear_watch_list();
    }
    void TearDown() override {
        unlink(file.c_str());
        for (const qchar *name : {STR_watch, STR_who})
            if (var_lookup(name, var_tree)) remove_var(name);
        // The fixture and its string go away after this, and the global path would otherwise point
        // at freed text.
        watch_records_file = _PATH_UTMP;
    }
    // Replaces the records with these logins; each write gets a new modification time, which
    // is what makes the check read the file again.
    void records(const std::vector<login> &logins) {
        // Emptying the file first makes logins missing from the new list disappear, which is how a
        // test logs someone off.
        truncate(file.c_str(), 0);
        utmpname(file.c_str());
        setutent();
        for (const login &l : logins) {
            // The zeroed record leaves the rest of each text field null after strncpy has copied
            // the name into it.
            struct utmp u{};
            u.ut_type = USER_PROCESS;
            std::strncpy(u.ut_user, l.user, sizeof u.ut_user);
            std::strncpy(u.ut_line, l.line, sizeof u.ut_line);
            std::strncpy(u.ut_host, l.host, sizeof u.ut_host);
            u.ut_tv.tv_sec = 1700000000;
            pututline(&u);
        }
        endutent();
        // Two writes within one second could carry the same time in seconds, so the stamp is set
        // by hand: 1000 for the first write, 1001 for the next.
        struct utimbuf times{stamp, stamp};
        ++stamp;
        utime(file.c_str(), &times);
    }
    void watch(const std::vector<std::string> &words) {
        // The extra slot is for the null that ends a word vector.
        qchar **v = vec_new(words.size() + 1);
        for (std::size_t i = 0; i < words.size(); ++i) v[i] = qstr_from_text(words[i].c_str());
        set_var_vec(STR_watch, v, var_tree, VAR_READWRITE);
        watch_check_now();
    }
    std::string check() {
        captured_output out;
        poll_watched_logins(false);
        return out.flushed();
    }
};

TEST_F(watch_fixture, FirstReadRecordsSilentlyThenChangesAreReported) {
    records({{"alice", "pts/1", "host.example.org"}});
    watch({"0", "any", "any"});
    EXPECT_EQ(check(), "");
    records({{"alice", "pts/1", "host.example.org"}, {"bob", "pts/2", ""}});
    EXPECT_EQ(check(), "bob has logged on pts/2 from local.\n");
    records({{"alice", "pts/1", "host.example.org"}});
    EXPECT_EQ(check(), "bob has logged off pts/2 from local.\n");
    EXPECT_EQ(check(), "") << "an unchanged file is not read again";
}

TEST_F(watch_fixture, LogAnnouncesEveryoneAtTheNextCheck) {
    records({{"alice", "pts/1", ""}, {"bob", "pts/2", ""}});
    watch({"0", "any", "any"});
    EXPECT_EQ(check(), "");
    bi_log(nullptr, nullptr);
    EXPECT_EQ(check(), "alice has logged on pts/1 from local.\nbob has logged on pts/2 from local.\n");
}

// Unlike the first test, a poll has already run without watch, so the first read after setting it
// is not silent.
TEST_F(watch_fixture, WatchSetAfterTheFirstCheckAnnouncesEveryone) {
    records({{"alice", "pts/1", ""}});
    EXPECT_EQ(check(), "") << "no watch, nothing read";
    watch({"0", "any", "any"});
    EXPECT_EQ(check(), "alice has logged on pts/1 from local.\n");
}

// One line with a new user gives a single message, not a log-off followed by a log-on.
TEST_F(watch_fixture, ALineTakenOverNamesThePreviousUser) {
    records({{"alice", "pts/1", ""}});
    watch({"0", "any", "any"});
    check();
    records({{"carol", "pts/1", ""}});
    EXPECT_EQ(check(), "carol has replaced alice on pts/1 from local.\n");
}

// The words after the interval are user and line pairs. bob fits b* but sits on pts/2, not pts/9,
// so he is left out, while bill fits both halves.
TEST_F(watch_fixture, PatternsSelectUsersAndLines) {
    records({});
    watch({"0", "alice", "any", "b*", "pts/9"});
    check();
    records({{"alice", "pts/1", ""}, {"bob", "pts/2", ""}, {"bill", "pts/9", ""}});
    EXPECT_EQ(check(), "alice has logged on pts/1 from local.\nbill has logged on pts/9 from local.\n");
}

// The pairs here are x with alice, and any is left without a partner. User x on line alice is
// therefore reported, and user alice on pts/1 is not.
TEST_F(watch_fixture, AnOddFirstWordThatIsNoNumberStartsThePairsAndTheIntervalIsTenMinutes) {
    records({});
    watch({"x", "alice", "any"});
    check();
    records({{"alice", "pts/1", ""}, {"x", "alice", ""}});
    EXPECT_EQ(check(), "") << "ten minutes have not passed";
    watch_check_now();
    EXPECT_EQ(check(), "x has logged on alice from local.\n");
}

struct host_case {
    const char *host;
    const char *format;
    const char *shown;
};

// Taking the parameter interface beside the fixture gives these cases the same file handling as
// the plain tests.
class watch_hosts : public watch_fixture, public ::testing::WithParamInterface<host_case> {};

TEST_P(watch_hosts, HostEscapes) {
    records({});
    watch({"0", "any", "any"});
    set_var(STR_who, qstr_from_text(GetParam().format), VAR_READWRITE);
    check();
    records({{"alice", "pts/1", GetParam().host}});
    EXPECT_EQ(check(), std::string(GetParam().shown) + "\n");
}

// %m cuts the host at its first dot but keeps a numeric address whole and a display number after
// the colon. %M gives the full name in lower case, an empty host reads as local, and an unknown
// escape such as %z is printed as it stands.
INSTANTIATE_TEST_SUITE_P(Hosts, watch_hosts,
                         ::testing::Values(host_case{"10.1.2.3", "%m", "10.1.2.3"},
                                           host_case{"A.B:0.0", "%m", "a:0.0"},
                                           host_case{"Box.Example.ORG", "%m", "box"},
                                           host_case{"Box.Example.ORG", "%M", "box.example.org"},
                                           host_case{"", "%M", "local"},
                                           host_case{"h", "%n %l %z", "alice pts/1 %z"}));

// The 23-character user and 33-character host must come through without being cut.
TEST_F(watch_fixture, LongNamesAndHostsAreKeptWhole) {
    records({});
    watch({"0", "any", "any"});
    set_var(STR_who, qstr_from_text("%n@%M"), VAR_READWRITE);
    check();
    records({{"a_rather_long_user_name", "pts/1", "a.very.long.host.name.example.org"}});
    EXPECT_EQ(check(), "a_rather_long_user_name@a.very.long.host.name.example.org\n");
}

TEST_F(watch_fixture, AMissingFileAsksToUnsetWatch) {
    unlink(file.c_str());
    watch({"0", "any", "any"});
    EXPECT_EQ(check(), "cannot stat " + file + ".  Please \"unset watch\".\n");
}

}  // namespace
