// The wrapped exit of the fuzz targets registered with CATCH_EXIT: while an input runs under
// run_catching_exit, the program's exit throws back to the target instead of ending the fuzzer.
#include "fuzz_support.h"

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (fuzz_exit_caught) throw fuzz_exit{status};
    __real_exit(status);
}
