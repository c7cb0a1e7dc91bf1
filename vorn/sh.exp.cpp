// The expression evaluator and the file inquiries. Every binary level takes its left side from
// the next tighter level and its right side from itself again, so operators of one level group to
// the right (10 - 3 - 2 is 9). Arithmetic wraps in 32 bits, as the values are 32-bit numbers.
#include "sh.exp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sh.char.h"
#include "sh.err.h"
#include "sh.exec.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.init.h"
#include "sh.lex.h"
#include "sh.misc.h"
#include "sh.parse.h"
#include "sh.proc.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {

using qtext = std::basic_string<qchar>;

constexpr char TEST_LETTERS[] = "erwxfdzoplstSXLbcugkmK";
constexpr char VALUE_LETTERS[] = "ZAMCDIUGNFPL";
constexpr char ALTERNATIVE_LETTERS[] = "AMCUGP";
constexpr int ACCESS_READ = R_OK, ACCESS_WRITE = W_OK, ACCESS_EXECUTE = X_OK;
// The sticky bit 01000 is left out, so a directory of mode 1777 shows as 777 under P.
constexpr mode_t PERMISSION_BITS = 06777;
constexpr std::size_t LINK_TARGET_MAX = 1024;

// Every operator's result passes through here: the digits are written straight into the text.
qtext text_of(std::int64_t n) {
    // The longest unsigned 64-bit number has 20 digits, so the buffer holds any magnitude; the
    // minus sign goes into the text, not in here.
    constexpr std::size_t MAX_DIGITS = 20;
    qchar digits[MAX_DIGITS];
    std::size_t fill = MAX_DIGITS;
    // Negated as unsigned, since the most negative 64-bit value has no positive counterpart and a
    // signed negation would overflow.
    std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // Digits are filled in from the end backwards: 307 stores 7, then 0, then 3. Testing after the
    // first digit makes zero come out as "0" instead of an empty text.
    do {
        digits[--fill] = static_cast<qchar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    qtext text;
    if (n < 0) text.push_back('-');
    text.append(digits + fill, MAX_DIGITS - fill);
    return text;
}
qtext text_of_int(std::int32_t n) { return text_of(n); }
qtext text_of_bytes(const char *bytes) { return qtext(widen_str(bytes)); }

// Each level of the grammar asks for its operators at every operand: the first letter settles
// nearly every answer without the full comparison.
bool word_is(const qchar *w, const char *text) {
    return w && (w[0] & CHAR_MASK) == static_cast<unsigned char>(text[0]) && qstr_equal_text(w, text);
}
bool starts_with(const qchar *w, qchar c) { return w && (w[0] & CHAR_MASK) == c; }

[[noreturn]] void expression_syntax() { raise_error(e_expression_syntax | RAISE_WITH_NAME); }

std::int32_t number_of(const qtext &v, int flags) {
    // A skipped operand may be empty or no number at all; it counts as 0 here and raises nothing.
    if (flags & EXPR_IGNORE) return 0;
    return expr_number(v.c_str());
}

// ---- { command } ----

// The child's work: the words as a command line of their own, run for the exit status.
[[noreturn]] void run_words_as_command(const std::vector<qchar *> &words) {
    // A shell_jump must not leave this function: the child holds a copy of the parent's stack and
    // would go on evaluating the parent's expression. Caught here, a failure ends the child
    // through leave_with_status like a normal finish.
    try {
        // The builtin's descriptors 0 to 2 become the shell's, as in a subshell, so that the
        // command's own redirections and pipes are set up rather than skipped.
        if (fds_on_std) take_std_fds_as_own();
        // Starts from zero so that a status left by an earlier command cannot be taken for this
        // one's result.
        set_var(STR_status, qstr_dup(STR_zero), VAR_READWRITE);
        word_node head;
        init_word_list(&head);
        for (qchar *w : words) append_word(&head, qstr_dup(w));
        append_word(&head, qstr_dup(STR_newline));
        // An error deferred before this point must not be blamed on these words. After the drop,
        // raise_deferred_error reports what parsing them left, and it does so before anything is
        // run.
        drop_deferred_error();
        expand_aliases(&head);
        cmd_node *tree = parse_commands(head.next, &head, 0);
        raise_deferred_error();
        execute_tree(tree, -1, nullptr, nullptr);
        free_tree(tree);
        free_words(&head);
    } catch (const shell_jump &) {
    }
    leave_with_status();
}

// 1 when the command succeeds, else 0.
bool command_succeeds(const std::vector<qchar *> &words) {
    stash_building_job();
    struct restore_job {
        ~restore_job() { unstash_building_job(); }
    } restore;
    malloc_ptr<qchar> shown(qstr_from_text("{ ... }"));
    // fork_child gets a node whose one word is the text "{ ... }"; the real words go to the
    // child's run_words_as_command, which does not return, so the lines after the fork are the
    // parent's alone.
    qchar *node_words[2] = {shown.get(), nullptr};
    cmd_node node{};
    node.kind = CMD_SIMPLE;
    node.flags = CF_IN_BACKQUOTE;
    node.words = node_words;
    if (fork_child(&node, -1) == 0) run_words_as_command(words);
    wait_foreground();
    // Read straight after the wait: a change to the status variable in between would be taken for
    // the command's result.
    return qstr_equal_text(var_value(STR_status, var_tree), "0");
}

// ---- file inquiries ----

struct inquiry {
    std::string tests;
    char value = 0;
    mode_t mask = 07777;
    bool alternative = false;
};

// The word after its dash is read in a fixed order: tests, at most one value letter, octal digits
// for P, a colon, the end. "-rwP22:" gives tests "rw", value P, mask 022 and the alternative form.
inquiry parse_inquiry_letters(const qchar *op) {
    inquiry q;
    const qchar *p = op + 1;
    // strchr would find the closing zero of the set and cuts its argument to a char, so zero and
    // characters above 7 bits are refused before it is asked.
    auto letter_in = [](qchar c, const char *set) { return c && c < 0x80 && std::strchr(set, c); };
    while (letter_in(*p, TEST_LETTERS)) q.tests += static_cast<char>(*p++);
    if (letter_in(*p, VALUE_LETTERS)) {
        q.value = static_cast<char>(*p++);
    } else if (!q.tests.empty() && q.tests.back() == 'L') {
        // A closing L asks for the link's target: "-rL" tests r and then gives the target. In
        // "-LZ" it stays a test, which makes Z read the link itself.
        q.value = 'L';
        q.tests.pop_back();
    }
    if (q.value == 'P' && *p >= '0' && *p <= '7') {
        q.mask = 0;
        while (*p >= '0' && *p <= '7') q.mask = (q.mask << 3 | (*p++ - '0')) & 07777;
    }
    if (q.value && std::strchr(ALTERNATIVE_LETTERS, q.value) && *p == ':') {
        q.alternative = true;
        ++p;
    }
    if (*p || (q.tests.empty() && !q.value)) raise_error(e_malformed_file_inquiry | RAISE_WITH_NAME);
    return q;
}

// The file's status, read once, following links or not.
struct file_status {
    const char *path;
    struct stat followed, link;
    int followed_state = 0, link_state = 0;  // 0 unread, 1 read, -1 failed
    const struct stat *get(bool of_link) {
        int &state = of_link ? link_state : followed_state;
        struct stat &st = of_link ? link : followed;
        // Both stat and lstat run at most once per inquiry, and a failure is remembered too, so
        // later letters judge the same reading of the file.
        if (state == 0) state = (of_link ? lstat(path, &st) : stat(path, &st)) == 0 ? 1 : -1;
        return state > 0 ? &st : nullptr;
    }
};

bool is_found_command(const qchar *word, const char *path) {
    if (find_builtin(word, nullptr)) return true;
    if (std::strchr(path, '/')) {
        struct stat st;
        return access(path, X_OK) == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
    }
    return find_in_path(word) != 0;
}

bool is_terminal_number(const char *text) {
    char *end;
    errno = 0;
    long fd = std::strtol(text, &end, 10);
    // The first two tests refuse empty text and trailing characters such as "1x"; the range is
    // checked before the cast to int could cut a large number down to a valid descriptor.
    return *text && !*end && errno == 0 && fd >= 0 && fd <= std::numeric_limits<int>::max() && isatty(static_cast<int>(fd));
}

// One test letter: 1 or 0 (the failure value when the status cannot be read).
bool test_letter(char c, const qchar *word, file_status &fs, bool &use_link) {
    switch (c) {
    case 'r': return access_check(fs.path, ACCESS_READ) == 0;
    case 'w': return access_check(fs.path, ACCESS_WRITE) == 0;
    case 'x': return access_check(fs.path, ACCESS_EXECUTE) == 0;
    case 't': return is_terminal_number(fs.path);
    case 'X': return is_found_command(word, fs.path);
    // L tests nothing itself: it changes how the letters after it read the status. "-Lf" is 0 for
    // a link to a regular file, where "-f" is 1.
    case 'L': use_link = true; return true;
    default: break;
    }
    // l always reads the link itself, as stat would have followed it and S_ISLNK could not hold.
    const struct stat *st = fs.get(use_link || c == 'l');
    if (!st) return false;
    mode_t m = st->st_mode;
    switch (c) {
    case 'e': return true;
    case 'f': return S_ISREG(m);
    case 'd': return S_ISDIR(m);
    case 'l': return S_ISLNK(m);
    case 'p': return S_ISFIFO(m);
    case 'S': return S_ISSOCK(m);
    case 'b': return S_ISBLK(m);
    case 'c': return S_ISCHR(m);
    case 'u': return (m & S_ISUID) != 0;
    case 'g': return (m & S_ISGID) != 0;
    case 'k': return (m & S_ISVTX) != 0;
    case 'o': return st->st_uid == effective_uid;
    case 's': return st->st_size > 0;
    case 'z': return st->st_size == 0;
    default: return false;  // K and m
    }
}

qtext date_text(time_t t) {
    char *text = std::ctime(&t);
    if (!text) return text_of(static_cast<std::int64_t>(t));
    std::string s(text);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return text_of_bytes(s.c_str());
}

qtext value_letter(const inquiry &q, file_status &fs, bool use_link) {
    if (q.value == 'L') {
        char target[LINK_TARGET_MAX + 1];
        ssize_t n = readlink(fs.path, target, LINK_TARGET_MAX);
        if (n < 0) return text_of(-1);
        target[n] = 0;
        return text_of_bytes(target);
    }
    const struct stat *st = fs.get(use_link);
    // For an unreadable status F keeps its two-part shape with both parts empty; the other letters
    // give -1.
    if (!st) return q.value == 'F' ? text_of_bytes(":") : text_of(-1);
    switch (q.value) {
    case 'Z': return text_of(static_cast<std::int64_t>(st->st_size));
    case 'D': return text_of(static_cast<std::int64_t>(st->st_dev));
    case 'I': return text_of(static_cast<std::int64_t>(st->st_ino));
    case 'N': return text_of(static_cast<std::int64_t>(st->st_nlink));
    case 'U':
        if (q.alternative)
            if (struct passwd *pw = getpwuid(st->st_uid)) return text_of_bytes(pw->pw_name);
        return text_of(static_cast<std::int64_t>(st->st_uid));
    case 'G':
        if (q.alternative)
            if (struct group *gr = getgrgid(st->st_gid)) return text_of_bytes(gr->gr_name);
        return text_of(static_cast<std::int64_t>(st->st_gid));
    case 'A': return q.alternative ? date_text(st->st_atime) : text_of(static_cast<std::int64_t>(st->st_atime));
    case 'M': return q.alternative ? date_text(st->st_mtime) : text_of(static_cast<std::int64_t>(st->st_mtime));
    case 'C': return q.alternative ? date_text(st->st_ctime) : text_of(static_cast<std::int64_t>(st->st_ctime));
    case 'F': {
        std::string s = std::to_string(static_cast<std::uint64_t>(st->st_dev)) + ":" + std::to_string(static_cast<std::uint64_t>(st->st_ino));
        return text_of_bytes(s.c_str());
    }
    case 'P': {
        char octal[16];
        // A mode of 0664 gives "664" for P, "0664" for "P:" and, with the mask of P22, "20". The
        // zero is put in front only when none is there, so that 0 does not become "00".
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st->st_mode & PERMISSION_BITS & q.mask));
        std::string s(octal);
        if (q.alternative && s[0] != '0') s = "0" + s;
        return text_of_bytes(s.c_str());
    }
    default: return text_of(-1);
    }
}

bool names_existing_file(const qchar *word) {
    struct stat st;
    return stat(narrow_qstr(word), &st) == 0;
}

qtext inquire(const qchar *op, qchar **&position, int flags) {
    inquiry q = parse_inquiry_letters(op);
    const qchar *word = *position;
    // An operator such as ")" is taken for a missing name, unless a file is really called that.
    if (!word || (operator_kind(word, ~0) && !names_existing_file(word)))
        raise_error(e_missing_file_name | RAISE_WITH_NAME);
    ++position;
    // The name has been passed over already: a skipped inquiry uses up the same words as one that
    // runs.
    if (flags & EXPR_IGNORE) return qtext();
    malloc_ptr<qchar> name(glob_word(word, 2));
    // fs keeps only a pointer to these bytes, so the string has to live as long as it does.
    std::string path = narrow_qstr(name.get());
    file_status fs{path.c_str(), {}, {}};
    bool use_link = false;
    bool result = true;
    for (char c : q.tests) {
        result = test_letter(c, name.get(), fs, use_link);
        // Tests are joined by "and" from left to right, and the first that fails settles the
        // answer: "-dZ" on a regular file gives 0, not its size.
        if (!result) return text_of(0);
    }
    if (!q.value) return text_of(result ? 1 : 0);
    return value_letter(q, fs, use_link);
}

bool is_inquiry_word(const qchar *w) {
    // Only the first letter counts here; the rest is judged in parse_inquiry_letters. So "-end" is
    // a malformed inquiry, while "-5" is an ordinary operand.
    if (!starts_with(w, '-') || !w[1] || w[1] >= 0x80) return false;
    return std::strchr(TEST_LETTERS, w[1]) || std::strchr(VALUE_LETTERS, w[1]);
}

// ---- the levels ----

struct expr_reader {
    // A reference to the caller's own word pointer: the levels all advance it, and the caller
    // finds it at the first word they did not use.
    qchar **&pos;

    bool at(const char *op) const { return word_is(*pos, op); }

    qtext expr_or(int flags) {
        qtext left = expr_and(flags);
        if (!at("||")) return left;
        ++pos;
        bool l = number_of(left, flags) != 0;
        // The right side is read even when the left has decided, because its words must be passed
        // over; EXPR_IGNORE keeps it from running commands or testing files.
        qtext right = expr_or(flags | (l ? EXPR_IGNORE : 0));
        if (flags & EXPR_IGNORE) return text_of(0);
        return text_of(l || number_of(right, flags | (l ? EXPR_IGNORE : 0)) ? 1 : 0);
    }

    qtext expr_and(int flags) {
        qtext left = expr_bitwise(flags, 0);
        if (!at("&&")) return left;
        ++pos;
        bool l = number_of(left, flags) != 0;
        // In "0 && 1 / 0" the right side is read with EXPR_IGNORE, so expr_mul returns before its
        // division and the result is 0.
        qtext right = expr_and(flags | (l ? 0 : EXPR_IGNORE));
        if (flags & EXPR_IGNORE) return text_of(0);
        return text_of(l && number_of(right, flags) ? 1 : 0);
    }

    // The bitwise levels "|", "^", "&", loosest first.
    qtext expr_bitwise(int flags, int level) {
        // Level 0 takes its left side from level 1, that from level 2, and level 2 from
        // expr_equality. "1 | 6 & 3" works out 6 & 3 = 2 first and gives 3.
        static const char *const ops[] = {"|", "^", "&"};
        qtext left = level < 2 ? expr_bitwise(flags, level + 1) : expr_equality(flags);
        if (!at(ops[level])) return left;
        ++pos;
        qtext right = expr_bitwise(flags, level);
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        std::uint32_t b = static_cast<std::uint32_t>(number_of(right, flags));
        std::uint32_t r = level == 0 ? (a | b) : level == 1 ? (a ^ b) : (a & b);
        return text_of_int(static_cast<std::int32_t>(r));
    }

    qtext expr_equality(int flags) {
        qtext left = expr_relation(flags);
        int op = operator_kind(*pos, OPK_EQUALITY);
        if (!*pos || !op) return left;
        ++pos;
        bool pattern = op == 7 || op == 8;
        // A word after =~ or !~ (codes 7 and 8) is a pattern, so it is read without file name
        // expansion and reaches wildcard_match with its quoting marks.
        qtext right = expr_equality(flags | (pattern ? EXPR_NOGLOB : 0));
        if (flags & EXPR_IGNORE) return qtext();
        // Equality compares texts, not numbers: "01 == 1" gives 0. Comparing the outcome with the
        // operator's code turns it round for != and !~.
        bool result;
        if (!pattern)
            result = (left == right) == (op == 1);
        else
            result = wildcard_match(left.c_str(), right.c_str()) == (op == 7);
        return text_of(result ? 1 : 0);
    }

    // A relational operator word: "<" or ">" alone or followed by "=" in the same word.
    int relation_of(const qchar *w) const {
        if (!w || !operator_kind(w, OPK_RELATIONAL)) return 0;
        // operator_kind accepts any word that begins with "<" or ">"; this leaves out "<<" and
        // longer words.
        if (w[1] && !(w[1] == '=' && !w[2])) return 0;
        return 1;
    }

    qtext expr_relation(int flags) {
        qtext left = expr_shift(flags);
        const qchar *w = *pos;
        if (!relation_of(w)) return left;
        bool less = starts_with(w, '<');
        bool or_equal = w[1] == '=';
        ++pos;
        if (!or_equal && at("=")) {
            or_equal = true;
            ++pos;
        }
        qtext right = expr_relation(flags);
        std::int32_t a = number_of(left, flags), b = number_of(right, flags);
        bool r = less ? (or_equal ? a <= b : a < b) : (or_equal ? a >= b : a > b);
        return text_of(r ? 1 : 0);
    }

    qtext expr_shift(int flags) {
        qtext left = expr_add(flags);
        const qchar *w = *pos;
        if (!w || !((starts_with(w, '<') && starts_with(w + 1, '<')) || (starts_with(w, '>') && starts_with(w + 1, '>'))))
            return left;
        bool to_left = starts_with(w, '<');
        ++pos;
        qtext right = expr_shift(flags);
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        // Only the low five bits of the count are used, so 33 shifts by 1 and the shift never
        // reaches the width of the value, which would be undefined.
        int count = number_of(right, flags) & 31;
        std::int32_t r = to_left ? static_cast<std::int32_t>(a << count) : (static_cast<std::int32_t>(a) >> count);
        return text_of_int(r);
    }

    qtext expr_add(int flags) {
        qtext left = expr_mul(flags);
        bool plus = at("+");
        if (!plus && !at("-")) return left;
        ++pos;
        qtext right = expr_add(flags);
        if (flags & EXPR_IGNORE) return text_of(0);
        // Worked out unsigned, where overflow wraps by definition: 2147483647 + 1 gives
        // -2147483648.
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        std::uint32_t b = static_cast<std::uint32_t>(number_of(right, flags));
        return text_of_int(static_cast<std::int32_t>(plus ? a + b : a - b));
    }

    qtext expr_mul(int flags) {
        qtext left = expr_primary(flags);
        int op = at("*") ? '*' : at("/") ? '/' : at("%") ? '%' : 0;
        if (!op) return left;
        if (flags & EXPR_NOGLOB) return qtext(*pos++);  // after =~ a lone "*" is the pattern
        ++pos;
        qtext right = expr_mul(flags);
        if (flags & EXPR_IGNORE) return text_of(0);
        std::int32_t a = number_of(left, flags), b = number_of(right, flags);
        if (op == '*') return text_of_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
        if (b == 0) raise_error(op == '/' ? e_division_by_zero : e_mod_by_zero);
        // The one quotient that does not fit wraps, as every other result does.
        if (a == INT32_MIN && b == -1) return text_of_int(op == '/' ? INT32_MIN : 0);
        return text_of_int(op == '/' ? a / b : a % b);
    }

    qtext command_operand(int flags) {
        std::vector<qchar *> words;
        // The first "}" word ends the command. The pointers are borrowed; the child makes its own
        // copies.
        for (; *pos && !at("}"); ++pos) words.push_back(*pos);
        if (!*pos) raise_error(e_missing_char | RAISE_WITH_NAME, '}');
        ++pos;
        if (flags & EXPR_IGNORE) return qtext();
        return text_of(command_succeeds(words) ? 1 : 0);
    }

    qtext expr_primary(int flags) {
        const qchar *w = *pos;
        if (!w) expression_syntax();
        if (at("!") || at("~")) {
            bool negate = at("!");
            ++pos;
            // Only the next operand is negated: "! 1 + 1" is (!1) + 1, that is 1.
            std::int32_t v = number_of(expr_primary(flags), flags);
            return text_of_int(negate ? !v : static_cast<std::int32_t>(~static_cast<std::uint32_t>(v)));
        }
        if (at("(")) {
            ++pos;
            qtext inner = expr_or(flags);
            if (!at(")")) expression_syntax();
            ++pos;
            // What stands in parentheses must come out as a number: "( abc )" is a syntax error
            // unless it is skipped.
            return text_of_int(number_of(inner, flags));
        }
        if (at("{")) {
            ++pos;
            return command_operand(flags);
        }
        // An operator where an operand is due gives an empty text and stays unread, for the level
        // above to meet. That is how expr_mul gets to see a lone "*" after =~.
        if (operator_kind(w, ~0)) return qtext();
        ++pos;
        if (is_inquiry_word(w)) return inquire(w, pos, flags);
        if (flags & EXPR_NOGLOB) return qtext(w);
        if (flags & EXPR_IGNORE) return qtext();
        qchar *alone[2] = {const_cast<qchar *>(w), nullptr};
        if (!scan_glob_chars(alone)) {
            // Nothing to expand: the word without its quoting marks, as glob_word would give it.
            qtext plain(w);
            for (qchar &c : plain) c &= CHAR_MASK;
            return plain;
        }
        malloc_ptr<qchar> one(glob_word(w, 2));
        return qtext(one.get());
    }
};

}  // namespace

// Only the equality codes carry a meaning: 1 for ==, 6 for !=, 7 for =~ and 8 for !~, as
// expr_equality reads them. For the other kinds the callers just ask whether the result is zero.
int operator_kind(const qchar *w, int kinds) {
    if (!w) return (kinds & OPK_OTHER) ? 1 : 0;
    std::size_t n = qstr_len(w);
    qchar a = w[0] & CHAR_MASK, b = n > 1 ? (w[1] & CHAR_MASK) : 0;
    if (n == 1) {
        if ((kinds & OPK_ADDITIVE) && (a == '+' || a == '-')) return 1;
        if ((kinds & OPK_MULTIPLICATIVE) && (a == '*' || a == '/' || a == '%')) return 1;
        if ((kinds & OPK_OTHER) && std::strchr("!()^~\"", a)) return 1;
    }
    if (n == 2) {
        if ((kinds & OPK_OTHER) && ((a == '|' && b == '&') || (a == '<' && b == '<') || (a == '>' && b == '>'))) return 1;
        if (kinds & OPK_EQUALITY) {
            if (a == '=' && b == '=') return 1;
            if (a == '!' && b == '=') return 6;
            if (a == '=' && b == '~') return 7;
            if (a == '!' && b == '~') return 8;
        }
    }
    // No length is asked for, so "<=" and "<<" count as well; relation_of narrows this down.
    if (kinds & OPK_RELATIONAL) {
        if (a == '<') return 4;
        if (a == '>') return 2;
    }
    return 0;
}

std::int32_t expr_number(const qchar *value) {
    // An empty or null value counts as 0. Otherwise just the first character is checked here,
    // which must be a digit or a dash.
    if (!value || !*value) return 0;
    if (value[0] != '-' && !unquoted_is(value[0], CC_DIGIT)) expression_syntax();
    return qstr_to_num(value);
}

qchar *expr_or(qchar **&position, int flags) {
    expr_reader r{position};
    qtext v = r.expr_or(flags);
    return qstr_dup(v.c_str());
}

namespace {

bool plain_digits(const qchar *w) {
    if (!*w) return false;
    for (; *w; ++w)
        if (*w < '0' || *w > '9') return false;
    return true;
}

// The commonest expression, two plain numbers and one arithmetic operator alone ("5 + 1"), is
// worked out as the levels would work it out, without passing through all twelve of them.
bool simple_arithmetic(qchar **&position, std::int32_t &value) {
    qchar **w = position;
    // The order matters, since a word may be looked at only when those before it are there. A
    // fourth word, or an operator of two characters such as "<<", sends the expression to
    // expr_reader.
    if (!w[0] || !w[1] || !w[2] || w[3] || w[1][1] || !plain_digits(w[0]) || !plain_digits(w[2])) return false;
    qchar op = w[1][0];
    if (op != '+' && op != '-' && op != '*' && op != '/' && op != '%') return false;
    std::int32_t a = expr_number(w[0]), b = expr_number(w[2]);
    std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    std::int32_t r;
    if (op == '+' || op == '-' || op == '*') {
        r = static_cast<std::int32_t>(op == '+' ? ua + ub : op == '-' ? ua - ub : ua * ub);
    } else {
        if (b == 0) raise_error(op == '/' ? e_division_by_zero : e_mod_by_zero);
        r = (a == INT32_MIN && b == -1) ? (op == '/' ? INT32_MIN : 0) : (op == '/' ? a / b : a % b);
    }
    // Moved only on success; after a refusal expr_reader starts from the same first word.
    position += 3;
    value = expr_number(text_of_int(r).c_str());
    return true;
}

}  // namespace

std::int32_t eval_expr(qchar **&position) {
    std::int32_t value;
    if (simple_arithmetic(position, value)) return value;
    expr_reader r{position};
    qtext v = r.expr_or(0);
    return expr_number(v.c_str());
}

qchar *file_inquiry(const qchar *op, qchar **&position, int flags) {
    qtext v = inquire(op, position, flags);
    return qstr_dup(v.c_str());
}

int access_check(const char *path, int mode) {
    if (!*path) return -1;
    // The mode bits are the system's own (R_OK 4, W_OK 2, X_OK 1).
    if (mode != ACCESS_WRITE && mode != ACCESS_EXECUTE) return access(path, mode) == 0 ? 0 : -1;
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (access(path, mode == ACCESS_WRITE ? W_OK : X_OK) == 0) {
        if (mode == ACCESS_EXECUTE && S_ISDIR(st.st_mode)) return 0;
        // The super-user is told a file is executable only when someone may execute it.
        return (st.st_mode & (mode == ACCESS_WRITE ? 0222 : 0111)) ? 0 : -1;
    }
    // access judges by the real user, so after its refusal the mode bits are compared for the
    // effective ids: W_OK is 2, which becomes 0200 for the owner, 020 for the group and 02 for
    // others. Just one class is consulted.
    mode_t bits;
    if (st.st_uid == effective_uid) {
        bits = static_cast<mode_t>(mode) << 6;
    } else {
        bool in_group = st.st_gid == effective_gid;
        if (!in_group) {
            // Every supplementary group counts, however many the user has.
            int n = getgroups(0, nullptr);
            std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n > 0) n = getgroups(n, groups.data());
            for (int i = 0; i < n && !in_group; ++i) in_group = groups[static_cast<std::size_t>(i)] == st.st_gid;
        }
        bits = static_cast<mode_t>(mode) << (in_group ? 3 : 0);
    }
    return (st.st_mode & bits) ? 0 : -1;
}

}  // namespace vorn
