// Programmable completion. `complete` keeps, per command-name pattern, a list of rule words in
// the third variable tree; before a word is completed the engine asks `apply_completion_rules`
// which rule of the command applies to the words typed so far and so what kind of item, with
// which select pattern and suffix, the word completes to.
#include "tw.comp.h"

#include <vector>

#include "sh.char.h"
#include "sh.err.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {

using qstring = std::basic_string<qchar>;

// The two builtins edit and list the rule tree, and apply_completion_rules reads it for the word
// at the cursor. That function splits the line, finds a rule list by command name, then tries its
// rules in order. Rule text goes through expand_references before it is compared, and
// decode_completion turns the chosen rule's middle field into a kind and pattern. The first rule
// that fits decides, so the order in which rules were given matters. Malformed rules raise an
// error when they are reached, not when they are stored.
constexpr std::size_t RULE_TEXT_ROOM = 1024;

// ---- the builtins ----

// A rule word in single quotes, runs of blanks shown as one blank.
void print_rule_word(const qchar *word) {
    emit_char('\'');
    bool in_blanks = false;
    for (const qchar *c = word; *c; ++c) {
        // Masking drops the quoting mark, so a quoted blank is shown and folded like a plain one.
        qchar ch = *c & CHAR_MASK;
        bool blank = ch == ' ' || ch == '\t';
        if (blank && in_blanks) continue;
        in_blanks = blank;
        emit_char(blank ? ' ' : ch);
    }
    emit_char('\'');
}

void print_rule_words(qchar **words) {
    for (qchar **w = words; w && *w; ++w) {
        if (w != words) emit_char(' ');
        print_rule_word(*w);
    }
}

void print_rule(var_node *node, void *) {
    if (!node->name) return;
    print_formatted("%S\t", node->name);
    print_rule_words(node->value);
    emit_char('\n');
}

}  // namespace

// With no argument it lists the whole tree, with one it prints the rules stored under that name,
// and with more it stores words[2] onward as the rule list. A name without rules prints nothing
// and is no error.
void bi_complete(qchar **words, cmd_node *) {
    if (!words[1]) {
        // A long listing can then be broken off with an interrupt.
        unblock_sigint();
        walk_vars(completion_rule_tree, print_rule, nullptr);
        flush_output();
        return;
    }
    if (!words[2]) {
        // Here the argument is looked up as a stored name. It is not matched as a command against
        // the stored patterns, as find_rule does.
        if (var_node *n = var_lookup(words[1], completion_rule_tree)) {
            print_rule_words(n->value);
            emit_char('\n');
            flush_output();
        }
        return;
    }
    // The list is copied because it has to outlive the argument vector of this command.
    set_var_globbed(words[1], vec_dup(words + 2), completion_rule_tree, VAR_READWRITE);
}

void bi_uncomplete(qchar **words, cmd_node *) { unset_matching(words, completion_rule_tree); }

// ---- applying the rules ----

namespace {

struct rule_context {
    std::vector<qstring> words;  // the command (0) and the words after it, the current one last
};

// Patterns and words are compared without their quoting marks, otherwise a quoted letter would
// differ from the same plain letter.
qstring unmarked(const qstring &s) {
    qstring out;
    for (qchar c : s) out.push_back(c & CHAR_MASK);
    return out;
}

// Splits the line into words; false when an unquoted metacharacter turns the rules off.
bool split_line(const qchar *line, std::size_t length, rule_context &context) {
    qstring word;
    bool in_word = false;
    for (std::size_t i = 0; i < length; ++i) {
        qchar c = line[i];
        bool quoted = (c & CHAR_QUOTED) != 0;
        // A quoted blank carries the mark bit and so becomes part of the word.
        if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (in_word) context.words.push_back(unmarked(word));
            word.clear();
            in_word = false;
            continue;
        }
        if (!quoted && char_is(c, CC_WORDBREAK)) return false;
        word.push_back(c);
        in_word = true;
    }
    // The word under the cursor has no blank after it and is added here. "ls -l fo" gives three
    // words, while "ls " gives one, and the caller adds the empty current word.
    if (in_word) context.words.push_back(unmarked(word));
    return true;
}

// The rule list of the first rule (in tree order) whose name matches the command.
struct rule_lookup {
    const qchar *command;
    bool command_position;
    var_node *found = nullptr;
};

// The walk goes on after a match, so the test of found is what keeps the first match from being
// replaced by a later one.
void find_rule(var_node *node, void *data) {
    auto *lookup = static_cast<rule_lookup *>(data);
    if (lookup->found || !node->name) return;
    const qchar *name = node->name;
    // While the command word itself is being typed, only names with a leading dash count, and the
    // dash is not part of the pattern: "-co*" applies to "con".
    if (lookup->command_position) {
        if ((name[0] & CHAR_MASK) != '-') return;
        ++name;
    }
    qstring pattern = unmarked(name);
    if (wildcard_match(lookup->command, pattern.c_str())) lookup->found = node;
}

// Copies rule text from p up to the separator, replacing "$:N" and "$:-N" by command words.
// Returns false when the separator is missing; p is left after it.
bool expand_references(const qchar *&p, qchar separator, const rule_context &context, qstring &out) {
    // N counts from the command as 0, and -N counts back from the current word as 0. With the
    // words cc, -o and foo, "$:1" and "$:-1" both give "-o", since 3 - 1 - 1 is 1. A reference
    // outside the line expands to nothing, and "$:" without a digit after it is copied literally.
    out.clear();
    while (*p && (*p & CHAR_MASK) != separator) {
        if ((p[0] & CHAR_MASK) == '$' && (p[1] & CHAR_MASK) == ':') {
            const qchar *q = p + 2;
            bool from_end = (*q & CHAR_MASK) == '-';
            if (from_end) ++q;
            if (char_is(*q, CC_DIGIT)) {
                long n = 0;
                while (char_is(*q, CC_DIGIT)) n = n * 10 + ((*q++ & CHAR_MASK) - '0');
                long count = static_cast<long>(context.words.size());
                long index = from_end ? count - n - 1 : n;
                if (index >= 0 && index < count) out += context.words[static_cast<std::size_t>(index)];
                p = q;
                continue;
            }
        }
        // Once out is full, further literal characters are dropped, but p still advances so that
        // the separator is found.
        if (out.size() < RULE_TEXT_ROOM) out.push_back(*p & CHAR_MASK);
        ++p;
    }
    if (!*p) return false;
    ++p;
    return true;
}

// The position is that of the current word, with the command at 0. "2" fits that word alone, "2-"
// fits 2 and up, "-3" fits 0 to 3 because low starts at 0, and "2-4" fits 2, 3 and 4.
bool position_in_range(const qstring &range, long position) {
    if (range == qstring(1, '*')) return true;
    std::size_t i = 0;
    long low = 0, high = -1;
    bool have_low = false;
    while (i < range.size() && char_is(range[i], CC_DIGIT)) {
        low = low * 10 + (range[i++] - '0');
        have_low = true;
    }
    if (i == range.size()) return have_low && position == low;
    if (range[i] != '-') return false;
    ++i;
    if (i == range.size()) return position >= low;
    high = 0;
    while (i < range.size() && char_is(range[i], CC_DIGIT)) high = high * 10 + (range[i++] - '0');
    return position >= low && position <= high;
}

int kind_of_letter(qchar letter) {
    switch (letter) {
    case 'a': return ITEM_ALIAS;
    case 'b': return ITEM_BINDING;
    case 'c': return ITEM_COMMAND;
    case 'd': return ITEM_DIRECTORY;
    case 'e': return ITEM_ENVVAR;
    case 'f': return ITEM_FILE;
    case 'g': return ITEM_GROUP;
    case 'j': return ITEM_JOB;
    case 'l': return ITEM_LIMIT;
    case 'n': return ITEM_NONE;
    case 's': return ITEM_SHELLVAR;
    case 'S': return ITEM_SIGNAL;
    case 't': return ITEM_TEXT;
    case 'u': return ITEM_USER;
    case 'v': return ITEM_VARIABLE;
    case 'x': return ITEM_EXPLAIN;
    case 'X': return ITEM_COMPLETION;
    // These capitals add the flag for a named directory to the lower-case kind. S and X do not
    // follow this pattern and are kinds of their own.
    case 'C': return ITEM_COMMAND | ITEM_PATH;
    case 'D': return ITEM_DIRECTORY | ITEM_PATH;
    case 'F': return ITEM_FILE | ITEM_PATH;
    case 'T': return ITEM_TEXT | ITEM_PATH;
    default: return -1;
    }
}

// The words a command between backquotes prints, joined by blanks; false when it fails.
bool command_output_words(const qstring &text, qstring &out) {
    qstring word = text;
    bool ok = true;
    // A failing command throws shell_jump. Catching it here lets completion go on with a false
    // result instead of unwinding the editor.
    try {
        qchar **v = backquote_expand(word.c_str(), false);
        out.clear();
        for (qchar **w = v; w && *w; ++w) {
            if (w != v) out.push_back(' ');
            out += unmarked(*w);
        }
        free_vec(v);
    } catch (const shell_jump &) {
        ok = false;
    }
    return ok;
}

// The first character selects the form: "$name" for a variable's words, "(a b)" for a fixed list,
// a backquoted command for its output, and otherwise a kind letter with an optional colon and
// pattern.
int decode_completion(const qstring &field, qstring &pattern) {
    pattern.clear();
    if (field.empty()) raise_error(e_invalid_completion, narrow_qstr(field.c_str()));
    if (field[0] == '$') {
        pattern = field.substr(1);
        return ITEM_VARLIST;
    }
    if (field[0] == '(') {
        std::size_t close = field.find(')');
        // For "(a b)" the closing parenthesis is at 4, so three characters are taken from offset
        // 1. Without one, the rest of the field is the list.
        pattern = field.substr(1, close == qstring::npos ? qstring::npos : close - 1);
        return ITEM_WORDLIST;
    }
    if (field[0] == '`') {
        // The search starts at 1 because the opening backquote is at 0. Both quotes stay in the
        // text handed on for expansion.
        std::size_t close = field.find('`', 1);
        qstring command = field.substr(0, close == qstring::npos ? qstring::npos : close + 1);
        if (!command_output_words(command, pattern)) return ITEM_UNSET;
        return ITEM_WORDLIST;
    }
    int kind = kind_of_letter(field[0]);
    // "f" and "f:*.c" are accepted, and the latter leaves "*.c" as the pattern. "fx" raises the
    // error, as does an unknown letter.
    if (kind < 0 || (field.size() > 1 && field[1] != ':')) raise_error(e_invalid_completion, narrow_qstr(field.c_str()));
    if (field.size() > 1) pattern = field.substr(2);
    return kind;
}

}  // namespace

int apply_completion_rules(const qchar *line, std::size_t &word_start, qstring &pattern, int kind, int &suffix) {
    rule_context context;
    std::size_t length = qstr_len(line);
    if (!split_line(line, length, context) || context.words.empty()) return ITEM_UNSET;
    bool current_empty = length == 0 || ((line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\n'));
    // After a blank the cursor stands on a new, empty word. Adding it makes "ls " complete
    // position 1 and not the command.
    if (current_empty) context.words.emplace_back();
    bool command_position = context.words.size() == 1;
    // The pointer to the command is taken after the empty word is appended, since growing the
    // vector may move the strings.
    rule_lookup lookup{context.words[0].c_str(), command_position};
    walk_vars(completion_rule_tree, find_rule, &lookup);
    // No rule list leaves the caller's kind, pattern and suffix untouched, unlike a list in which
    // no rule fits.
    if (!lookup.found) return kind;

    const std::vector<qstring> &words = context.words;
    long current = static_cast<long>(words.size()) - 1;
    for (qchar **r = lookup.found->value; r && *r; ++r) {
        const qchar *rule = *r;
        if (!rule[0]) continue;
        qchar type = rule[0] & CHAR_MASK;
        const qstring *compared = nullptr;
        switch (type) {
        case 'c':
        case 'C': compared = &words[static_cast<std::size_t>(current)]; break;
        // With "cc -o fo" the current index is 2, so an n rule looks at "-o" and an N rule at
        // "cc". When the line has no such word, compared stays null and the rule is passed over.
        case 'n': compared = current >= 1 ? &words[static_cast<std::size_t>(current - 1)] : nullptr; break;
        case 'N': compared = current >= 2 ? &words[static_cast<std::size_t>(current - 2)] : nullptr; break;
        case 'p': break;
        default: raise_error(e_invalid_completion_char, catalog_text(27, 1, "command"), type);
        }
        qchar separator = rule[1] & CHAR_MASK;
        // 8-bit punctuation separates only where the display shows 8-bit characters.
        if (!separator || !char_is(separator, CC_PUNCT) || (separator >= 0x80 && ascii_only_display))
            raise_error(e_invalid_completion_char, catalog_text(27, 2, "separator"), separator);
        // The first expansion leaves p at the completion field and the second leaves it at the
        // suffix, so the two calls must keep this order.
        const qchar *p = rule + 2;
        qstring rule_pattern, completion;
        if (!expand_references(p, separator, context, rule_pattern))
            raise_error(e_missing_separator, separator, catalog_text(27, 3, "pattern"), narrow_qstr(rule));
        if (rule_pattern.empty())
            raise_error(e_incomplete_completion, type == 'p' ? catalog_text(27, 4, "range") : catalog_text(27, 3, "pattern"), "");
        if (!expand_references(p, separator, context, completion))
            raise_error(e_missing_separator, separator, catalog_text(27, 5, "completion"), narrow_qstr(rule));
        int rule_suffix = 0;
        // In "p/1/d//" the second separator at the end means no suffix. "p/1/d/" leaves it
        // automatic, and "p/1/d/=" asks for an equals sign.
        if ((*p & CHAR_MASK) == separator)
            rule_suffix = -1;
        else if (*p)
            rule_suffix = *p & CHAR_MASK;

        if (type == 'p') {
            if (!position_in_range(rule_pattern, current)) continue;
        } else {
            if (!compared) continue;
            const qchar *end = nullptr;
            if (!wildcard_match_end(compared->c_str(), rule_pattern.c_str(), &end)) continue;
            // A c rule completes what follows the matched part: for "c/if=/f/" and the word
            // "if=da" the start moves by 3, leaving "da". A C rule keeps the whole word.
            if (type == 'c') word_start += static_cast<std::size_t>(end - compared->c_str());
        }
        suffix = rule_suffix;
        return decode_completion(completion, pattern);
    }
    suffix = 0;
    return ITEM_UNSET;
}

}  // namespace vorn
