// Loading the language file into the message table, and the typed formatter through which every
// message is printed. The formatter walks the conversions of the file's text itself and hands
// snprintf only a conversion it has built and checked, with an argument of the matching type, so
// a text from the file can never make the program read arguments that were not passed.
#include "lang.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board.h"
#include "startup.h"

namespace quillo {

// Indexed by message number; an entry the file does not give stays an empty string.
std::string msg_table[MESSAGE_COUNT];
// Tells a message given with empty text from one not given at all, which the table alone cannot
// show.
bool msg_present[MESSAGE_COUNT];
std::string language_tag;

namespace {

// Command words: the loader refuses a file that lacks any of them.
const int command_words[] = {
    MSG_WORD_NOPOST, MSG_WORD_BOOKMOVES, MSG_WORD_AWINDOW, MSG_WORD_BWINDOW, MSG_WORD_NOOP,
    MSG_WORD_BD, MSG_WORD_WHITE, MSG_WORD_BOOK, MSG_WORD_BOTH, MSG_WORD_CONTEMPT, MSG_WORD_SHADE,
    MSG_WORD_DEPTH, MSG_WORD_EASY, MSG_WORD_SETUP, MSG_WORD_GO, MSG_WORD_FORCE, MSG_WORD_GET,
    MSG_WORD_SWITCH, MSG_WORD_HASHDEPTH, MSG_WORD_HASH, MSG_WORD_HELP, MSG_WORD_HINT,
    MSG_WORD_LEVEL, MSG_WORD_LIST, MSG_WORD_NEW, MSG_WORD_POST, MSG_WORD_QUIT, MSG_WORD_RANDOM,
    MSG_WORD_RECAPTURE, MSG_WORD_REMOVE, MSG_WORD_REVERSE, MSG_WORD_COORDS, MSG_WORD_SAVE,
    MSG_WORD_READBOARD, MSG_WORD_EDIT, MSG_WORD_STARS, MSG_WORD_SWAP, MSG_WORD_MYTIME,
    MSG_WORD_UNDO, MSG_WORD_BLACK, MSG_WORD_DIAGRAM, MSG_WORD_XWNDW, MSG_WORD_EXIT, MSG_WORD_CLOCK,
    MSG_WORD_MATERIAL, MSG_WORD_DISPLAY, MSG_WORD_GAMECLOCK, MSG_WORD_YOURTIME, MSG_WORD_HARD
};

void set_switch_defaults()
{
    game_flags.game_over = 0;
    game_flags.show_thinking = 0;
    game_flags.quit_requested = 0;
    game_flags.board_reversed = 0;
    game_flags.both_sides = 0;
    game_flags.use_trans_table = 1;
    game_flags.force_mode = 0;
    game_flags.easy_mode = 1;
    game_flags.timed_out = 0;
    game_flags.extra_time = 0;
    game_flags.stop_search = 0;
    game_flags.recapture_ext = 1;
    game_flags.king_captured = 0;
    game_flags.single_period_move = 0;
    game_flags.game_in_clock = 0;
    game_flags.material_draw = 1;
    game_flags.null_switch = 0;
    game_flags.deepnull_switch = 0;
    game_flags.noscore_switch = 0;
    game_flags.verydeep_switch = 0;
    game_flags.show_coords = 0;
    game_flags.show_shade = 0;
    game_flags.show_stars = 0;
    game_flags.display_switch = 0;
}

// Does not return, and callers rely on that: the loader writes through the closing-brace pointer
// right after the check that ends here when it is null.
[[noreturn]] void fail(const std::string& text)
{
    fatal_exit(FATAL_STDOUT, text);
}

// Turns backslash-n into a newline and drops a backslash before anything else, so "a\tb" becomes
// "atb". A backslash at the very end is dropped too.
std::string unescape(const char* text)
{
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == '\\') {
            if (p[1] == 'n') {
                out += '\n';
                p += 2;
            } else {
                p++;
            }
            continue;
        }
        out += *p++;
    }
    return out;
}

// A message the program cannot do without: present and at least `length` characters.
void require(int n, std::size_t length)
{
    // The length is that of the unescaped text; a length of 0 tests presence alone.
    if (!msg_present[n] || msg_table[n].size() < length) {
        char text[64];
        std::snprintf(text, sizeof text, "Langfile lacks message %03d\n", n);
        fail(text);
    }
}

}  // namespace

// Sets the switches, then looks in the library path and after that in a path relative to the
// working directory. A null tag takes the language of the file's first message line.
void load_language_file(const char* tag)
{
    set_switch_defaults();
    std::FILE* file = std::fopen(library_path("quillo.lang").c_str(), "r");
    if (!file)
        file = std::fopen("./../misc/quillo.lang", "r");
    if (!file)
        fail("NO LANGFILE (file quillo.lang not found)\n");
    read_language_file(file, tag);
}

// Takes over the open file and closes it, so the caller must not. A message line has fixed
// columns: three for the number, a colon, three for the tag, a colon, then the text in braces from
// column 8. If a number comes twice for the chosen language, the later text wins.
void read_language_file(std::FILE* file, const char* tag)
{
    bool have_tag = tag != nullptr;
    std::string chosen = have_tag ? tag : "";
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '!')
            continue;
        char* close = nullptr;
        // Takes the last closing brace, so a text may contain braces itself, and drops what
        // follows it. A line of nine characters or fewer, a blank one included, finds none and
        // ends the program before the fixed columns are looked at.
        for (char* p = std::strlen(line) > 9 ? line + 9 : nullptr; p && *p; p++)
            if (*p == '}')
                close = p;
        if (!close) {
            std::fclose(file);
            fail("{ error in constfile\n");
        }
        *close = '\0';
        // Comes before the language test, so a malformed line of another language also stops the
        // load.
        if (line[3] != ':' || line[7] != ':' || line[8] != '{') {
            std::printf("Langfile format error %s\n", line);
            std::fclose(file);
            fail("");
        }
        std::string line_tag(line + 4, 3);
        if (!have_tag) {
            chosen = line_tag;
            have_tag = true;
        }
        // A tag that is not three characters long matches no line; the table is then not filled
        // and the checks after the loop fail.
        if (line_tag != chosen)
            continue;
        // Conversion stops at the colon in column 3: "063:" gives 63.
        int number = std::atoi(line);
        if (number > MESSAGE_COUNT - 1 || number < 0) {
            std::fclose(file);
            fail("Langfile number error\n");
        }
        try {
            msg_table[number] = unescape(line + 9);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            fatal_exit(FATAL_SYSTEM_ERROR, "malloc");
        }
        msg_present[number] = true;
    }
    std::fclose(file);
    language_tag = chosen;

    // Seven letters because they are indexed by piece kind: 0 for no piece, then 1 to 6.
    require(MSG_PIECE_LETTERS, 7);
    require(MSG_PIECE_LETTERS_UPPER, 7);
    require(MSG_FILE_LETTERS, 8);
    require(MSG_RANK_DIGITS, 8);
    for (int n = MSG_CASTLE_KING_SIDE; n <= MSG_CASTLE_QUEEN_SIDE_UPPER; n++)
        require(n, 1);
    require(MSG_SIDE_NAME + WHITE, 1);
    require(MSG_SIDE_NAME + BLACK, 1);
    require(MSG_YOUR_MOVE, 0);
    for (int n : command_words)
        require(n, 1);
}

// A number out of range gives an empty text. The reference is to the table entry itself, so
// loading a file again changes what it shows.
const std::string& msg(int n)
{
    static const std::string none;
    if (n < 0 || n >= MESSAGE_COUNT)
        return none;
    return msg_table[n];
}

// Arguments are used up in order, one for each supported conversion; left-over ones are ignored.
std::string format_text(std::string_view format, std::initializer_list<msg_arg> args)
{
    std::string out;
    auto next = args.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            i++;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            i++;
            continue;
        }
        std::string spec = "%";
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            spec += format[i++];
        // Width and precision keep their first three digits; the others are passed over.
        auto take_digits = [&] {
            for (int digits = 0; i < format.size() && format[i] >= '0' && format[i] <= '9'; i++)
                if (digits++ < 3)
                    spec += format[i];
        };
        // Three digits hold the width to 999, which bounds the padding: "%12345d" is printed with
        // width 123.
        take_digits();
        if (i < format.size() && format[i] == '.') {
            spec += format[i++];
            take_digits();
        }
        // Length letters are dropped because the type comes from the argument: "%05ld" with 42 is
        // rebuilt as "%05lld" and gives 00042.
        while (i < format.size() && std::strchr("hlLqjzt", format[i]))
            i++;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conv = format[i++];
        // An unsupported conversion is copied as written and uses no argument. That covers a star
        // width: "%*d" comes out unchanged.
        if (!std::strchr("diouxXcs", conv)) {
            out.append(format.substr(start, i - start));
            continue;
        }
        // With the arguments used up, the conversion prints nothing and the text goes on.
        if (next == args.end())
            continue;
        const msg_arg& a = *next++;
        // Formats twice, first to measure and then to write, so no length is cut; the extra byte
        // is for the terminator and is not appended.
        auto emit = [&out](const std::string& f, auto value) {
            int n = std::snprintf(nullptr, 0, f.c_str(), value);
            if (n <= 0)
                return;
            std::string tmp(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(tmp.data(), tmp.size(), f.c_str(), value);
            out.append(tmp.data(), static_cast<std::size_t>(n));
        };
        // Numbers are accepted here as decimal text, so "%5s" with 42 gives three blanks and 42.
        if (conv == 's') {
            std::string text;
            if (a.kind == msg_arg::STR)
                text.assign(a.s);
            else if (a.kind == msg_arg::CHR)
                text.assign(1, static_cast<char>(a.i));
            else
                text = std::to_string(a.i);
            emit(spec + "s", text.c_str());
        } else if (conv == 'c') {
            // A string gives its first character; an empty one prints nothing but is still used
            // up.
            if (a.kind != msg_arg::STR)
                emit(spec + "c", static_cast<int>(a.i));
            else if (!a.s.empty())
                emit(spec + "c", static_cast<int>(a.s[0]));
        } else if (a.kind != msg_arg::STR) {
            // A string given to a number conversion prints nothing, yet counts as used, so later
            // arguments keep their places. The unsigned conversions show a negative number as its
            // 64-bit pattern: -1 with "%x" gives sixteen f's.
            if (conv == 'd' || conv == 'i')
                emit(spec + "lld", a.i);
            else
                emit(spec + "ll" + conv, static_cast<unsigned long long>(a.i));
        }
    }
    return out;
}

void print_msg(int n, std::initializer_list<msg_arg> args)
{
    std::fputs(format_text(msg(n), args).c_str(), stdout);
}

void print_msg_err(int n, std::initializer_list<msg_arg> args)
{
    std::fputs(format_text(msg(n), args).c_str(), stderr);
}

}  // namespace quillo
