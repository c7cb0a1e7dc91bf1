// The expression evaluator and its file inquiries. Every binary level takes its left side from
// the next tighter level and its right side from itself again, so operators of one level group to
// the right (10 - 3 - 2 is 9). Arithmetic wraps in 32 bits, as the values are 32-bit numbers.
// Operands are expanded to exactly one word; the inquiries are the plain set "erwxfdzopls".
#include "exp.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "char.h"
#include "const.h"
#include "err.h"
#include "exec.h"
#include "glob.h"
#include "kelm.h"
#include "lex.h"
#include "misc.h"
#include "parse.h"
#include "proc.h"
#include "sem.h"
#include "set.h"

namespace kelm {

namespace {

using qtext = std::basic_string<qchar>;

constexpr char INQUIRY_LETTERS[] = "erwxfdzopls";

// Every operator's result passes through here: the digits go straight into the text.
qtext text_of(std::int32_t n) { return decimal_qtext(n); }

// Each level of the grammar asks for its operators at every operand: the first letter settles
// nearly every answer without the full comparison.
bool word_is(const qchar *w, const char *text) {
    return w && (w[0] & CHAR_MASK) == static_cast<unsigned char>(text[0]) && qstr_equal_text(w, text);
}
bool starts_with(const qchar *w, qchar c) { return w && (w[0] & CHAR_MASK) == c; }

[[noreturn]] void expression_syntax() { raise_error(e_expression_syntax | RAISE_WITH_NAME); }

std::int32_t number_of(const qtext &v, int flags) {
    if (flags & EXPR_IGNORE) return 0;
    return expr_number(v.c_str());
}

// ---- { command } ----

// 1 when the command succeeds, else 0.
bool command_succeeds(const std::vector<qchar *> &words) {
    stash_building_job();
    struct restore_job {
        ~restore_job() { unstash_building_job(); }
    } restore;
    malloc_ptr<qchar> shown(qstr_from_text("{ ... }"));
    qchar *node_words[2] = {shown.get(), nullptr};
    cmd_node node{};
    node.kind = CMD_SIMPLE;
    node.words = node_words;
    std::vector<qchar *> child_words(words);
    child_words.push_back(nullptr);
    if (fork_child(&node, -1) == 0) expr_command_status(child_words.data());
    wait_foreground();
    return qstr_equal_text(var_value(STR_status, var_tree), "0");
}

// ---- file inquiries ----

bool names_existing_file(const qchar *word) {
    struct stat st;
    return stat(narrow_qstr(word), &st) == 0;
}

bool test_file(char letter, const char *path) {
    switch (letter) {
    case 'r': return access(path, R_OK) == 0;
    case 'w': return access(path, W_OK) == 0;
    case 'x': return access(path, X_OK) == 0;
    default: break;
    }
    struct stat st;
    if ((letter == 'l' ? lstat(path, &st) : stat(path, &st)) != 0) return false;
    switch (letter) {
    case 'e': return true;
    case 'f': return S_ISREG(st.st_mode);
    case 'd': return S_ISDIR(st.st_mode);
    case 'l': return S_ISLNK(st.st_mode);
    case 'p': return S_ISFIFO(st.st_mode);
    case 's': return S_ISSOCK(st.st_mode);
    case 'o': return st.st_uid == getuid();
    case 'z': return st.st_size == 0;
    default: return false;
    }
}

qtext inquire(const qchar *op, qchar **&position, int flags) {
    const qchar *word = *position;
    if (!word || (operator_kind(word, ~0) && !names_existing_file(word)))
        raise_error(e_missing_file_name | RAISE_WITH_NAME);
    ++position;
    if (flags & EXPR_IGNORE) return qtext();
    malloc_ptr<qchar> name(glob_word(word, 0));
    std::string path = narrow_qstr(name.get());
    return text_of(test_file(static_cast<char>(op[1] & CHAR_MASK), path.c_str()) ? 1 : 0);
}

// Unquoted decimal digits only.
bool is_plain_number(const qchar *w) {
    if (!*w) return false;
    for (; *w; ++w)
        if (*w < '0' || *w > '9') return false;
    return true;
}

bool is_inquiry_letter(qchar c) { return c && c < 0x80 && std::strchr(INQUIRY_LETTERS, c); }

// ---- the levels ----

// The binary levels, tightest first. A level's value is the next tighter level's value followed
// by the level's own operator and right side, if there is one; so an operand passes up through
// every level in this order, and one whose next word is no operator of a level skips it at once.
enum expr_level { LV_MUL, LV_ADD, LV_SHIFT, LV_RELATION, LV_EQUALITY, LV_BIT_AND, LV_BIT_XOR,
                  LV_BIT_OR, LV_AND, LV_OR, LV_COUNT };

// A relational operator word: "<" or ">" alone or followed by "=" in the same word.
bool is_relation(const qchar *w) {
    if (!w || !operator_kind(w, OPK_RELATIONAL)) return false;
    return !w[1] || (w[1] == '=' && !w[2]);
}

bool is_shift(const qchar *w) {
    return w && ((starts_with(w, '<') && starts_with(w + 1, '<')) || (starts_with(w, '>') && starts_with(w + 1, '>')));
}

// Whether w is the operator of the level.
bool level_takes(int level, const qchar *w) {
    switch (level) {
    case LV_MUL: return word_is(w, "*") || word_is(w, "/") || word_is(w, "%");
    case LV_ADD: return word_is(w, "+") || word_is(w, "-");
    case LV_SHIFT: return is_shift(w);
    case LV_RELATION: return is_relation(w);
    case LV_EQUALITY: return w && operator_kind(w, OPK_EQUALITY);
    case LV_BIT_AND: return word_is(w, "&");
    case LV_BIT_XOR: return word_is(w, "^");
    case LV_BIT_OR: return word_is(w, "|");
    case LV_AND: return word_is(w, "&&");
    default: return word_is(w, "||");
    }
}

// The first level from `from` to `top` whose operator w is; past `top` when none is.
int next_level(const qchar *w, int from, int top) {
    // Most operands end an expression or stand before a closing word: no level takes those.
    if (!w || !(w[0] & CHAR_MASK) || starts_with(w, ')') || starts_with(w, '}')) return top + 1;
    for (int level = from; level <= top; ++level)
        if (level_takes(level, w)) return level;
    return top + 1;
}

struct expr_reader {
    qchar **&pos;

    bool at(const char *op) const { return word_is(*pos, op); }

    // The value of the level top: one operand, then each level up to top in turn.
    qtext climb(int top, int flags) {
        qtext value = expr_primary(flags);
        for (int level = next_level(*pos, LV_MUL, top); level <= top; level = next_level(*pos, level + 1, top))
            value = apply(level, std::move(value), flags);
        return value;
    }

    // The level's operator at pos (level_takes said so) with its right side, after left.
    qtext apply(int level, qtext left, int flags) {
        switch (level) {
        case LV_MUL: return mul_rest(std::move(left), flags);
        case LV_ADD: return add_rest(std::move(left), flags);
        case LV_SHIFT: return shift_rest(std::move(left), flags);
        case LV_RELATION: return relation_rest(std::move(left), flags);
        case LV_EQUALITY: return equality_rest(std::move(left), flags);
        case LV_BIT_AND: return bitwise_rest(LV_BIT_AND, std::move(left), flags);
        case LV_BIT_XOR: return bitwise_rest(LV_BIT_XOR, std::move(left), flags);
        case LV_BIT_OR: return bitwise_rest(LV_BIT_OR, std::move(left), flags);
        case LV_AND: return and_rest(std::move(left), flags);
        default: return or_rest(std::move(left), flags);
        }
    }

    qtext expr_or(int flags) { return climb(LV_OR, flags); }

    qtext or_rest(qtext left, int flags) {
        ++pos;
        bool l = number_of(left, flags) != 0;
        qtext right = climb(LV_OR, flags | (l ? EXPR_IGNORE : 0));
        if (flags & EXPR_IGNORE) return text_of(0);
        return text_of(l || number_of(right, flags | (l ? EXPR_IGNORE : 0)) ? 1 : 0);
    }

    qtext and_rest(qtext left, int flags) {
        ++pos;
        bool l = number_of(left, flags) != 0;
        qtext right = climb(LV_AND, flags | (l ? 0 : EXPR_IGNORE));
        if (flags & EXPR_IGNORE) return text_of(0);
        return text_of(l && number_of(right, flags) ? 1 : 0);
    }

    // The bitwise levels "&", "^", "|".
    qtext bitwise_rest(int level, qtext left, int flags) {
        ++pos;
        qtext right = climb(level, flags);
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        std::uint32_t b = static_cast<std::uint32_t>(number_of(right, flags));
        std::uint32_t r = level == LV_BIT_OR ? (a | b) : level == LV_BIT_XOR ? (a ^ b) : (a & b);
        return text_of(static_cast<std::int32_t>(r));
    }

    qtext equality_rest(qtext left, int flags) {
        int op = operator_kind(*pos, OPK_EQUALITY);
        ++pos;
        bool pattern = op == 7 || op == 8;
        qtext right = climb(LV_EQUALITY, flags | (pattern ? EXPR_NOGLOB : 0));
        if (flags & EXPR_IGNORE) return qtext();
        bool result;
        if (!pattern)
            result = (left == right) == (op == 1);
        else
            result = match_pattern(left.c_str(), right.c_str()) == (op == 7);
        return text_of(result ? 1 : 0);
    }

    qtext relation_rest(qtext left, int flags) {
        const qchar *w = *pos;
        bool less = starts_with(w, '<');
        bool or_equal = w[1] == '=';
        ++pos;
        if (!or_equal && at("=")) {
            or_equal = true;
            ++pos;
        }
        qtext right = climb(LV_RELATION, flags);
        std::int32_t a = number_of(left, flags), b = number_of(right, flags);
        bool r = less ? (or_equal ? a <= b : a < b) : (or_equal ? a >= b : a > b);
        return text_of(r ? 1 : 0);
    }

    qtext shift_rest(qtext left, int flags) {
        bool to_left = starts_with(*pos, '<');
        ++pos;
        qtext right = climb(LV_SHIFT, flags);
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        int count = number_of(right, flags) & 31;
        std::int32_t r = to_left ? static_cast<std::int32_t>(a << count) : (static_cast<std::int32_t>(a) >> count);
        return text_of(r);
    }

    qtext add_rest(qtext left, int flags) {
        bool plus = at("+");
        ++pos;
        qtext right = climb(LV_ADD, flags);
        if (flags & EXPR_IGNORE) return text_of(0);
        std::uint32_t a = static_cast<std::uint32_t>(number_of(left, flags));
        std::uint32_t b = static_cast<std::uint32_t>(number_of(right, flags));
        return text_of(static_cast<std::int32_t>(plus ? a + b : a - b));
    }

    // No pattern case here: after =~ a lone "*" is a multiplication like any other.
    qtext mul_rest(qtext left, int flags) {
        int op = at("*") ? '*' : at("/") ? '/' : '%';
        ++pos;
        qtext right = climb(LV_MUL, flags);
        if (flags & EXPR_IGNORE) return text_of(0);
        std::int32_t a = number_of(left, flags), b = number_of(right, flags);
        if (op == '*') return text_of(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
        if (b == 0) raise_error(op == '/' ? e_division_by_zero : e_mod_by_zero);
        // The one quotient that does not fit wraps, as every other result does.
        if (a == INT32_MIN && b == -1) return text_of(op == '/' ? INT32_MIN : 0);
        return text_of(op == '/' ? a / b : a % b);
    }

    qtext command_operand(int flags) {
        std::vector<qchar *> words;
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
            std::int32_t v = number_of(expr_primary(flags), flags);
            return text_of(negate ? !v : static_cast<std::int32_t>(~static_cast<std::uint32_t>(v)));
        }
        if (at("(")) {
            ++pos;
            qtext inner = expr_or(flags);
            if (!starts_with(*pos, ')')) expression_syntax();
            ++pos;
            return text_of(number_of(inner, flags));
        }
        if (at("{")) {
            ++pos;
            return command_operand(flags);
        }
        // Most operands are plain numbers: no operator, inquiry or pattern, and unmarked.
        if (is_plain_number(w)) {
            ++pos;
            return (flags & EXPR_IGNORE) && !(flags & EXPR_NOGLOB) ? qtext() : qtext(w);
        }
        if (operator_kind(w, ~0)) return qtext();
        if (starts_with(w, '-') && is_inquiry_letter(w[1] & CHAR_MASK)) {
            if (w[2]) raise_error(e_malformed_file_inquiry | RAISE_WITH_NAME);
            ++pos;
            return inquire(w, pos, flags);
        }
        ++pos;
        if (flags & EXPR_NOGLOB) return qtext(w);
        if (flags & EXPR_IGNORE) return qtext();
        // Most operands are numbers: a word without patterns is what globbing would give, unmarked.
        qchar *const alone[2] = {const_cast<qchar *>(w), nullptr};
        if (!scan_glob_chars(alone)) {
            qtext plain(w);
            for (qchar &c : plain) c &= CHAR_MASK;
            return plain;
        }
        malloc_ptr<qchar> one(glob_word(w, 0));
        return qtext(one.get());
    }
};

}  // namespace

void expr_command_status(qchar *const *words) {
    try {
        // The builtin's descriptors 0 to 2 become the shell's, as in a subshell, so that the
        // command's own redirections and pipes are set up rather than skipped.
        if (fds_on_std) take_std_fds_as_own();
        set_var(STR_status, qstr_dup(STR_zero), VAR_READWRITE);
        word_node head;
        init_word_list(&head);
        for (qchar *const *w = words; *w; ++w) append_word(&head, qstr_dup(*w));
        append_word(&head, qstr_from_text("\n"));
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
    if (kinds & OPK_RELATIONAL) {
        if (a == '<') return 4;
        if (a == '>') return 2;
    }
    return 0;
}

std::int32_t expr_number(const qchar *value) {
    if (!value || !*value) return 0;
    if (value[0] != '-' && !unquoted_is(value[0], CC_DIGIT)) expression_syntax();
    return qstr_to_num(value);
}

qchar *expr_or(qchar **&position, int flags) {
    expr_reader r{position};
    qtext v = r.expr_or(flags);
    return qstr_dup(v.c_str());
}

std::int32_t eval_expr(qchar **&position) {
    expr_reader r{position};
    qtext v = r.expr_or(0);
    return expr_number(v.c_str());
}

}  // namespace kelm
