// Fuzz target of the free-text date parser: each input is one typed text, searched for a date,
// a time of day and a time range with "today" pinned. Every match must lie inside the text and
// hold a valid value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dates.h"
#include "parse.h"

using namespace dayloom;

namespace {

constexpr int SECONDS_PER_DAY = 24 * 60 * 60;

void check_span(const std::string &text, int before, int length) {
    if (before < 0 || length <= 0 || size_t(before) + size_t(length) > text.size()) std::abort();
}

void check_seconds(int seconds) {
    if (seconds < 0 || seconds > SECONDS_PER_DAY) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    parse_set_today(Date(19, Month(12), 2026).day_number());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The parser reads a C string: the text ends at its first NUL.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));
    int before = 0, length = 0;
    Date date;
    if (scan_for_date(text.c_str(), date, before, length)) check_span(text, before, length);
    int seconds = 0;
    if (scan_for_time(text.c_str(), seconds, before, length)) {
        check_span(text, before, length);
        check_seconds(seconds);
    }
    int start = 0, finish = 0;
    if (scan_for_time_range(text.c_str(), start, finish, before, length)) {
        check_span(text, before, length);
        check_seconds(start);
        check_seconds(finish);
        if (start > finish) std::abort();
    }
    return 0;
}
