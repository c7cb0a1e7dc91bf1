// Fuzz target of the language file reader: each input is one language file, read from memory
// with the first line's tag; a file that loads has every message formatted with arguments of
// each type, as the program prints them. A refused file ends that input, as it ends the program.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "lang.h"

using namespace quillo;

namespace {

void forget_messages() {
    for (int n = 0; n < MESSAGE_COUNT; n++) {
        msg_table[n].clear();
        msg_present[n] = false;
    }
    language_tag.clear();
}

void read_and_format(int fd) {
    std::FILE *file = fdopen(fd, "r");
    if (!file) std::abort();
    read_language_file(file, nullptr);
    for (int n = 0; n < MESSAGE_COUNT; n++) {
        (void)format_text(msg(n), {-12345, "word", 'c', 4000000000u, "", -1LL});
        (void)format_text(msg(n), {});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    forget_messages();
    int fd = fuzz_input_fd(data, size);
    // The reader closes the file, whether it loads or not.
    run_catching_exit([fd] { read_and_format(fd); });
    return 0;
}
