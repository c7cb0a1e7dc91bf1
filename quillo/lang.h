// The language file and the message table. Nearly every text and command word of the program
// comes from here by number; texts are printed only through the typed formatter below, which
// consumes the arguments the caller passes and never hands file text to printf.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillo {

constexpr int MESSAGE_COUNT = 235;

// Messages the code names: the reasons a game was drawn.
enum : int {
    MSG_DRAW_REPETITION = 58,   // repetition or 100 half-moves without capture or pawn move
    MSG_DRAW_GAME_LENGTH = 80,  // 400 half-moves played
    MSG_DRAW_STALEMATE = 87,
    MSG_DRAW_BARE_KINGS = 88,
    MSG_DRAW_MATERIAL = 224,    // not enough material to mate
};

// Message texts by number; a number without a line stays empty (and absent).
extern std::string msg_table[MESSAGE_COUNT];
extern bool msg_present[MESSAGE_COUNT];

// The chosen language tag (three letters, or empty before loading).
extern std::string language_tag;

// Set the switch defaults, then load the messages of `tag` (nullptr: the first line's tag).
// Failures print their message and exit with status 1.
void load_language_file(const char* tag);

// The text of message n ("" when missing or out of range).
const std::string& msg(int n);

// One argument of a formatted message.
struct msg_arg {
    enum kind_t { INT, STR, CHR } kind;
    long long i;
    std::string_view s;
    msg_arg(int v) : kind(INT), i(v), s() {}
    msg_arg(long v) : kind(INT), i(v), s() {}
    msg_arg(long long v) : kind(INT), i(v), s() {}
    msg_arg(unsigned v) : kind(INT), i(v), s() {}
    msg_arg(unsigned long v) : kind(INT), i(static_cast<long long>(v)), s() {}
    msg_arg(char c) : kind(CHR), i(static_cast<unsigned char>(c)), s() {}
    msg_arg(const char* v) : kind(STR), i(0), s(v ? v : "") {}
    msg_arg(std::string_view v) : kind(STR), i(0), s(v) {}
    msg_arg(const std::string& v) : kind(STR), i(0), s(v) {}
};

// Expand the printf-like conversions of `format` with `args`, taken in order. A conversion whose
// argument is missing or of the wrong kind expands to nothing; "%%" is a percent sign.
std::string format_text(std::string_view format, std::initializer_list<msg_arg> args);

// Print message n formatted with args on standard output (print_msg_err: standard error).
void print_msg(int n, std::initializer_list<msg_arg> args = {});
void print_msg_err(int n, std::initializer_list<msg_arg> args = {});

}  // namespace quillo
