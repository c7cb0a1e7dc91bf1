// Small helpers shared by the calendar library's unit tests: dates by day, month and year,
// the text of a character array, and date sets written, described or read from a block.
#ifndef DAYLOOM_TESTS_TEST_SUPPORT_H
#define DAYLOOM_TESTS_TEST_SUPPORT_H

#include <cstring>
#include <initializer_list>
#include <string>

#include "arrays.h"
#include "dates.h"
#include "dateset.h"
#include "textreader.h"

namespace dayloom {

inline Date D(int mday, int month, int year) { return Date(mday, Month(month), year); }

inline std::string text_of(const charArray& a) {
    return std::string(a.as_pointer(), size_t(a.size()));
}

// The Dates block the set writes to a calendar file.
inline std::string written(DateSet& s) {
    charArray out;
    s.write(&out);
    return text_of(out);
}

inline std::string described(DateSet& s) {
    charArray out;
    s.describe(&out);
    return text_of(out);
}

inline bool read_block(DateSet& s, const char* block) {
    TextReader r(block, strlen(block));
    return s.read(&r);
}

inline SmallIntSet set_of(std::initializer_list<int> members) {
    SmallIntSet s;
    for (int m : members) s.insert(m);
    return s;
}

inline SmallIntSet all_months() {
    SmallIntSet s;
    for (int m = 1; m <= 12; m++) s.insert(m);
    return s;
}

}  // namespace dayloom

#endif
