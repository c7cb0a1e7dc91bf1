// The rules-file scanner: splits the rules files into the grammar's tokens, copies code blocks and
// actions into the action text, handles "%option" lines, section-1 directives, name definitions
// and #line lines itself, and after the parse copies section 3 to the output.  It is a hand-made
// matcher of the rules-file lexical rules: one handler per start condition, each choosing the
// longest match with the earlier rule winning ties, over a buffer holding the current file.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "scan.h"
#include "sym.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

namespace morl {

// The value that goes with the last token: a character code for literal_char, a count or -1 for
// repeat_count, a class number for repeated_bracket. Other tokens leave the old value in place.
int token_value = 0;
// Text of the last ident token: a start-condition name, or an option value without its quotes. The
// next ident overwrites it.
std::string name_buffer;
// Nonzero while a pattern still lacks its end token; start_action clears it as it returns that
// token.
int pattern_open = 0;
// Set to 1 when a rule's action is "|" and back to 0 when a real action starts.
int continued_action = 0;
// Set when a file is opened, and again by a #line directive that carries a quoted name.
std::string input_file_name;
// Raised by consume for each line feed passed. Code that moves pos directly must not step over a
// newline unless, as in scan_line_directive, it is meant to go uncounted.
int line_number = 1;

namespace {

enum condition {
    INITIAL, RULES_SECTION, RULES_PROLOG, USER_CODE, DEF_CODE, DEF_BODY, COND_LIST, COND_CARET,
    REPEAT_BOUNDS, QUOTED_TEXT, BRACKET_START, BRACKET_BODY, RULE_ACTION, SKIP_LINE, C_COMMENT,
    ACTION_QUOTE, BRACE_BLOCK, OPTION_WORDS, LINE_DIRECTIVE,
};

constexpr int CONTINUE = -1;  // a handler consumed text and returns no token

std::string buf;              // the current rules file, with pushed-back text spliced in
// Bytes before pos are spent and may be overwritten by push_back_text, but the byte just before it
// still decides whether a line starts here.
size_t pos = 0;
int cond = INITIAL;
// Used by C_COMMENT and LINE_DIRECTIVE, which go back to the condition they interrupted. The other
// conditions name their successor directly.
std::vector<int> cond_stack;
// In the prolog this counts open "%{" marks, in an action open braces. A newline ends an action
// only when it is exactly 0.
int brace_level = 0;
// Tells DEF_CODE how its text ends: 1 for an indented line, which ends at its newline, 0 for a
// block that runs to "%}".
int indented_code = 0;
int definition_seen = 0;
// 1 for a plain option word, 0 after an odd number of "no" prefixes.
int option_sense = 1;
// Set when the action being copied belongs to a pattern, so that YY_BREAK is added at its end.
// Code that stands between rules leaves it 0.
int rule_action = 0;
std::string def_name;
std::string matched;          // text of the last token, for the trace
bool scanner_at_end = false;  // the last file has been read to its end
bool end_returned = false;    // rules_token has reported the end
bool trace_line_start = false;
int expansions_in_a_row = 0;  // definition references expanded since the last token

// The definitions whose pushed-back text is still being read, innermost last, each with the
// number of buffer bytes after its text (unchanged by the pushing back, which works before it).
struct active_expansion {
    std::string name;
    size_t tail;
};
std::vector<active_expansion> active_expansions;

// Whether a reference to name at pos lies inside the text of its own expansion; the
// expansions read to their end are forgotten first.
bool expanding_itself(const std::string &name)
{
    // An expansion's text ends tail bytes before the end of the buffer. With 100 bytes and a tail
    // of 40 it ends at 60, so once pos is 60 or more the entry is dropped. Measuring from the end
    // keeps this right when push_back_text makes room in front.
    while (!active_expansions.empty() && pos >= buf.size() - active_expansions.back().tail)
        active_expansions.pop_back();
    // The whole stack is searched, not just the innermost entry, so a cycle through several
    // definitions is found as well as a direct one.
    for (const active_expansion &a : active_expansions)
        if (a.name == name)
            return true;
    return false;
}

int ch(size_t k = 0)
{
    // The cast keeps bytes above 127 positive, so -1 can only mean the end of the buffer.
    return pos + k < buf.size() ? static_cast<unsigned char>(buf[pos + k]) : -1;
}

int char_at(size_t at)
{
    return at < buf.size() ? static_cast<unsigned char>(buf[at]) : -1;
}

bool at_line_start()
{
    // A pushed-back text gets its own preceding byte written for this test; see push_back_text.
    return pos == 0 || buf[pos - 1] == '\n';
}

// Length of a newline (an optional carriage return and a line feed) at `at`, or 0.
size_t newline_len(size_t at)
{
    if (char_at(at) == '\n')
        return 1;
    // A carriage return without a line feed is ordinary text and does not end a line.
    if (char_at(at) == '\r' && char_at(at + 1) == '\n')
        return 2;
    return 0;
}

size_t blanks_len(size_t at)
{
    size_t n = 0;
    while (char_at(at + n) == ' ' || char_at(at + n) == '\t')
        ++n;
    return n;
}

size_t digits_len(size_t at)
{
    size_t n = 0;
    while (char_at(at + n) >= '0' && char_at(at + n) <= '9')
        ++n;
    return n;
}

bool is_ascii_letter(int c)
{
    // Plain ranges keep the answer independent of the locale and make it false for the -1 that
    // char_at gives at the end.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

size_t name_len(size_t at)
{
    int c = char_at(at);
    if (!is_ascii_letter(c) && c != '_')
        return 0;
    size_t n = 1;
    for (;;) {
        c = char_at(at + n);
        // Digits and hyphens may follow the first character but not start a name: "a-b1" has
        // length 4, "1a" has length 0.
        if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-')
            ++n;
        else
            return n;
    }
}

// Characters up to (not including) the newline that ends the line, or the end of the buffer.
size_t rest_of_line(size_t at)
{
    size_t n = 0;
    while (at + n < buf.size() && !newline_len(at + n))
        ++n;
    return n;
}

// Length of a double-quoted text closed on its line at `at`, quotes included, or 0.
size_t quoted_len(size_t at)
{
    if (char_at(at) != '"')
        return 0;
    size_t q = at + 1;
    // A backslash has no special meaning here, so the next quote ends the text whatever stands
    // before it. An empty pair of quotes gives 2, which keeps it distinct from the 0 of no match.
    while (q < buf.size() && buf[q] != '"' && buf[q] != '\n')
        ++q;
    return char_at(q) == '"' ? q - at + 1 : 0;
}

// The rest of the line with its newline (none at the end of the buffer).
size_t line_len(size_t at)
{
    size_t r = rest_of_line(at);
    return r + newline_len(at + r);
}

bool match_caseless(size_t at, const char *word)
{
    // Only a prefix is compared, so "line" also matches "lines"; a caller that needs a whole word
    // must check what follows.
    for (size_t i = 0; word[i]; ++i) {
        int c = char_at(at + i);
        if (c < 0 || std::tolower(c) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

// Length of an escape starting with the backslash at `at`, or 0 when none starts there.
size_t escape_len(size_t at)
{
    if (char_at(at) != '\\')
        return 0;
    int c = char_at(at + 1);
    // A backslash at the end of the line or buffer starts no escape, and literal_char_token then
    // takes it as a plain backslash.
    if (c < 0 || c == '\n')
        return 0;
    // At most three octal digits belong to the escape: "\1012" has length 4 and leaves the "2" as
    // the next character.
    if (c >= '0' && c <= '7') {
        size_t n = 2;
        while (n < 4 && char_at(at + n) >= '0' && char_at(at + n) <= '7')
            ++n;
        return n;
    }
    // One or two hexadecimal digits may follow the "x". Without one, "\x" is a two-character
    // escape like any other. The end marker -1 is replaced by 0 because isxdigit does not accept
    // other negative values.
    if (c == 'x' && std::isxdigit(char_at(at + 2) < 0 ? 0 : char_at(at + 2))) {
        size_t n = 3;
        if (char_at(at + n) >= 0 && std::isxdigit(char_at(at + n)))
            ++n;
        return n;
    }
    return 2;
}

// Length of a class expression "[:name:]" at `at`, or 0 when none stands there.
size_t class_expression_len(size_t at)
{
    if (char_at(at) != '[' || char_at(at + 1) != ':')
        return 0;
    size_t q = at + 2;
    // Any run of letters is accepted, and scan_class_expression judges the name later. For
    // "[:alpha:]" q stops 7 past the start and the result is 9; "[::]" has no letters and gives 0.
    while (is_ascii_letter(char_at(q)))
        ++q;
    if (q > at + 2 && char_at(q) == ':' && char_at(q + 1) == ']')
        return q + 2 - at;
    return 0;
}

// The value of the len digits at `at`, or -1 when it does not fit in an int.
int decimal_value(size_t at, size_t len)
{
    long long value = 0;
    // The loop stops as soon as the value passes INT_MAX, so the long long cannot overflow however
    // many digits there are. "2147483647" is returned as it is, "2147483648" gives -1.
    for (size_t i = 0; i < len && value <= INT_MAX; ++i)
        value = value * 10 + (buf[at + i] - '0');
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

int escape_value(size_t at, size_t len)
{
    // The backslash is left out, so decode_escape receives "n" or "x41".
    std::string body = buf.substr(at + 1, len - 1);
    return decode_escape(body.c_str());
}

void count_lines(size_t from, size_t len)
{
    // Only line feeds count, so a carriage return and line feed pair is one line.
    for (size_t i = from; i < from + len && i < buf.size(); ++i)
        if (buf[i] == '\n')
            ++line_number;
}

// Consumes len characters, counting the newlines among them.
void consume(size_t len)
{
    count_lines(pos, len);
    pos += len;
}

// Consumes len characters into the action text.
void copy(size_t len)
{
    // The text is taken before consume moves pos past it.
    append_action_text(buf.substr(pos, len));
    consume(len);
}

std::string take(size_t len)
{
    std::string s = buf.substr(pos, len);
    consume(len);
    return s;
}

// Puts text back in front of the unread input without moving what follows: the text goes into
// the already consumed part of the buffer, so an expansion costs its own length only.  `before`
// is the character the text is to follow (it decides whether the text starts a line).
[[noreturn]] void buffer_memory_exhausted()
{
    std::fprintf(stderr, "out of dynamic memory in yy_create_buffer()\n");
    std::exit(2);
}

void push_back_text(const std::string &text, char before)
{
    // The extra byte is for `before`, which is stored just in front of the text.
    if (pos < text.size() + 1) {
        // Room is made in large steps so that later expansions usually find enough spent bytes.
        // With pos 3 and a text of 10, 4096 bytes are inserted, pos becomes 4099, and the text
        // then fills 4089 to 4098 with `before` at 4088.
        size_t room = std::max<size_t>(4096, text.size() + 1);
        try {
            buf.insert(pos, room, '\n');
        } catch (const std::bad_alloc &) {
            buffer_memory_exhausted();
        }
        // pos still points at the same unread character after the insertion.
        pos += room;
    }
    pos -= text.size();
    std::copy(text.begin(), text.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
    // Without this byte a filler newline could stand before the text, and a definition expanded in
    // mid-pattern would be read as the start of a rule line.
    buf[pos - 1] = before;
}

void push_state(int c)
{
    cond_stack.push_back(cond);
    cond = c;
}

void pop_state()
{
    // Each pop must match a push_state; an empty stack is an internal error and ends the run.
    if (cond_stack.empty()) {
        std::fprintf(stderr, "start-condition stack underflow\n");
        std::exit(2);
    }
    cond = cond_stack.back();
    cond_stack.pop_back();
}

int bad_character()
{
    size_t n = newline_len(pos);
    if (!n)
        n = 1;
    // The message comes before consume, which would raise line_number if the character is a
    // newline. The two bytes of a carriage return and line feed are reported as one character.
    located_message(MSG_ERROR, here(), "bad character: %s", (buf.substr(pos, n)).c_str());
    consume(n);
    return CONTINUE;
}

// The one-character token c at pos; next_cond, where given, is the condition after it.
int char_token(int c)
{
    ++pos;
    matched = std::string(1, static_cast<char>(c));
    return c;
}

int char_token(int c, int next_cond)
{
    cond = next_cond;
    return char_token(c);
}

// A construct the end of its line broke off: reported, and closed as if `closer` stood there.
int broken_off(const char *message, int closer)
{
    located_message(MSG_ERROR, here(), "%s", message);
    // At the end of the buffer the length is 0 and nothing is consumed. Returning the closer lets
    // the grammar finish the construct it has begun.
    consume(newline_len(pos));
    cond = RULES_SECTION;
    matched = std::string(1, static_cast<char>(closer));
    return closer;
}

// The character or escape at pos as a literal character.
int literal_char_token()
{
    // An escape is decoded before any special meaning is looked at, so an escaped quote or bracket
    // is an ordinary member. Callers deal with newlines first, which is why pos can move without
    // counting lines.
    if (size_t e = escape_len(pos)) {
        token_value = escape_value(pos, e);
        pos += e;
    } else {
        token_value = ch();
        ++pos;
    }
    return tok::literal_char;
}

// ---------------------------------------------------------------------------------------------
// %option keywords

enum option_effect {
    OPT_7BIT, OPT_8BIT, OPT_ALIGN, OPT_ALWAYS_INTERACTIVE, OPT_ARRAY, OPT_BACKUP, OPT_BATCH,
    OPT_CPLUSPLUS, OPT_CASEFUL, OPT_CASELESS, OPT_DEBUG, OPT_DEFAULT, OPT_ECS, OPT_FAST, OPT_FULL,
    OPT_INPUT, OPT_INTERACTIVE, OPT_LEX_COMPAT, OPT_MAIN, OPT_META_ECS, OPT_NEVER_INTERACTIVE,
    OPT_PERF_REPORT, OPT_POINTER, OPT_READ, OPT_REJECT, OPT_STACK, OPT_STDINIT, OPT_STDOUT,
    OPT_UNPUT, OPT_VERBOSE, OPT_WARN, OPT_YYLINENO, OPT_YYMORE, OPT_YYWRAP, OPT_NO_MACRO,
    OPT_OUTFILE, OPT_PREFIX, OPT_YYCLASS,
};

struct option_keyword {
    const char *word;
    option_effect effect;
    const char *macro;  // for OPT_NO_MACRO: defined as 1 when the sense is off
};

// The order of the entries does not matter, since scan_option_words takes the longest match. No
// word may begin with "no", because that prefix is stripped before the table is searched.
const option_keyword option_keywords[] = {
    {"7bit", OPT_7BIT, nullptr},
    {"8bit", OPT_8BIT, nullptr},
    {"align", OPT_ALIGN, nullptr},
    {"always-interactive", OPT_ALWAYS_INTERACTIVE, nullptr},
    {"array", OPT_ARRAY, nullptr},
    {"backup", OPT_BACKUP, nullptr},
    {"batch", OPT_BATCH, nullptr},
    {"c++", OPT_CPLUSPLUS, nullptr},
    {"caseful", OPT_CASEFUL, nullptr},
    {"case-sensitive", OPT_CASEFUL, nullptr},
    {"caseless", OPT_CASELESS, nullptr},
    {"case-insensitive", OPT_CASELESS, nullptr},
    {"debug", OPT_DEBUG, nullptr},
    {"default", OPT_DEFAULT, nullptr},
    {"ecs", OPT_ECS, nullptr},
    {"fast", OPT_FAST, nullptr},
    {"full", OPT_FULL, nullptr},
    {"input", OPT_INPUT, nullptr},
    {"interactive", OPT_INTERACTIVE, nullptr},
    {"lex-compat", OPT_LEX_COMPAT, nullptr},
    {"main", OPT_MAIN, nullptr},
    {"meta-ecs", OPT_META_ECS, nullptr},
    {"never-interactive", OPT_NEVER_INTERACTIVE, nullptr},
    {"perf-report", OPT_PERF_REPORT, nullptr},
    {"pointer", OPT_POINTER, nullptr},
    {"read", OPT_READ, nullptr},
    {"reject", OPT_REJECT, nullptr},
    {"stack", OPT_STACK, nullptr},
    {"stdinit", OPT_STDINIT, nullptr},
    {"stdout", OPT_STDOUT, nullptr},
    {"unput", OPT_UNPUT, nullptr},
    {"verbose", OPT_VERBOSE, nullptr},
    {"warn", OPT_WARN, nullptr},
    {"yylineno", OPT_YYLINENO, nullptr},
    {"yymore", OPT_YYMORE, nullptr},
    {"yywrap", OPT_YYWRAP, nullptr},
    {"yy_push_state", OPT_NO_MACRO, "YY_NO_PUSH_STATE"},
    {"yy_pop_state", OPT_NO_MACRO, "YY_NO_POP_STATE"},
    {"yy_top_state", OPT_NO_MACRO, "YY_NO_TOP_STATE"},
    {"yy_scan_buffer", OPT_NO_MACRO, "YY_NO_SCAN_BUFFER"},
    {"yy_scan_bytes", OPT_NO_MACRO, "YY_NO_SCAN_BYTES"},
    {"yy_scan_string", OPT_NO_MACRO, "YY_NO_SCAN_STRING"},
    {"outfile", OPT_OUTFILE, nullptr},
    {"prefix", OPT_PREFIX, nullptr},
    {"yyclass", OPT_YYCLASS, nullptr},
};

// Applies a keyword; returns its token for the three keywords that take a value, else CONTINUE.
int apply_option(const option_keyword &k)
{
    // The sense covers this one word. Most effects store it or its opposite in a global, so where
    // two options touch the same global the later one decides.
    int s = option_sense;
    switch (k.effect) {
    case OPT_7BIT: char_set_size = s ? 128 : 256; break;
    case OPT_8BIT: char_set_size = s ? 256 : 128; break;
    case OPT_ALIGN: wide_tables = s; break;
    case OPT_ALWAYS_INTERACTIVE: queue_macro_definition("YY_ALWAYS_INTERACTIVE", s); break;
    case OPT_ARRAY: yytext_array = s; break;
    case OPT_BACKUP: backup_report = s; break;
    case OPT_BATCH: interactive = !s; break;
    case OPT_CPLUSPLUS: cplusplus = s; break;
    case OPT_CASEFUL: caseless = !s; break;
    case OPT_CASELESS: caseless = s; break;
    case OPT_DEBUG: debug_scanner = s; break;
    case OPT_DEFAULT: no_default_rule = !s; break;
    case OPT_ECS: equiv_classes = s; break;
    case OPT_FAST:
        // Both kinds of class are switched off here, but a later word can turn them on again:
        // "fast ecs" leaves equiv_classes 1, while "ecs fast" leaves it 0.
        equiv_classes = meta_classes = 0;
        read_input = 1;
        fast_table = 1;
        break;
    case OPT_FULL:
        equiv_classes = meta_classes = 0;
        read_input = 1;
        full_table = 1;
        break;
    case OPT_INPUT:
        // Only the "no" form has an effect; plain "input" changes nothing. "unput" works the same
        // way.
        if (!s)
            queue_macro_definition("YY_NO_INPUT", 1);
        break;
    case OPT_INTERACTIVE: interactive = s; break;
    case OPT_LEX_COMPAT: lex_mode = s; break;
    case OPT_MAIN:
        queue_macro_definition("YY_MAIN", s);
        // The option also sets want_yywrap to the opposite sense, so a yywrap option has to come
        // after it to have the last word.
        want_yywrap = !s;
        break;
    case OPT_META_ECS: meta_classes = s; break;
    case OPT_NEVER_INTERACTIVE: queue_macro_definition("YY_NEVER_INTERACTIVE", s); break;
    // This is a counter, not a flag: naming the option twice raises it by 2.
    case OPT_PERF_REPORT: perf_count += s ? 1 : -1; break;
    case OPT_POINTER: yytext_array = !s; break;
    case OPT_READ: read_input = s; break;
    case OPT_REJECT: reject_requested = s; break;
    case OPT_STACK: queue_macro_definition("YY_STACK_USED", s); break;
    case OPT_STDINIT: std_streams_init = s; break;
    case OPT_STDOUT: to_stdout = s; break;
    case OPT_UNPUT:
        if (!s)
            queue_macro_definition("YY_NO_UNPUT", 1);
        break;
    case OPT_VERBOSE: print_statistics = s; break;
    case OPT_WARN: no_warnings = !s; break;
    case OPT_YYLINENO: track_lineno = s; break;
    case OPT_YYMORE: yymore_requested = s; break;
    case OPT_YYWRAP: want_yywrap = s; break;
    case OPT_NO_MACRO:
        // "noyy_push_state" queues YY_NO_PUSH_STATE as 1; the word without "no" does nothing.
        if (!s)
            queue_macro_definition(k.macro, 1);
        break;
    // These three change nothing here. Their "=" and quoted value follow as separate tokens, and
    // the grammar puts them together.
    case OPT_OUTFILE: return tok::kw_outfile;
    case OPT_PREFIX: return tok::kw_prefix;
    case OPT_YYCLASS: return tok::kw_yyclass;
    }
    return CONTINUE;
}

int scan_option_words()
{
    if (size_t n = newline_len(pos)) {
        consume(n);
        cond = INITIAL;
        return CONTINUE;
    }
    if (size_t b = blanks_len(pos)) {
        pos += b;
        // A blank resets the sense, so "no" reaches only the word joined to it: "nodebug ecs"
        // turns debug off and ecs on.
        option_sense = 1;
        return CONTINUE;
    }
    if (ch() == '=')
        return char_token('=');
    // The prefix is consumed alone and the word is matched on the next call. "nodefault" flips the
    // sense to 0 and then meets "default"; a doubled "no" cancels itself.
    if (std::tolower(ch()) == 'n' && std::tolower(ch(1)) == 'o') {
        pos += 2;
        option_sense = !option_sense;
        return CONTINUE;
    }
    // Longest match among the keywords, a quoted value and the catch-all word.
    size_t best = 0;
    const option_keyword *keyword = nullptr;
    for (const auto &k : option_keywords) {
        size_t len = std::strlen(k.word);
        if (len > best && match_caseless(pos, k.word)) {
            best = len;
            keyword = &k;
        }
    }
    size_t quoted = quoted_len(pos);
    // The catch-all takes at least one character, so an unknown symbol is still consumed.
    size_t word = 1;
    int c0 = ch();
    size_t start = 0;
    if (is_ascii_letter(c0) && std::tolower(c0) != 'n')
        start = 1;
    else if (std::tolower(c0) == 'n' && is_ascii_letter(ch(1)) && std::tolower(ch(1)) != 'o')
        start = 2;
    if (start) {
        word = start;
        // Underscores are not part of this word. For "yy_push_state" it is only 2 long, and the
        // 13-character keyword wins.
        while (is_ascii_letter(ch(word)) || ch(word) == '-' || ch(word) == '+')
            ++word;
    }
    // A keyword wins ties but must not be the mere start of a longer word: in "debugger" the
    // keyword has 5 characters and the word 8, so the whole word is reported as unrecognized.
    if (keyword && best >= quoted && best >= word) {
        matched = buf.substr(pos, best);
        pos += best;
        return apply_option(*keyword);
    }
    if (quoted && quoted >= word) {
        name_buffer = buf.substr(pos + 1, quoted - 2);
        matched = buf.substr(pos, quoted);
        pos += quoted;
        return tok::ident;
    }
    std::string text = buf.substr(pos, word);
    pos += word;
    located_message(MSG_ERROR, here(), "unrecognized %%option: %s", text.c_str());
    // The rest of the line is dropped, so one bad word gives one message and any options after it
    // are not applied.
    cond = SKIP_LINE;
    return CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// Section 1

int scan_initial()
{
    if (at_line_start()) {
        size_t b = blanks_len(pos);
        // Blank lines are tested first, or a line holding only spaces would be taken for indented
        // code.
        if (size_t n = newline_len(pos + b)) {
            consume(b + n);  // blank line
            return CONTINUE;
        }
        // The leading blanks are dropped; DEF_CODE copies the remainder of this line and then
        // returns to INITIAL.
        if (b) {
            pos += b;
            indented_code = 1;
            cond = DEF_CODE;
            return CONTINUE;
        }
        if (ch() == '/' && ch(1) == '*') {
            copy(2);
            push_state(C_COMMENT);
            return CONTINUE;
        }
        if (ch() == '#') {
            size_t p = pos + 1;
            p += blanks_len(p);
            if (match_caseless(p, "line")) {
                p += 4;
                // A blank must follow "line", which keeps words that merely begin with it from
                // being taken as the directive.
                if (size_t b2 = blanks_len(p)) {
                    pos = p + b2;
                    push_state(LINE_DIRECTIVE);
                    return CONTINUE;
                }
            }
        }
        if (ch() == '%') {
            int c1 = ch(1);
            int lc = c1 < 0 ? -1 : std::tolower(c1);
            if (c1 == '%') {
                matched = "%%";
                // The newline is left in place, so pos is not at a line start and the prolog
                // handler first copies that newline.
                pos += 2 + rest_of_line(pos + 2);
                section_number = 2;
                brace_level = 0;
                close_definitions_part();
                emit_hash_line(nullptr, true);
                cond = RULES_PROLOG;
                return tok::section_mark;
            }
            if (lc == 's' || lc == 'x') {
                // Letters joined to the marker belong to it: "%start" is one token of length 2 +
                // 4. The names after it come back as ident tokens from the end of this function.
                size_t len = 2 + name_len(pos + 2);
                matched = buf.substr(pos, len);
                pos += len;
                return lc == 's' ? tok::inclusive_marker : tok::exclusive_marker;
            }
            if (c1 == '{') {
                // The opening line is dropped whole, and its newline counted, before
                // emit_hash_line runs, so line_number is already that of the first code line.
                consume(2 + line_len(pos + 2));
                emit_hash_line(nullptr, true);
                indented_code = 0;
                cond = DEF_CODE;
                return CONTINUE;
            }
            // These words and "option" must be tested before the one-letter directives below,
            // whose list contains "a", "o" and "p".
            if (match_caseless(pos + 1, "pointer") || match_caseless(pos + 1, "array")) {
                yytext_array = match_caseless(pos + 1, "array") ? 1 : 0;
                consume(line_len(pos));
                return CONTINUE;
            }
            if (match_caseless(pos + 1, "option")) {
                matched = buf.substr(pos, 7);
                pos += 7;
                option_sense = 1;
                cond = OPTION_WORDS;
                return tok::option_start;
            }
            if (lc >= 0 && std::strchr("aceknopr", lc)) {
                size_t p = pos + 2;
                // The form is a letter, optional blanks, optional digits and blanks up to the
                // newline, as in "%p 3000". When blanks follow the letter, the line is dropped
                // whatever comes after them.
                size_t b1 = blanks_len(p);
                p += b1;
                p += digits_len(p);
                p += blanks_len(p);
                if (size_t n = newline_len(p)) {
                    consume(p + n - pos);  // an old size directive: ignored
                    return CONTINUE;
                }
                if (b1) {
                    consume(2 + line_len(pos + 2));
                    return CONTINUE;
                }
            } else if (c1 >= 0 && c1 != '{' && c1 != '}') {
                // "%" and any other character (a newline too) with the rest of that line.
                size_t p = pos + 1;
                size_t n = newline_len(p);
                p += n ? n : 1;
                p += rest_of_line(p);
                located_message(MSG_ERROR, here(), "unrecognized '%%' directive");
                consume(p - pos);
                return CONTINUE;
            }
        }
        if (size_t n = name_len(pos)) {
            // A name in the first column starts a definition. It is kept in def_name because its
            // text is read by DEF_BODY on later calls.
            def_name = take(n);
            definition_seen = 0;
            cond = DEF_BODY;
            return CONTINUE;
        }
    }
    size_t b = blanks_len(pos);
    if (size_t n = newline_len(pos + b)) {
        // The newline after the names of a "%s" or "%x" line takes this path too.
        copy(b + n);  // end of a comment line
        return CONTINUE;
    }
    if (b) {
        pos += b;
        return CONTINUE;
    }
    // Names in the first column were taken above as definitions, so these stand later in a line,
    // such as the condition names after "%s".
    if (size_t n = name_len(pos)) {
        name_buffer = take(n);
        matched = name_buffer;
        return tok::ident;
    }
    return bad_character();
}

int scan_def_code()
{
    // "%}" closes the block only at a line start and only when a newline ends that line; otherwise
    // it is copied as code. The closing line itself is not copied.
    if (at_line_start() && ch() == '%' && ch(1) == '}') {
        size_t r = rest_of_line(pos + 2);
        if (size_t n = newline_len(pos + 2 + r)) {
            consume(2 + r + n);
            cond = INITIAL;
            return CONTINUE;
        }
    }
    if (size_t n = newline_len(pos)) {
        copy(n);
        // Each indented line is its own piece of code; the next one enters DEF_CODE afresh through
        // scan_initial.
        if (indented_code)
            cond = INITIAL;
        return CONTINUE;
    }
    copy(rest_of_line(pos));
    return CONTINUE;
}

int scan_def_body()
{
    if (size_t b = blanks_len(pos)) {
        pos += b;
        return CONTINUE;
    }
    if (size_t n = newline_len(pos)) {
        // The flag is still 0 only when nothing but blanks stood between the name and the newline.
        if (!definition_seen)
            located_message(MSG_ERROR, here(), "incomplete name definition");
        consume(n);
        cond = INITIAL;
        return CONTINUE;
    }
    std::string text = take(rest_of_line(pos));
    // Trailing blanks would otherwise become part of the pattern: "digit  [0-9]  " defines
    // "[0-9]".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    define_name(def_name, text);
    definition_seen = 1;
    return CONTINUE;
}

int scan_skip_line()
{
    size_t r = rest_of_line(pos);
    size_t n = newline_len(pos + r);
    consume(r + n);
    if (n)
        cond = INITIAL;
    return CONTINUE;
}

int scan_line_directive()
{
    if (size_t n = newline_len(pos)) {
        pos += n;  // the directive's own newline does not count
        pop_state();
        return CONTINUE;
    }
    if (size_t d = digits_len(pos)) {
        int value = decimal_value(pos, d);
        // A number too large for an int leaves the current line number unchanged.
        if (value >= 0)
            line_number = value;
        pos += d;
        return CONTINUE;
    }
    if (size_t q = quoted_len(pos)) {
        input_file_name = buf.substr(pos + 1, q - 2);
        pos += q;
        return CONTINUE;
    }
    ++pos;
    return CONTINUE;
}

int scan_c_comment()
{
    if (ch() == '*' && ch(1) == '/') {
        copy(2);
        pop_state();
        return CONTINUE;
    }
    if (ch() == '*') {
        copy(1);
        return CONTINUE;
    }
    size_t n = 0;
    while (pos + n < buf.size() && buf[pos + n] != '*' && buf[pos + n] != '\n')
        ++n;
    // The newline goes with its line, and copy counts it.
    if (char_at(pos + n) == '\n')
        ++n;
    copy(n);
    return CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// Section 2

int scan_rules_prolog()
{
    if (at_line_start()) {
        if (ch() == '%' && (ch(1) == '{' || ch(1) == '}')) {
            // Only the mark is removed. The rest of its line is copied by the code below, since
            // pos is no longer at a line start.
            brace_level += ch(1) == '{' ? 1 : -1;
            pos += 2;
            return CONTINUE;
        }
        if (size_t b = blanks_len(pos)) {
            copy(b + rest_of_line(pos + b));
            return CONTINUE;
        }
        if (!newline_len(pos)) {
            // Nothing is consumed here; only the condition changes, and scan_rules_section reads
            // the same line again from its first column.
            if (brace_level <= 0) {
                // The first rule: leave it for the rules section.
                close_prolog_part();
                cond = RULES_SECTION;
                return CONTINUE;
            }
            copy(rest_of_line(pos));
            return CONTINUE;
        }
    }
    if (size_t n = newline_len(pos)) {
        copy(n);
        return CONTINUE;
    }
    copy(rest_of_line(pos));
    return CONTINUE;
}

// The action starts after a pattern: the pattern ends with a "\n" token when one is open.
int start_action(int next_cond, int level)
{
    brace_level = level;
    cond = next_cond;
    // With a pattern open, the end token goes to the grammar first and the action text is copied
    // on the calls after it. Otherwise copying simply begins.
    if (pattern_open) {
        rule_action = 1;
        pattern_open = 0;
        matched.assign(1, '\n');  // not a literal: g++ 12 takes that inlined copy for an overlap
        return '\n';
    }
    return CONTINUE;
}

// Length of a bracket expression's text after "[" up to its closing "]", read as the bracket
// scanner reads it, or 0 when the expression does not close on its line.
size_t bracket_extent(size_t start)
{
    size_t p = start;
    bool first = true;
    for (;;) {
        int c = char_at(p);
        if (c < 0 || newline_len(p))
            return 0;
        // The "]" inside "[:digit:]" must not close the bracket, so the whole expression is
        // stepped over first.
        if (size_t e = class_expression_len(p)) {
            p += e;
            first = false;
            continue;
        }
        if (first) {
            // In "[^]a]" the caret leaves `first` set, the "]" is taken as a member and the extent
            // is 3. In "[^a]" the caret ends the special treatment and the extent is 2. This must
            // stay in step with scan_bracket_start.
            if (c == '^') {
                int c1 = char_at(p + 1);
                ++p;
                if (c1 == '-' || c1 == ']')
                    continue;  // still the first member
                first = false;
                continue;
            }
            // The first member is taken even if it is "]": the extent of "[]a]" is 2.
            size_t e = escape_len(p);
            p += e ? e : 1;
            first = false;
            continue;
        }
        if (c == ']')
            return p - start;
        size_t e = escape_len(p);
        p += e ? e : 1;
    }
}

int scan_rules_section()
{
    if (at_line_start()) {
        size_t b = blanks_len(pos);
        if (size_t n = newline_len(pos + b)) {
            consume(b + n);  // blank line
            return CONTINUE;
        }
        // At a line start the block belongs to no pattern, so there is no token and rule_action
        // stays off. Setting the level to 1 keeps newlines from ending the block before "%}".
        if (char_at(pos + b) == '%' && char_at(pos + b + 1) == '{') {
            pos += b + 2;
            indented_code = 0;
            brace_level = 1;
            cond = BRACE_BLOCK;
            return CONTINUE;
        }
        // "<<EOF>>" also begins with "<" and must not open a condition list.
        if (char_at(pos + b) == '<' && !match_caseless(pos + b, "<<EOF>>")) {
            pos += b;
            return char_token('<', COND_LIST);
        }
        // Here the caret is an anchor. Later in a pattern it reaches literal_char_token as an
        // ordinary character, except where COND_CARET is set.
        if (char_at(pos + b) == '^') {
            pos += b;
            return char_token('^');
        }
        if (b == 0 && ch() == '%' && ch(1) == '%') {
            // The newline stays unread and becomes the first character copied from section 3. The
            // 0 ends the parse, after which rules_token returns only 0, so the copying needs a
            // further call of rules_scan.
            pos += 2 + rest_of_line(pos + 2);
            section_number = 3;
            cond = USER_CODE;
            return 0;
        }
        if (b > 0) {
            // An indented comment between rules is copied as action text with no pattern.
            if (char_at(pos + b) == '/' && char_at(pos + b + 1) == '*') {
                pos += b;
                brace_level = 0;
                continued_action = 0;
                cond = RULE_ACTION;
                return CONTINUE;
            }
            // A bar that has a newline at the end of its line, and "<<EOF>>", keep their blanks
            // here because the tests further down need them.
            bool bar_action = false;
            if (char_at(pos + b) == '|') {
                size_t r = rest_of_line(pos + b + 1);
                bar_action = newline_len(pos + b + 1 + r) != 0;
            }
            if (!bar_action && !match_caseless(pos + b, "<<EOF>>")) {
                pos += b;  // rules may be indented
                return CONTINUE;
            }
        }
    }
    int c = ch();
    if (c == '"')
        return char_token('"', QUOTED_TEXT);
    // A digit after the brace means a repeat count; a name is tried later as a definition
    // reference.
    if (c == '{' && ch(1) >= '0' && ch(1) <= '9')
        return char_token('{', REPEAT_BOUNDS);
    // The dollar is an end anchor only as the last character of a pattern; anywhere else it is a
    // literal.
    if (c == '$' && (ch(1) == ' ' || ch(1) == '\t' || newline_len(pos + 1)))
        return char_token('$');
    // An unquoted blank or newline ends the pattern, and what follows the blanks decides the kind
    // of action.
    size_t b = blanks_len(pos);
    if (b || newline_len(pos)) {
        if (b && char_at(pos + b) == '%' && char_at(pos + b + 1) == '{') {
            pos += b + 2;
            return start_action(BRACE_BLOCK, 1);
        }
        if (b && char_at(pos + b) == '|') {
            size_t r = rest_of_line(pos + b + 1);
            if (size_t n = newline_len(pos + b + 1 + r)) {
                // The rest of the line after the bar is dropped. There is no action text to copy,
                // so the condition stays RULES_SECTION and the next line is another rule.
                consume(b + 1 + r + n);
                continued_action = 1;
                matched = "\n";
                return '\n';
            }
        }
        if (b && match_caseless(pos + b, "<<EOF>>")) {
            pos += b + 7;
            matched = "<<EOF>>";
            return tok::eof_rule;
        }
        // Blanks, or a newline left for the action to see.
        pos += b;
        continued_action = 0;
        return start_action(RULE_ACTION, 0);
    }
    if (match_caseless(pos, "<<EOF>>")) {
        pos += 7;
        matched = "<<EOF>>";
        return tok::eof_rule;
    }
    if (c == '[') {
        int c1 = ch(1);
        if (c1 < 0 || newline_len(pos + 1)) {
            ++pos;
            token_value = '[';
            return tok::literal_char;
        }
        size_t extent = bracket_extent(pos + 1);
        if (extent) {
            std::string text = buf.substr(pos + 1, extent);
            // A bracket with exactly the same text as an earlier one reuses that class. Class 0
            // means not found, so the text is recorded and the bracket scanned in full.
            if (int cls = class_text_find(text)) {
                pos += 1 + extent + 1;
                ++ccl_reused;
                token_value = cls;
                return tok::repeated_bracket;
            }
            // The text is recorded before its class exists, under the number following the current
            // ccl_count, so the grammar must give this bracket that next number. An unclosed
            // bracket has extent 0 and is not recorded.
            class_text_add(text, ccl_count + 1);
        }
        return char_token('[', BRACKET_START);
    }
    if (c == '{') {
        size_t n = name_len(pos + 1);
        if (n && char_at(pos + 1 + n) == '}') {
            std::string name = buf.substr(pos + 1, n);
            const std::string *def = name_definition_text(name);
            if (!def) {
                // The reference is dropped and scanning goes on, so later errors are still
                // reported.
                located_message(MSG_ERROR, here(), "undefined definition {%s}", name.c_str());
                pos += n + 2;
                return CONTINUE;
            }
            // A definition that refers to itself, directly or through others, would expand for
            // ever; stop the run as a parse that cannot finish.
            if (expanding_itself(name) || ++expansions_in_a_row > 10000) {
                located_message(MSG_NOTE, here(), "fatal parse error");
                finish_and_exit(1);
            }
            std::string text = *def;
            bool caret = !text.empty() && text[0] == '^';
            bool dollar = !text.empty() && text.back() == '$';
            // The parentheses keep the definition together: with "ab" defined, "{AB}*" becomes
            // "(ab)*" and not "ab*". They are left out around a text with "^" or "$" at its edge,
            // where they would turn the anchor into a literal.
            if (!(lex_mode > 0 || caret || dollar))
                text = "(" + text + ")";
            // This is read before pos moves, so the text starts a line only if the reference did.
            char before = pos > 0 ? buf[pos - 1] : '\n';
            pos += n + 2;
            push_back_text(text, before);
            // The tail is worked out after the push, because making room changes both the buffer
            // size and pos.
            active_expansions.push_back({name, buf.size() - (pos + text.size())});
            // The expansion may not be at a line start, so the condition makes its leading caret
            // an anchor token.
            if (caret)
                cond = COND_CARET;
            return CONTINUE;
        }
    }
    if (c >= 0 && std::strchr("/|*+?.(){}", c))
        return char_token(c);
    // Characters with no role at this place end up here, such as a comma, or a caret inside a
    // pattern.
    return literal_char_token();
}

int scan_cond_list()
{
    int c = ch();
    if (c == ',' || c == '*')
        return char_token(c);
    // The caret after the list is not at a line start, so COND_CARET is needed to make it an
    // anchor.
    if (c == '>')
        return char_token('>', ch(1) == '^' ? COND_CARET : RULES_SECTION);
    if (size_t n = name_len(pos)) {
        name_buffer = take(n);
        matched = name_buffer;
        return tok::ident;
    }
    if (newline_len(pos))
        return bad_character();
    // Blanks are not skipped in the list: the space in "<A, B>" is reported and passed over, and
    // the list goes on.
    located_message(MSG_ERROR, here(), "bad <start condition>: %s", (buf.substr(pos, 1)).c_str());
    ++pos;
    return CONTINUE;
}

int scan_cond_caret()
{
    if (ch() == '^')
        return char_token('^', RULES_SECTION);
    return bad_character();
}

int scan_quoted_text()
{
    // Between the quotes the pattern operators are plain characters; only escapes keep their
    // meaning.
    if (ch() == '"')
        return char_token('"', RULES_SECTION);
    if (newline_len(pos))
        return broken_off("missing quote", '"');
    return literal_char_token();
}

// The position in this list is added to tok::class_alnum, so the order and number of names must
// match the consecutive token values.
const char *const class_names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                   "lower", "print", "punct", "space", "upper", "xdigit"};

// A class expression "[:name:]" at pos: its token (an unknown name is reported), or 0.
int scan_class_expression()
{
    size_t len = class_expression_len(pos);
    if (!len)
        return 0;
    std::string text = buf.substr(pos, len);
    std::string name = buf.substr(pos + 2, len - 4);
    // Names are compared in lower case, so "[:ALPHA:]" is accepted.
    for (auto &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pos += len;
    cond = BRACKET_BODY;
    matched = text;
    for (int i = 0; i < 12; ++i)
        if (name == class_names[i])
            return tok::class_alnum + i;
    located_message(MSG_ERROR, here(), "bad character class expression: %s", text.c_str());
    // A valid class token is returned after the error so that the grammar can carry on with the
    // bracket.
    return tok::class_alnum;
}

int scan_bracket_start()
{
    if (int t = scan_class_expression())
        return t;
    int c = ch();
    if (c == '^') {
        int c1 = ch(1);
        // The condition stays BRACKET_START, so the "-" or "]" after the caret is read as a member
        // and not as a range or the closer.
        if (c1 == '-' || c1 == ']')
            return char_token('^');
        if (c1 >= 0 && !newline_len(pos + 1))
            return char_token('^', BRACKET_BODY);
    }
    if (newline_len(pos))
        return broken_off("bad character class", ']');
    cond = BRACKET_BODY;
    return literal_char_token();
}

int scan_bracket_body()
{
    if (int t = scan_class_expression())
        return t;
    int c = ch();
    // A hyphen is a range operator only between members: it is one in "[a-z]" but a literal in
    // "[a-]", and one that comes first is taken by scan_bracket_start.
    if (c == '-' && ch(1) >= 0 && ch(1) != ']' && !newline_len(pos + 1))
        return char_token('-');
    if (c == ']')
        return char_token(']', RULES_SECTION);
    if (newline_len(pos))
        return broken_off("bad character class", ']');
    return literal_char_token();
}

int scan_repeat_bounds()
{
    if (size_t d = digits_len(pos)) {
        // A count beyond int is passed on as -1, which the grammar rejects as bad iteration values.
        token_value = decimal_value(pos, d);
        pos += d;
        return tok::repeat_count;
    }
    if (ch() == ',')
        return char_token(',');
    if (ch() == '}')
        return char_token('}', RULES_SECTION);
    if (newline_len(pos) || ch() < 0)
        return broken_off("missing }", '}');
    located_message(MSG_ERROR, here(), "bad character inside {}'s");
    // The bad character is consumed and stands for the closing brace, which ends the repeat.
    return char_token('}', RULES_SECTION);
}

// The end of an action's line: the action is over when its braces are balanced.
void action_newline(size_t n)
{
    // The newline goes in first, so YY_BREAK starts on a line of its own even if the action ends
    // in a line comment.
    copy(n);
    if (brace_level == 0) {
        if (rule_action)
            append_action_text("\tYY_BREAK\n");
        rule_action = 0;
        cond = RULES_SECTION;
    }
}

// REJECT and yymore are noted only in their exact spelling and only as whole names.
bool scan_action_name()
{
    size_t n = name_len(pos);
    if (!n)
        return false;
    // Both words have six letters, so a longer name such as "REJECTED" is never compared.
    if (n == 6) {
        std::string word = buf.substr(pos, 6);
        if (match_caseless(pos, "reject") && only_uppercase(word))
            reject_seen = 1;
        else if (match_caseless(pos, "yymore") && only_lowercase(word))
            yymore_seen = 1;
    }
    // The name is copied whole, so its tail cannot be read as a new name: "xREJECT" is not noted.
    copy(n);
    return true;
}

int scan_brace_block()
{
    size_t b = blanks_len(pos);
    // The text after "%}" on its line is dropped. With the level at 0, the newline that follows
    // reaches action_newline and ends the block.
    if (char_at(pos + b) == '%' && char_at(pos + b + 1) == '}') {
        pos += b + 2 + rest_of_line(pos + b + 2);
        brace_level = 0;
        return CONTINUE;
    }
    // Comments are handled apart, so a "%}" inside one does not close the block.
    if (ch() == '/' && ch(1) == '*') {
        copy(2);
        push_state(C_COMMENT);
        return CONTINUE;
    }
    if (scan_action_name())
        return CONTINUE;
    if (size_t n = newline_len(pos)) {
        action_newline(n);
        return CONTINUE;
    }
    size_t n = 0;
    for (;;) {
        int c = char_at(pos + n);
        // The run stops wherever one of the tests above could succeed on the next call: at a name,
        // a possible "%}" or comment, and a newline.
        if (c < 0 || c == '\n' || c == '%' || c == '/' || c == '_' || is_ascii_letter(c))
            break;
        if (c == '\r' && char_at(pos + n + 1) == '\n')
            break;
        ++n;
    }
    // A "%" or "/" that starts nothing gives a run of 0; copying one character keeps the scanner
    // moving.
    copy(n ? n : 1);
    return CONTINUE;
}

int scan_rule_action()
{
    int c = ch();
    if (c == '/' && ch(1) == '*') {
        copy(2);
        push_state(C_COMMENT);
        return CONTINUE;
    }
    if (scan_action_name())
        return CONTINUE;
    if (c == '{' || c == '}') {
        // Braces in comments, strings and character constants never get here, so they do not
        // disturb the balance.
        brace_level += c == '{' ? 1 : -1;
        copy(1);
        return CONTINUE;
    }
    if (c == '\'') {
        size_t q = pos + 1;
        // A character constant is copied whole, so the brace in '{' is not counted and the quote
        // in '"' opens no string. The step of 2 over a backslash keeps '\'' together. If no
        // closing quote stands on the line, the apostrophe alone is copied.
        while (q < buf.size() && buf[q] != '\'' && buf[q] != '\n') {
            if (buf[q] == '\\' && q + 1 < buf.size() && buf[q + 1] != '\n')
                q += 2;
            else
                ++q;
        }
        copy(char_at(q) == '\'' ? q + 1 - pos : 1);
        return CONTINUE;
    }
    if (c == '"') {
        copy(1);
        cond = ACTION_QUOTE;
        return CONTINUE;
    }
    if (size_t n = newline_len(pos)) {
        action_newline(n);
        return CONTINUE;
    }
    size_t n = 0;
    for (;;) {
        int d = char_at(pos + n);
        if (d < 0 || d == '\n' || d == '_' || d == '{' || d == '}' || d == '"' || d == '\'' ||
            d == '/' || is_ascii_letter(d))
            break;
        ++n;
    }
    copy(n ? n : 1);
    return CONTINUE;
}

int scan_action_quote()
{
    int c = ch();
    if (c == '"') {
        copy(1);
        cond = RULE_ACTION;
        return CONTINUE;
    }
    if (c == '\\') {
        // The character after a backslash goes with it, so an escaped quote does not end the
        // string. Before a line feed only the backslash is taken.
        copy(ch(1) >= 0 && ch(1) != '\n' ? 2 : 1);
        return CONTINUE;
    }
    // The string stays open over the newline; braces and names in it are not examined until its
    // closing quote.
    if (c == '\n') {
        copy(1);
        return CONTINUE;
    }
    size_t n = 0;
    while (pos + n < buf.size() && buf[pos + n] != '"' && buf[pos + n] != '\\' &&
           buf[pos + n] != '\n')
        ++n;
    copy(n);
    return CONTINUE;
}

int scan_user_code()
{
    if (pos < buf.size())
        std::fwrite(buf.data() + pos, 1, buf.size() - pos, output_file);
    pos = buf.size();
    return CONTINUE;
}

int scan_one()
{
    // rules_scan calls this only with unread text. Each handler must consume something, change the
    // condition or return a token, or the loop there would not end.
    switch (cond) {
    case INITIAL: return scan_initial();
    case RULES_SECTION: return scan_rules_section();
    case RULES_PROLOG: return scan_rules_prolog();
    case USER_CODE: return scan_user_code();
    case DEF_CODE: return scan_def_code();
    case DEF_BODY: return scan_def_body();
    case COND_LIST: return scan_cond_list();
    case COND_CARET: return scan_cond_caret();
    case REPEAT_BOUNDS: return scan_repeat_bounds();
    case QUOTED_TEXT: return scan_quoted_text();
    case BRACKET_START: return scan_bracket_start();
    case BRACKET_BODY: return scan_bracket_body();
    case RULE_ACTION: return scan_rule_action();
    case SKIP_LINE: return scan_skip_line();
    case C_COMMENT: return scan_c_comment();
    case ACTION_QUOTE: return scan_action_quote();
    case BRACE_BLOCK: return scan_brace_block();
    case OPTION_WORDS: return scan_option_words();
    case LINE_DIRECTIVE: return scan_line_directive();
    }
    std::fprintf(stderr, "fatal morl scanner internal error--no action found\n");
    std::exit(2);
}

// End of the last rules file, as each condition takes it.
int scan_end()
{
    scanner_at_end = true;
    switch (cond) {
    // A file may end with no rule at all, so the prolog has to be closed here instead of at the
    // first rule.
    case RULES_PROLOG:
        close_prolog_part();
        section_number = 0;
        break;
    case USER_CODE:
        section_number = 0;
        break;
    case RULE_ACTION:
    case C_COMMENT:
    case ACTION_QUOTE:
        located_message(MSG_ERROR, here(), "EOF encountered inside an action");
        break;
    default:
        break;
    }
    return 0;
}

const char *const plain_tokens = "\n\"$()*+,-./<=>?[]^{|}";

bool is_plain_token(int c)
{
    // Zero is excluded because strchr would find the terminating null of the list; the upper limit
    // keeps named tokens from being looked up as characters.
    return c > 0 && c < 256 && std::strchr(plain_tokens, c) != nullptr;
}

void trace_token(int t)
{
    if (trace_line_start) {
        // The number is that of the rule about to be read, one more than the rules counted so far.
        std::fprintf(stderr, "%d\t", rule_count + 1);
        trace_line_start = false;
    }
    switch (t) {
    case 0:
        std::fprintf(stderr, "End Marker\n");
        return;
    case '\n':
        std::fputc('\n', stderr);
        if (section_number == 2)
            trace_line_start = true;
        return;
    case tok::section_mark:
        std::fputs("%%\n", stderr);
        if (section_number == 2)
            trace_line_start = true;
        return;
    case tok::literal_char:
        // A literal that looks like an operator gets a backslash, so a literal star prints as "\*"
        // and the operator as "*". Unprintable values are octal: 10 prints as "\012".
        if (is_plain_token(token_value))
            std::fprintf(stderr, "\\%c", token_value);
        else if (token_value >= 32 && token_value < 127)
            std::fputc(token_value, stderr);
        else
            std::fprintf(stderr, "\\%.3o", static_cast<unsigned>(token_value));
        return;
    case tok::repeat_count:
        std::fprintf(stderr, "%d", token_value);
        return;
    case tok::inclusive_marker:
        std::fputs("%s", stderr);
        return;
    case tok::exclusive_marker:
        std::fputs("%x", stderr);
        return;
    case tok::ident:
        std::fprintf(stderr, "'%s'", name_buffer.c_str());
        return;
    case tok::repeated_bracket:
        std::fprintf(stderr, "[%d]", token_value);
        return;
    case tok::eof_rule:
        std::fputs("<<EOF>>", stderr);
        return;
    case tok::option_start:
        std::fprintf(stderr, "%s ", matched.c_str());
        return;
    default:
        break;
    }
    if (is_plain_token(t)) {
        std::fputc(t, stderr);
        return;
    }
    if ((t >= tok::kw_outfile && t <= tok::kw_yyclass) ||
        (t >= tok::class_alnum && t <= tok::class_xdigit)) {
        std::fprintf(stderr, "%s", matched.c_str());
        return;
    }
    std::fprintf(stderr, "*Something Weird* - tok: %d val: %d\n", t, token_value);
}

}  // namespace

void open_rules_input(const char *name)
{
    FILE *f;
    bool is_stdin = name == nullptr || std::strcmp(name, "-") == 0;
    if (is_stdin) {
        f = stdin;
        input_file_name = "<stdin>";
    } else {
        f = std::fopen(name, "r");
        if (!f)
            report_error_and_exit("can't open %s", name);
        input_file_name = name;
    }
    // Only the text is replaced. The condition and its stack remain, so a construct left open at
    // the end of one file continues in the next. The expansions must go, since their tails were
    // measured in the old buffer.
    buf.clear();
    active_expansions.clear();
    char block[8192];
    size_t n;
    try {
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            buf.append(block, n);
    } catch (const std::bad_alloc &) {
        buffer_memory_exhausted();
    }
    if (std::ferror(f)) {
        std::fprintf(stderr, "input in morl scanner failed\n");
        std::exit(2);
    }
    if (!is_stdin)
        std::fclose(f);
    pos = 0;
    line_number = 1;
}

int yywrap()
{
    if (input_files.empty())
        return 1;
    // The name is copied because erase destroys the element it came from.
    std::string next = input_files.front();
    input_files.erase(input_files.begin());
    open_rules_input(next.c_str());
    return 0;
}

int rules_scan()
{
    for (;;) {
        if (scanner_at_end)
            return 0;
        if (pos >= buf.size()) {
            // After a new file is opened the tests run again, so an empty file leads straight on
            // to the next one.
            if (yywrap() == 0)
                continue;
            return scan_end();
        }
        int t = scan_one();
        if (t != CONTINUE) {
            // A token proves progress, so the limit on expansions applies only to a stretch that
            // yields none.
            expansions_in_a_row = 0;
            return t;
        }
    }
}

int rules_token()
{
    if (end_returned)
        return 0;
    int t = rules_scan();
    if (t == 0) {
        end_returned = true;
        if (section_number == 1) {
            located_message(MSG_ERROR, here(), "premature EOF");
            // A file that ends in section 1 gets the missing section mark supplied, so the grammar
            // can finish. Since end_returned is already set, the next call returns 0.
            section_number = 2;
            t = tok::section_mark;
            matched = "%%";
        }
    }
    if (trace_mode > 0)
        trace_token(t);
    return t;
}

// Back to the start-of-run state (used before each run and by unit tests).
void reset_scanner()
{
    // Option settings and section_number are not touched here. def_name and matched need no reset,
    // because they are set before they are read.
    buf.clear();
    pos = 0;
    cond = INITIAL;
    cond_stack.clear();
    brace_level = indented_code = definition_seen = rule_action = 0;
    option_sense = 1;
    scanner_at_end = end_returned = trace_line_start = false;
    expansions_in_a_row = 0;
    active_expansions.clear();
    token_value = 0;
    name_buffer.clear();
    pattern_open = continued_action = 0;
    input_file_name.clear();
    line_number = 1;
}

}  // namespace morl
