// The language file and the message table. Nearly every text and command word of the program
// comes from here by number; texts are printed only through the typed formatter below, which
// consumes the arguments the caller passes and never hands file text to printf.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillo {

constexpr int MESSAGE_COUNT = 235;

// Messages the code names. Texts, prompts and the reasons a game was drawn:
enum : int {
    MSG_PIECE_LETTERS = 1,              // the piece letters, lower case ("*pnbrqk")
    MSG_PIECE_LETTERS_UPPER = 2,        // the piece letters, upper case
    MSG_FILE_LETTERS = 3,
    MSG_RANK_DIGITS = 4,
    MSG_CASTLE_KING_SIDE = 5,           // "o-o"
    MSG_CASTLE_QUEEN_SIDE = 6,          // "o-o-o"
    MSG_CASTLE_KING_SIDE_UPPER = 7,
    MSG_CASTLE_QUEEN_SIDE_UPPER = 8,
    MSG_LISTING_HEADER = 10,
    MSG_LISTING_RULE = 11,
    MSG_EDIT_HELP_CLEAR = 28,
    MSG_EDIT_HELP_LEAVE = 29,
    MSG_AMBIGUOUS_MOVE = 32,
    MSG_HELP_DISPLAY = 36,
    MSG_SAVED_SIDES = 37,               // saved game, line 1: sides, irreversible index, en passant
    MSG_HELP_TITLE = 40,
    MSG_SAVED_CASTLING = 42,
    MSG_TITLE = 43,
    MSG_HELP_SIDES = 46,
    MSG_SAVE_FAILED = 48,
    MSG_POSFILE_STATISTICS = 49,
    MSG_POSFILE_CANNOT_CREATE = 50,
    MSG_HELP_DEPTH = 51,
    MSG_DRAWN_BECAUSE = 54,             // the listing's last line after a draw
    MSG_DRAWN_GAME = 57,                // "Drawn game!"
    MSG_DRAW_REPETITION = 58,           // repetition or 100 half-moves without capture or pawn move
    MSG_TIME_CONTROL_PROMPT = 61,
    MSG_FILE_NAME_PROMPT = 63,
    MSG_POSFILE_CREATING = 66,
    MSG_GAME_SAVED = 70,
    MSG_TABLE_STATISTICS = 71,
    MSG_HINT = 72,
    MSG_HUMAN = 74,
    MSG_NOT_A_LEGAL_MOVE = 75,
    MSG_ILLEGAL_KING_IN_CHECK = 77,
    MSG_ILLEGAL_MOVE = 78,
    MSG_DRAW_GAME_LENGTH = 80,          // 400 half-moves played
    MSG_MY_MOVE = 83,
    MSG_DRAW_STALEMATE = 87,
    MSG_DRAW_BARE_KINGS = 88,
    MSG_SEARCH_STATISTICS = 89,
    MSG_ON = 92,
    MSG_OFF = 93,
    MSG_NO_POSFILE = 98,
    MSG_HELP_EVAL = 99,
    MSG_VERSION = 102,
    MSG_BOARD_READ = 106,
    MSG_POSFILE_RECORDS = 109,
    MSG_HELP_CLOCK = 110,
    MSG_SAVED_TIME_CONTROL = 111,       // saved game: the time-control flag and operator time
    MSG_USAGE = 113,
    MSG_CLOCKS = 116,
    MSG_SAVED_CLOCKS = 117,             // saved game: both clocks and moves to go
    MSG_SIDE_NAME = 118,                // "White"; MSG_SIDE_NAME + side names a side
    MSG_SEARCH_START = 123,
    MSG_YOUR_MOVE = 124,
    MSG_SAVED_MOVES_HEADER = 126,       // saved game: the header of the move lines
    MSG_HELP_MATERIAL = 128,
    MSG_HELP_BOARD_COMMANDS = 130,
    MSG_EDIT_HELP_COLOUR = 136,
    MSG_DEFAULT_SAVE_FILE = 137,
    MSG_COMPUTER = 141,
    MSG_HELP_MOVES = 149,
    MSG_HELP_SEARCH_COMMANDS = 153,
    MSG_EDIT_HELP_PLACE = 155,
    MSG_HELP_GAME_COMMANDS = 158,
    MSG_LISTING_TITLE = 161,
    MSG_HELP_BOOK = 170,
    MSG_HELP_EASY = 173,
    MSG_HELP_HASH = 174,
    MSG_HELP_POST = 177,
    MSG_HELP_CLOCK_COMMANDS = 181,
    MSG_HELP_LEVEL = 188,
    MSG_HELP_WINDOW_COMMANDS = 194,
    MSG_HELP_TIME_COMMANDS = 200,
    MSG_HELP_DISPLAY_COMMANDS = 202,
    MSG_DEFAULT_DIAGRAM_FILE = 205,
    MSG_BOOK_EMPTY = 212,
    MSG_BOOK_RECORDS = 213,
    MSG_YES = 214,
    MSG_NO = 215,
    MSG_LISTING_CANNOT_CREATE = 219,
    MSG_BAD_TIME_CONTROL = 220,
    MSG_NO_HINT = 223,
    MSG_DRAW_MATERIAL = 224,            // not enough material to mate
    MSG_KING_CAPTURED = 225,
    MSG_HELP_GAME_CLOCK = 230,
};

// Command words, each named for its English word.
enum : int {
    MSG_WORD_AWINDOW = 33,
    MSG_WORD_BD = 131,
    MSG_WORD_BLACK = 203,
    MSG_WORD_BOOK = 134,
    MSG_WORD_BOOKMOVES = 22,
    MSG_WORD_BOTH = 135,
    MSG_WORD_BWINDOW = 39,
    MSG_WORD_CLOCK = 217,
    MSG_WORD_CONTEMPT = 143,
    MSG_WORD_COORDS = 186,
    MSG_WORD_DEPTH = 151,
    MSG_WORD_DIAGRAM = 207,
    MSG_WORD_DISPLAY = 226,
    MSG_WORD_EASY = 152,
    MSG_WORD_EDIT = 191,
    MSG_WORD_EXIT = 216,
    MSG_WORD_FORCE = 157,
    MSG_WORD_GAMECLOCK = 227,
    MSG_WORD_GET = 160,
    MSG_WORD_GO = 156,
    MSG_WORD_HARD = 229,
    MSG_WORD_HASH = 165,
    MSG_WORD_HASHDEPTH = 164,
    MSG_WORD_HELP = 166,
    MSG_WORD_HINT = 168,
    MSG_WORD_LEVEL = 169,
    MSG_WORD_LIST = 171,
    MSG_WORD_MATERIAL = 221,
    MSG_WORD_MYTIME = 197,
    MSG_WORD_NEW = 172,
    MSG_WORD_NOOP = 129,
    MSG_WORD_NOPOST = 19,
    MSG_WORD_POST = 178,
    MSG_WORD_QUIT = 180,
    MSG_WORD_RANDOM = 182,
    MSG_WORD_READBOARD = 190,
    MSG_WORD_RECAPTURE = 183,
    MSG_WORD_REMOVE = 184,
    MSG_WORD_REVERSE = 185,
    MSG_WORD_SAVE = 189,
    MSG_WORD_SETUP = 154,
    MSG_WORD_SHADE = 145,
    MSG_WORD_STARS = 193,
    MSG_WORD_SWAP = 195,
    MSG_WORD_SWITCH = 162,
    MSG_WORD_UNDO = 201,
    MSG_WORD_WHITE = 133,
    MSG_WORD_XWNDW = 209,
    MSG_WORD_YOURTIME = 228,
};

// Message texts by number; a number without a line stays empty (and absent).
extern std::string msg_table[MESSAGE_COUNT];
extern bool msg_present[MESSAGE_COUNT];

// The chosen language tag (three letters, or empty before loading).
extern std::string language_tag;

// Set the switch defaults, then load the messages of `tag` (nullptr: the first line's tag).
// Failures print their message and exit with status 1.
void load_language_file(const char* tag);
// Reads the messages of `tag` (nullptr: the first line's tag) from an open language file and
// closes it; a file that fails the checks prints its message and exits with status 1.
void read_language_file(std::FILE* file, const char* tag);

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
