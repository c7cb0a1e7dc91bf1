// Time and nice: the start values of the shell, the formatter that turns a usage difference and
// an elapsed time into the report shown for timed jobs, for jobs over the `time` threshold and by
// the time builtin, and the nice builtin without a command.
#include "sh.time.h"

#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>

#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {

constexpr long MICROS_PER_SECOND = 1000000;
// Must agree with apply_prefixes, which also gives 4 to a command run under nice without a number.
constexpr int DEFAULT_NICE = 4;
// Only the character right after each percent sign is a directive. In "%Uu" the second u is plain
// text, so 1.5 seconds of user time shows as "1.500u".
const char DEFAULT_TIME_FORMAT[] = "%Uu %Ss %E %P %X+%Dk %I+%Oio %Fpf+%Ww";

// Both start values stay zero until times_init has run, and bi_time measures against them, so that
// call has to come first.
struct timeval start_time_of_day;
struct rusage start_usage;

// The system counts a child under RUSAGE_CHILDREN only once it has ended and been waited for, so a
// job still running adds nothing here.
void self_and_children(struct rusage &total) {
    struct rusage children;
    getrusage(RUSAGE_SELF, &total);
    getrusage(RUSAGE_CHILDREN, &children);
    add_rusage(total, children);
}

// Cuts off rather than rounds: 2 s and 345678 us give 200 + 34 = 234.
long hundredths(const struct timeval &t) { return t.tv_sec * 100 + t.tv_usec / 10000; }

}  // namespace

void times_init() {
    gettimeofday(&start_time_of_day, nullptr);
    self_and_children(start_usage);
}

const struct timeval &shell_start_tv() { return start_time_of_day; }
const struct rusage &shell_start_usage() { return start_usage; }

void add_rusage(struct rusage &total, const struct rusage &other) {
    auto add_time = [](struct timeval &t, const struct timeval &o) {
        t.tv_sec += o.tv_sec;
        t.tv_usec += o.tv_usec;
        // Two normalized values add up to less than two million microseconds, so one carry is
        // enough: 700000 + 600000 becomes 300000 and one more second.
        if (t.tv_usec >= MICROS_PER_SECOND) {
            t.tv_usec -= MICROS_PER_SECOND;
            ++t.tv_sec;
        }
    };
    add_time(total.ru_utime, other.ru_utime);
    add_time(total.ru_stime, other.ru_stime);
    // A peak is not additive, so the larger of the two is kept while the counters below are
    // summed.
    if (other.ru_maxrss > total.ru_maxrss) total.ru_maxrss = other.ru_maxrss;
    total.ru_ixrss += other.ru_ixrss;
    total.ru_idrss += other.ru_idrss;
    total.ru_isrss += other.ru_isrss;
    total.ru_minflt += other.ru_minflt;
    total.ru_majflt += other.ru_majflt;
    total.ru_nswap += other.ru_nswap;
    total.ru_inblock += other.ru_inblock;
    total.ru_oublock += other.ru_oublock;
    total.ru_msgsnd += other.ru_msgsnd;
    total.ru_msgrcv += other.ru_msgrcv;
    total.ru_nsignals += other.ru_nsignals;
    total.ru_nvcsw += other.ru_nvcsw;
    total.ru_nivcsw += other.ru_nivcsw;
}

void timeval_diff(struct timeval &result, const struct timeval &later, const struct timeval &earlier) {
    result.tv_sec = later.tv_sec - earlier.tv_sec;
    result.tv_usec = later.tv_usec - earlier.tv_usec;
    // Borrows one second to keep the microseconds within 0 to 999999: 5.1 s minus 3.9 s gives 2
    // and -800000, then 1 and 200000.
    if (result.tv_usec < 0) {
        result.tv_usec += MICROS_PER_SECOND;
        --result.tv_sec;
    }
}

void print_seconds_fraction(const struct timeval &later, const struct timeval &earlier) {
    struct timeval d;
    timeval_diff(d, later, earlier);
    print_formatted("%ld.%03ld", static_cast<long>(d.tv_sec), static_cast<long>(d.tv_usec / 1000));
}

// The argument orders differ: usage goes earlier then later, but the times go end then start.
void format_time_report(const struct rusage &r0, const struct rusage &r1, const struct timeval &end_time,
                        const struct timeval &start_time) {
    struct timeval user, system, elapsed;
    timeval_diff(user, r1.ru_utime, r0.ru_utime);
    timeval_diff(system, r1.ru_stime, r0.ru_stime);
    timeval_diff(elapsed, end_time, start_time);
    long cpu = hundredths(user) + hundredths(system);
    long wall = hundredths(elapsed);

    const char *format = DEFAULT_TIME_FORMAT;
    var_node *time_var = var_lookup(STR_time, var_tree);
    // The format is the second word of the variable; with one word or none the default stands.
    if (time_var && time_var->value && time_var->value[0] && time_var->value[1])
        format = narrow_qstr(time_var->value[1]);
    // The format may live in a conversion buffer that printing reuses.
    char *own = text_dup(format);
    // The memory fields are running totals, so dividing by the CPU hundredths yields an average. A
    // job too short to register any CPU time prints 0 instead of dividing by zero.
    auto per_cpu = [cpu](long value) { return cpu ? value / cpu : 0L; };
    for (const char *f = own; *f; ++f) {
        if (*f != '%') {
            emit_char(static_cast<unsigned char>(*f));
            continue;
        }
        // A lone percent sign at the end stops the loop here, before the increment could step past
        // the terminator.
        if (!*++f) break;
        switch (*f) {
        case 'U': print_seconds_fraction(r1.ru_utime, r0.ru_utime); break;
        case 'S': print_seconds_fraction(r1.ru_stime, r0.ru_stime); break;
        case 'E': print_centiseconds(wall); break;
        case 'P': {
            // Counts tenths of a percent, so integer arithmetic keeps one decimal: cpu 50 over
            // wall 200 gives 250, printed as "25.0%". It can exceed 100% when processes ran in
            // parallel.
            long percent = wall ? 1000 * cpu / wall : 0;
            print_formatted("%ld.%01ld%%", percent / 10, percent % 10);
            break;
        }
        case 'X': print_formatted("%ld", per_cpu(r1.ru_ixrss - r0.ru_ixrss)); break;
        case 'D':
            print_formatted("%ld", per_cpu(r1.ru_idrss + r1.ru_isrss - (r0.ru_idrss + r0.ru_isrss)));
            break;
        // Divides the combined sum once, so it may differ from %X plus %D: with cpu 10 and growths
        // of 5 and 5, those print 0 and 0 but this prints 1.
        case 'K':
            print_formatted("%ld", per_cpu(r1.ru_ixrss + r1.ru_idrss + r1.ru_isrss -
                                           (r0.ru_ixrss + r0.ru_idrss + r0.ru_isrss)));
            break;
        case 'M': print_formatted("%ld", r1.ru_maxrss / 2); break;
        case 'F': print_formatted("%ld", r1.ru_majflt - r0.ru_majflt); break;
        case 'R': print_formatted("%ld", r1.ru_minflt - r0.ru_minflt); break;
        case 'I': print_formatted("%ld", r1.ru_inblock - r0.ru_inblock); break;
        case 'O': print_formatted("%ld", r1.ru_oublock - r0.ru_oublock); break;
        case 'W': print_formatted("%ld", r1.ru_nswap - r0.ru_nswap); break;
        case 'r': print_formatted("%ld", r1.ru_msgrcv - r0.ru_msgrcv); break;
        case 's': print_formatted("%ld", r1.ru_msgsnd - r0.ru_msgsnd); break;
        case 'k': print_formatted("%ld", r1.ru_nsignals - r0.ru_nsignals); break;
        case 'w': print_formatted("%ld", r1.ru_nvcsw - r0.ru_nvcsw); break;
        case 'c': print_formatted("%ld", r1.ru_nivcsw - r0.ru_nivcsw); break;
        // An unknown letter prints nothing, and its percent sign is dropped with it.
        default: break;
        }
    }
    std::free(own);
    emit_char('\n');
}

void bi_time(qchar **, cmd_node *) {
    struct rusage now;
    struct timeval now_time;
    self_and_children(now);
    gettimeofday(&now_time, nullptr);
    format_time_report(start_usage, now, now_time, start_time_of_day);
}

// Reached for "nice" alone or with just a signed number, since apply_prefixes strips the word when
// a command follows. The value is set as the shell's own priority, not added to the current one,
// and later children inherit it.
void bi_nice(qchar **words, cmd_node *) {
    int value = words[1] ? qstr_to_num(words[1]) : DEFAULT_NICE;
    setpriority(PRIO_PROCESS, 0, value);
}

}  // namespace vorn
