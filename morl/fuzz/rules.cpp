// Fuzz target of the rules reader: each input is one rules file, read from an in-memory file by
// the scanner and the grammar into the NFA, then, while the NFA stays small, turned into the DFA
// and written as a scanner (tables compressed as the rules' options ask) to /dev/null. A fatal
// error of the run ends that input only. The run's other files (the backing-up report) go into
// the work folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dfa.h"
#include "fuzz_support.h"
#include "morl.h"
#include "nfa.h"
#include "scan.h"

using namespace morl;

namespace {

// The subset construction may grow exponentially in the NFA's size (".*a" and a long tail of
// "." takes gigabytes from a few dozen states); past this many NFA states the DFA is left out,
// so that every input stays quick and small.
constexpr int DFA_NFA_LIMIT = 32;

FILE *null_output = nullptr;

void read_and_build(const std::string &path) {
    std::vector<std::string> words{"morl", "-t", "-w", path};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    reset_run_state();
    parse_command_line(static_cast<int>(words.size()), argv.data());
    output_file = null_output;
    read_rules();
    if (!nfa_check_invariants()) std::abort();
    if (last_nfa_state <= DFA_NFA_LIMIT) {
        build_dfa();
        if (!dfa_check_invariants()) std::abort();
        warn_unmatchable_rules();
        write_scanner();
    }
}

}  // namespace

// The target is linked with freopen wrapped: the scanner's file, whose name the rules may give
// (outfile=), could be any file of the machine; it is /dev/null instead, which is no plain file,
// so a failed run does not remove it either.
extern "C" FILE *__real_freopen(const char *name, const char *mode, FILE *stream);
extern "C" FILE *__wrap_freopen(const char *, const char *mode, FILE *stream) {
    return __real_freopen("/dev/null", mode, stream);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    enter_work_dir("morl");
    null_output = std::fopen("/dev/null", "w");
    return null_output ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fd = fuzz_input_fd(data, size);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    run_catching_exit([&] { read_and_build(path); });
    std::fflush(null_output);
    close(fd);
    empty_work_dir();
    return 0;
}
