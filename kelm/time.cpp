// Time reports and nice. A report compares two usage records and two times of day; its layout
// is a format of "%" directives that the user may set as the second word of `time`. The shell's
// own start record is taken at start-up and again in each child, so that a child's report counts
// from its own birth.
#include "time.h"

#include <cerrno>
#include <string>

#include "const.h"
#include "kelm.h"
#include "print.h"
#include "set.h"

namespace kelm {

namespace {

// Turns differences between two rusage records and two times of day into a report line, and sets
// the process priority for nice. times_init stores the base record and bi_time measures against
// it, while format_time_report takes both ends as arguments and so serves other callers too. The
// formatter first reduces processor and elapsed time to hundredths of a second, then walks the
// format and prints one value per directive. times_init has to run before bi_time for the report
// to have a meaningful base.
constexpr long MICROS_PER_SECOND = 1000000;
constexpr long MICROS_PER_HUNDREDTH = 10000;
constexpr long MICROS_PER_TENTH = 100000;
constexpr long HUNDREDTHS_PER_HOUR = 360000;
constexpr int NICE_DEFAULT = 4;
const char DEFAULT_FORMAT[] = "%Uu %Ss %E %P %X+%Dk %I+%Oio %Fpf+%Ww";

struct timeval start_time_of_day;
struct rusage start_usage;

// The usage of the shell and of its waited-for children, summed.
struct rusage usage_now() {
    // The records start zeroed because the results of getrusage are not checked. RUSAGE_CHILDREN
    // covers only children that have ended and been waited for, so a running job adds nothing.
    struct rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    usage_add(self, children);
    return self;
}

// Digits beyond the tenths are cut off, not rounded: 2 s and 370000 µs print as 2.3.
void print_tenths(const struct timeval &t) {
    print_formatted("%ld.%01ld", static_cast<long>(t.tv_sec), static_cast<long>(t.tv_usec / MICROS_PER_TENTH));
}

// The hour field appears only from 360000 hundredths on. 372512 is 3725 whole seconds and prints
// as 1:02:05.12, while 6512 prints as 1:05.12.
void print_elapsed(long hundredths) {
    long seconds = hundredths / 100;
    if (hundredths >= HUNDREDTHS_PER_HOUR) {
        print_formatted("%ld:", seconds / 3600);
        print_two_digits(static_cast<int>(seconds / 60 % 60));
    } else {
        print_formatted("%ld", seconds / 60);
    }
    print_formatted(":");
    print_two_digits(static_cast<int>(seconds % 60));
    print_formatted(".");
    print_two_digits(static_cast<int>(hundredths % 100));
}

// A run too short to register a hundredth of processor time yields 0 instead of a division by
// zero.
long per_cpu(long value, long cpu) { return cpu == 0 ? 0 : value / cpu; }

}  // namespace

void times_init() {
    gettimeofday(&start_time_of_day, nullptr);
    start_usage = usage_now();
}

// One carry is enough as long as both inputs hold less than a million microseconds: 1.7 s + 2.6 s
// gives 3 s and 1300000 µs, which becomes 4.3 s.
struct timeval timeval_add(const struct timeval &a, const struct timeval &b) {
    struct timeval r{a.tv_sec + b.tv_sec, a.tv_usec + b.tv_usec};
    if (r.tv_usec >= MICROS_PER_SECOND) {
        r.tv_usec -= MICROS_PER_SECOND;
        ++r.tv_sec;
    }
    return r;
}

// One borrow mends a negative microsecond part: 5.2 s - 3.9 s gives 2 s and -700000 µs, which
// becomes 1.3 s.
struct timeval timeval_sub(const struct timeval &a, const struct timeval &b) {
    struct timeval r{a.tv_sec - b.tv_sec, a.tv_usec - b.tv_usec};
    if (r.tv_usec < 0) {
        r.tv_usec += MICROS_PER_SECOND;
        --r.tv_sec;
    }
    return r;
}

void usage_add(struct rusage &a, const struct rusage &b) {
    a.ru_utime = timeval_add(a.ru_utime, b.ru_utime);
    a.ru_stime = timeval_add(a.ru_stime, b.ru_stime);
    // A peak is no running total, so the sum of two peaks would describe a size that neither side
    // need have reached.
    if (b.ru_maxrss > a.ru_maxrss) a.ru_maxrss = b.ru_maxrss;
    a.ru_ixrss += b.ru_ixrss;
    a.ru_idrss += b.ru_idrss;
    a.ru_isrss += b.ru_isrss;
    a.ru_minflt += b.ru_minflt;
    a.ru_majflt += b.ru_majflt;
    a.ru_nswap += b.ru_nswap;
    a.ru_inblock += b.ru_inblock;
    a.ru_oublock += b.ru_oublock;
    a.ru_msgsnd += b.ru_msgsnd;
    a.ru_msgrcv += b.ru_msgrcv;
    a.ru_nsignals += b.ru_nsignals;
    a.ru_nvcsw += b.ru_nvcsw;
    a.ru_nivcsw += b.ru_nivcsw;
}

void format_time_report(const struct rusage &start, const struct rusage &end, const struct timeval &end_time,
                        const struct timeval &start_time) {
    std::string format = DEFAULT_FORMAT;
    // The words end at a null pointer, so value[0] is tested before value[1] is read. An unset
    // variable or a single word leaves the default format.
    if (var_node *v = var_lookup(STR_time, var_tree); v && v->value && v->value[0] && v->value[1])
        format = narrow_qstr(v->value[1]);
    // A microsecond difference may be negative, and the seconds make up for it: from 1.90 s to
    // 3.10 s gives -80 + 200 = 120 hundredths.
    long cpu = (end.ru_utime.tv_usec - start.ru_utime.tv_usec) / MICROS_PER_HUNDREDTH +
               (end.ru_utime.tv_sec - start.ru_utime.tv_sec) * 100 +
               (end.ru_stime.tv_sec - start.ru_stime.tv_sec) * 100 +
               (end.ru_stime.tv_usec - start.ru_stime.tv_usec) / MICROS_PER_HUNDREDTH;
    long elapsed = (end_time.tv_usec - start_time.tv_usec) / MICROS_PER_HUNDREDTH +
                   (end_time.tv_sec - start_time.tv_sec) * 100;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            emit_char(static_cast<unsigned char>(c));
            continue;
        }
        // The letter is consumed here together with its percent sign. A percent sign at the very
        // end prints nothing, as does a letter without a case.
        if (++i >= format.size()) break;
        switch (format[i]) {
        case 'U': print_tenths(timeval_sub(end.ru_utime, start.ru_utime)); break;
        case 'S': print_tenths(timeval_sub(end.ru_stime, start.ru_stime)); break;
        case 'E': print_elapsed(elapsed); break;
        case 'P': {
            // Counted in tenths of a percent to keep one decimal in integers: 50 hundredths of
            // processor time in 200 elapsed give 250, printed as 25.0%.
            long tenths = elapsed == 0 ? 0 : cpu * 1000 / elapsed;
            print_formatted("%ld.%01ld%%", tenths / 10, tenths % 10);
            break;
        }
        case 'X': print_formatted("%ld", per_cpu(end.ru_ixrss - start.ru_ixrss, cpu)); break;
        case 'D':
            print_formatted("%ld", per_cpu(end.ru_idrss - start.ru_idrss + end.ru_isrss - start.ru_isrss, cpu));
            break;
        case 'K':
            print_formatted("%ld", per_cpu(end.ru_ixrss - start.ru_ixrss + end.ru_idrss - start.ru_idrss +
                                               end.ru_isrss - start.ru_isrss,
                                           cpu));
            break;
        case 'M': print_formatted("%ld", end.ru_maxrss / 2); break;
        case 'F': print_formatted("%ld", end.ru_majflt - start.ru_majflt); break;
        case 'R': print_formatted("%ld", end.ru_minflt - start.ru_minflt); break;
        case 'I': print_formatted("%ld", end.ru_inblock - start.ru_inblock); break;
        case 'O': print_formatted("%ld", end.ru_oublock - start.ru_oublock); break;
        case 'W': print_formatted("%ld", end.ru_nswap - start.ru_nswap); break;
        case 'r': print_formatted("%ld", end.ru_msgrcv - start.ru_msgrcv); break;
        case 's': print_formatted("%ld", end.ru_msgsnd - start.ru_msgsnd); break;
        case 'k': print_formatted("%ld", end.ru_nsignals - start.ru_nsignals); break;
        case 'w': print_formatted("%ld", end.ru_nvcsw - start.ru_nvcsw); break;
        case 'c': print_formatted("%ld", end.ru_nivcsw - start.ru_nivcsw); break;
        default: break;
        }
    }
    print_formatted("\n");
}

void bi_time(qchar **, cmd_node *) {
    struct rusage now = usage_now();
    struct timeval now_time;
    gettimeofday(&now_time, nullptr);
    format_time_report(start_usage, now, now_time, start_time_of_day);
}

// With no argument the priority is 4, and a lone signed word such as +10 gives its own number. Any
// other arguments give 0.
void bi_nice(qchar **words, cmd_node *) {
    int priority = NICE_DEFAULT;
    if (words[1]) {
        // The mask leaves just the character bits, so marks on the word cannot hide its sign.
        qchar c = words[1][0] & CHAR_MASK;
        priority = (!words[2] && (c == '+' || c == '-')) ? qstr_to_num(words[1]) : 0;
    }
    // An absolute priority; a refusal (raising it without the right) is not an error.
    setpriority(PRIO_PROCESS, 0, priority);
}

}  // namespace kelm
