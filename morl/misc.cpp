// Shared services of the scanner generator: the action text that collects everything destined for
// the generated scanner while the rules are read, #line directives, the counted output primitives
// and the table-data layout, escape decoding and printable character forms, small sorts, and the
// three levels of messages (user error, internal error, located message or warning).
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "scan.h"
#include "sym.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>

namespace morl {

// Text bound for the scanner takes one of two routes: it gathers in action_text, or it goes to
// output_file through the write_counted family, which advances output_line_count at newlines so
// that emit_hash_line can number directives for the output. The table writers build on the counted
// route and share the static layout counters below, so close_table_init has to end one
// row-formatted table before the next begins. close_definitions_part must run before
// close_prolog_part, since the offsets they record split action_text in that order. Messages go to
// stderr, formatted by the same vformat as the output.
std::string action_text;
size_t prolog_offset = 0;
size_t actions_offset = 0;
// Number of the line now being written, hence the start at 1; output that bypasses the counting
// functions must adjust it itself.
int output_line_count = 1;

// Layout state shared by the table writers: items on the current line, lines since the last
// blank line, and the column of the transition-pair writer.
static int table_items_on_line = 0;
static int table_lines = 0;
static int pair_column = 0;

// Formats in two passes, one to measure and one to write, so the result has no length limit. A
// formatting failure in the first pass yields an empty string.
static std::string vformat(const char *format, va_list args)
{
    // The measuring pass consumes its argument list, so it works on a copy and leaves args intact
    // for the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    // n excludes the terminator; the extra byte lets vsnprintf put its NUL on the one the string
    // already keeps past its end.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string format_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Action text

void append_action_text(const std::string &text)
{
    action_text += text;
}

// The NUL goes in before the offset is taken, so the definitions end as a C string and
// prolog_offset points just past the terminator.
void close_definitions_part()
{
    action_text.push_back('\0');
    prolog_offset = action_text.size();
}

void close_prolog_part()
{
    action_text.push_back('\0');
    actions_offset = action_text.size();
}

// The definition lands in whichever part of action_text is open at the time of the call. A name
// over 1024 bytes gets a note and no definition.
void queue_macro_definition(const std::string &name, int value)
{
    if (name.size() > 1024) {
        located_message(MSG_NOTE, here(), "name \"%s\" ridiculously long", name.c_str());
        return;
    }
    append_action_text(format_message("#define %s %d\n", name.c_str(), value));
}

// File names in #line directives must survive the C compiler's string reading: backslashes and
// quotes are escaped and control characters written in octal.
static std::string escape_line_name(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            out += format_message("\\%03o", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Writes nothing when line directives are off or the file in question has no name, as an empty
// name would make a useless directive.
void emit_hash_line(FILE *stream, bool for_input)
{
    if (line_directives <= 0)
        return;
    const std::string &name = for_input ? input_file_name : output_name;
    if (name.empty())
        return;
    int line;
    if (for_input) {
        line = line_number;
    } else {
        // The directive names the line after itself; its own newline is the line counted here.
        if (stream == output_file)
            ++output_line_count;
        line = output_line_count;
    }
    std::string text = format_message("#line %d \"%s\"\n", line, escape_line_name(name).c_str());
    if (stream)
        std::fputs(text.c_str(), stream);
    else
        append_action_text(text);
}

// ---------------------------------------------------------------------------------------------
// Counted output

void write_counted(const std::string &text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), output_file);
    for (char c : text)
        if (c == '\n')
            ++output_line_count;
}

void write_counted_line(const std::string &text)
{
    write_counted(text);
    write_counted_char('\n');
}

void write_counted_char(int c)
{
    std::fputc(c, output_file);
    if (c == '\n')
        ++output_line_count;
}

void write_counted_fmt(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    write_counted(s);
}

// Separators are written before an entry, not after it, so the last entry of a table has no
// trailing comma. The eleventh entry finds ten on the line, writes the comma, ends the row and
// starts a new one with the indent.
void emit_table_entry(int value)
{
    if (table_items_on_line >= 10) {
        write_counted_char(',');
        finish_table_row();
    }
    if (table_items_on_line == 0)
        write_counted("    ");
    else
        write_counted_char(',');
    ++table_items_on_line;
    write_counted_fmt("%5d", value);
}

void emit_full_table_entry(int value)
{
    emit_table_entry(value);
}

void finish_table_row()
{
    write_counted_char('\n');
    // A blank line follows each group of ten rows.
    if (++table_lines >= 10) {
        write_counted_char('\n');
        table_lines = 0;
    }
    table_items_on_line = 0;
}

void close_table_init()
{
    // A partly filled row is ended first; with no entries pending, this avoids an extra empty line
    // before the brace.
    if (table_items_on_line > 0)
        finish_table_row();
    write_counted("    } ;\n");
    table_items_on_line = 0;
    table_lines = 0;
}

void emit_transition_pair(int verify, int next)
{
    write_counted_fmt(" {%4d,%4d },", verify, next);
    // The format yields 14 columns when both numbers fit in four characters. Four pairs make 56
    // and stay on the line; the fifth makes 70, passes 64 and breaks it.
    pair_column += 14;
    if (pair_column > 64) {
        write_counted_char('\n');
        if (++table_lines % 10 == 0)
            write_counted_char('\n');
        pair_column = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Characters

int decode_escape(const char *text)
{
    switch (text[0]) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case 'x': {
        // Hex digits are accumulated modulo 256, so no run of digits can overflow.
        int value = 0;
        for (const char *p = text + 1; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            int d = std::isdigit(static_cast<unsigned char>(*p))
                        ? *p - '0'
                        : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
            // For "x1ff" the value goes 1, 31, then 511 % 256 = 255.
            value = (value * 16 + d) % 256;
        }
        return value;
    }
    default:
        if (text[0] >= '0' && text[0] <= '7') {
            int value = 0;
            // Takes the whole run of octal digits, not just three.
            for (const char *p = text; *p >= '0' && *p <= '7'; ++p)
                value = (value * 8 + (*p - '0')) % 256;
            return value;
        }
        // Other characters stand for themselves; the cast keeps bytes above 127 from turning
        // negative.
        return static_cast<unsigned char>(text[0]);
    }
}

// A result may live in the static buffer and is overwritten by a later call, so copy it before
// asking for another character.
const char *printable_char(int code)
{
    static char buffer[16];
    if (code == ' ')
        return "' '";
    if (code > ' ' && code < 127) {
        buffer[0] = static_cast<char>(code);
        buffer[1] = '\0';
        return buffer;
    }
    static const char *const controls[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
    if (code >= 7 && code <= 13)
        return controls[code - 7];
    // Remaining codes become at least three octal digits: 0 gives \000 and 200 gives \310.
    std::snprintf(buffer, sizeof buffer, "\\%.3o", static_cast<unsigned>(code));
    return buffer;
}

void check_char(int code)
{
    // Tested first, because codes from 256 up are out of range for either character set size, and
    // the -8 advice would not help.
    if (code >= 256)
        report_error_and_exit("bad character '%s' detected in check_char()", printable_char(code));
    if (code >= char_set_size)
        report_error_and_exit("scanner requires -8 flag to use the character %s",
                              printable_char(code));
}

// Empty text counts as lowercase. The fixed a to z range keeps the answer independent of the
// locale.
bool only_lowercase(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

bool only_uppercase(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

int fold_letter(int code)
{
    return (code >= 'A' && code <= 'Z') ? code - 'A' + 'a' : code;
}

void sort_int_list(int *array, int count)
{
    // Pass i leaves the i largest values in place at the end, so the inner loop can stop at count
    // - i, and j + 1 stays within count.
    for (int i = 1; i < count; ++i)
        for (int j = 1; j <= count - i; ++j)
            if (array[j] > array[j + 1]) {
                int t = array[j];
                array[j] = array[j + 1];
                array[j + 1] = t;
            }
}

void sort_char_array(int *chars, int count, bool nul_last)
{
    // With nul_last a NUL compares above every other character.
    auto key = [nul_last](int c) { return (nul_last && c == 0) ? 0x10000 : c; };
    // Shell sort: wide gaps move values far early, and the final pass with gap 1 is a plain
    // insertion sort that guarantees the order. With nul_last, {0, 'b', 'a'} becomes {'a', 'b',
    // 0}.
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0; j -= gap) {
                if (key(chars[j]) <= key(chars[j + gap]))
                    break;
                int t = chars[j];
                chars[j] = chars[j + gap];
                chars[j + gap] = t;
            }
}

// ---------------------------------------------------------------------------------------------
// Messages

void report_error_and_exit(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", program_name.c_str(), text.c_str());
    finish_and_exit(1);
}

// Leaves through std::exit directly rather than finish_and_exit; the flush pushes out what was
// written so far before the message appears.
void internal_fatal(const std::string &message)
{
    std::fflush(output_file);
    std::fprintf(stderr, "%s: fatal internal error, %s\n", program_name.c_str(), message.c_str());
    std::exit(1);
}

message_place here()
{
    return {input_file_name, line_number};
}

// The rule number indexes the tables unchecked, so it must be an existing rule, counted from 1.
message_place at_rule(int rule)
{
    return {rule_file[rule], rule_line[rule]};
}

void located_message(message_kind kind, const message_place &where, const char *format, ...)
{
    if (kind == MSG_WARNING && no_warnings > 0)
        return;
    // An error just sets this flag and returns, letting the caller carry on and report further
    // errors in the same run.
    if (kind == MSG_ERROR)
        syntax_error_seen = 1;
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    std::fprintf(stderr, "\"%s\", line %d: %s%s\n", where.file.c_str(), where.line,
                 kind == MSG_WARNING ? "warning, " : "", text.c_str());
}

}  // namespace morl
