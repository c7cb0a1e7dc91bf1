// Loading the language file into the message table, and the typed formatter through which every
// message is printed. The formatter walks the conversions of the file's text itself and hands
// snprintf only a conversion it has built and checked, with an argument of the matching type, so
// a text from the file can never make the program read arguments that were not passed.
#include "lang.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board.h"

#ifndef QUILLO_LIBDIR
#define QUILLO_LIBDIR "/usr/lib/games/quillo"
#endif

namespace quillo {

std::string msg_table[MESSAGE_COUNT];
bool msg_present[MESSAGE_COUNT];
std::string language_tag;

namespace {

// Command words: the loader refuses a file that lacks any of them.
const int command_words[] = {19, 22, 33, 39, 129, 131, 133, 134, 135, 143, 145, 151, 152, 154, 156,
                             157, 160, 162, 164, 165, 166, 168, 169, 171, 172, 178, 180, 182, 183, 184,
                             185, 186, 189, 190, 191, 193, 195, 197, 201, 203, 207, 209, 216, 217, 221,
                             226, 227, 228, 229};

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

[[noreturn]] void fail(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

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
    if (!msg_present[n] || msg_table[n].size() < length) {
        std::printf("Langfile lacks message %03d\n", n);
        std::fflush(stdout);
        std::exit(1);
    }
}

}  // namespace

void load_language_file(const char* tag)
{
    set_switch_defaults();
    std::FILE* file = std::fopen(QUILLO_LIBDIR "/quillo.lang", "r");
    if (!file)
        file = std::fopen("./../misc/quillo.lang", "r");
    if (!file)
        fail("NO LANGFILE (file quillo.lang not found)\n");

    bool have_tag = tag != nullptr;
    std::string chosen = have_tag ? tag : "";
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '!')
            continue;
        char* close = nullptr;
        for (char* p = std::strlen(line) > 9 ? line + 9 : nullptr; p && *p; p++)
            if (*p == '}')
                close = p;
        if (!close) {
            std::fclose(file);
            fail("{ error in constfile\n");
        }
        *close = '\0';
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
        if (line_tag != chosen)
            continue;
        int number = std::atoi(line);
        if (number > MESSAGE_COUNT - 1 || number < 0) {
            std::fclose(file);
            fail("Langfile number error\n");
        }
        try {
            msg_table[number] = unescape(line + 9);
        } catch (const std::bad_alloc&) {
            std::perror("malloc");
            std::exit(1);
        }
        msg_present[number] = true;
    }
    std::fclose(file);
    language_tag = chosen;

    require(1, 7);
    require(2, 7);
    require(3, 8);
    require(4, 8);
    for (int n = 5; n <= 8; n++)
        require(n, 1);
    require(118, 1);
    require(119, 1);
    require(124, 0);
    for (int n : command_words)
        require(n, 1);
}

const std::string& msg(int n)
{
    static const std::string none;
    if (n < 0 || n >= MESSAGE_COUNT)
        return none;
    return msg_table[n];
}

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
        take_digits();
        if (i < format.size() && format[i] == '.') {
            spec += format[i++];
            take_digits();
        }
        while (i < format.size() && std::strchr("hlLqjzt", format[i]))
            i++;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conv = format[i++];
        if (!std::strchr("diouxXcs", conv)) {
            out.append(format.substr(start, i - start));
            continue;
        }
        if (next == args.end())
            continue;
        const msg_arg& a = *next++;
        auto emit = [&out](const std::string& f, auto value) {
            int n = std::snprintf(nullptr, 0, f.c_str(), value);
            if (n <= 0)
                return;
            std::string tmp(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(tmp.data(), tmp.size(), f.c_str(), value);
            out.append(tmp.data(), static_cast<std::size_t>(n));
        };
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
            if (a.kind != msg_arg::STR)
                emit(spec + "c", static_cast<int>(a.i));
            else if (!a.s.empty())
                emit(spec + "c", static_cast<int>(a.s[0]));
        } else if (a.kind != msg_arg::STR) {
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
