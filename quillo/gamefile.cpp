// Game files. A saved game is a header of labelled numbers (the labels from the language file),
// eight board lines with the move counts of the squares, and one line per half-move; the loader
// reads the numbers by their position in the line and checks each one, so a damaged file gives
// back what it can and never a game record the take-back cannot undo. A diagram is one line of
// ranks; the move listing is a dated text file of the moves with their scores.
#include "gamefile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board.h"
#include "clock.h"
#include "commands.h"
#include "datafile.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "startup.h"

namespace quillo {

namespace {

constexpr int NAME_BUFFER = 256;  // a file name of at most 255 characters
constexpr int LINE_BYTES = 256;   // lines of the game files are read up to 255 characters
constexpr int BOARD_FIRST_SQUARE = 2;  // in a board line: "8 " then the eight squares
constexpr int BOARD_COUNTS = 11;       // then a blank and the eight move counts
constexpr int VALUE_COLUMN = 11;       // the first number of the clock and time-control lines
constexpr int WHITE_CASTLED_COLUMN = 14;
constexpr int OPERATOR_TIME_SKIP = 14;

char first_letter(int n)
{
    const std::string& text = msg(n);
    return text.empty() ? '\0' : text[0];
}

// Prints message 63 and reads a name; an empty answer gives message `fallback`'s text.
std::string ask_file_name(int fallback)
{
    print_msg(MSG_FILE_NAME_PROMPT);
    char line[NAME_BUFFER];
    read_input_line(line, sizeof line);
    char word[NAME_BUFFER];
    if (std::sscanf(line, "%255s", word) != 1)
        return msg(fallback);
    return word;
}

// The piece letter of a kind in a message's letter row ('?' when the row is short).
char piece_letter(int message, int kind)
{
    const std::string& letters = msg(message);
    return kind >= 0 && kind < static_cast<int>(letters.size()) ? letters[kind] : '?';
}

// Kind 1..6 whose letter in `message` is c, or 0.
int kind_in(int message, char c)
{
    const std::string& letters = msg(message);
    for (int k = PAWN; k <= KING && k < static_cast<int>(letters.size()); k++)
        if (letters[k] == c)
            return k;
    return NO_PIECE;
}

// --- Reading a line by position ---

// A cursor over one line: words separated by blanks, numbers checked as they are read.
struct line_reader {
    const char* p;

    explicit line_reader(const char* line, std::size_t column = 0)
    {
        std::size_t n = std::strlen(line);
        p = line + (column < n ? column : n);
    }
    void skip_blanks()
    {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    void skip_word()
    {
        skip_blanks();
        while (*p && *p != ' ' && *p != '\t' && *p != '\n')
            p++;
    }
    std::string word()
    {
        skip_blanks();
        const char* start = p;
        skip_word();
        return std::string(start, p);
    }
    // A whole word that is a number in `base` within [lo, hi].
    bool number(long& out, long lo, long hi, int base = 10)
    {
        std::string w = word();
        if (w.empty())
            return false;
        errno = 0;
        char* end;
        long v = std::strtol(w.c_str(), &end, base);
        if (*end != '\0' || errno != 0 || v < lo || v > hi)
            return false;
        out = v;
        return true;
    }
};

// Reads one line of the file (the newline dropped, a longer line cut); false at the end.
bool read_line(std::FILE* f, char* line)
{
    if (!std::fgets(line, LINE_BYTES, f))
        return false;
    std::size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[n - 1] = '\0';
        return true;
    }
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
    }
    return true;
}

// --- The saved game ---

void write_board_lines(std::FILE* f)
{
    for (int rank = 7; rank >= 0; rank--) {
        std::fprintf(f, "%1d ", rank + 1);
        for (int file = 0; file < 8; file++) {
            int s = rank * 8 + file;
            int letters = square_colour[s] == WHITE ? MSG_PIECE_LETTERS : MSG_PIECE_LETTERS_UPPER;
            char c = square_colour[s] == NEUTRAL ? '.' : piece_letter(letters, square_piece[s]);
            std::fputc(c, f);
        }
        for (int file = 0; file < 8; file++)
            std::fprintf(f, " %d", static_cast<int>(game_flags.square_moves[rank * 8 + file]));
        std::fputs("\n", f);
    }
}

void write_move_lines(std::FILE* f)
{
    for (int i = 1; i <= half_moves; i++) {
        const game_entry& e = game_record[i];
        spell_move(packed_from(e.move), packed_to(e.move), e.flags);
        const char* colour = e.captured_colour < NEUTRAL ? msg(MSG_SIDE_NAME + e.captured_colour).c_str() : "     ";
        std::fprintf(f, "%s %5d %5d %7ld %6ld %5d  %#08lx %#08lx %d %c   %s\n", spelled_move[SPELL_A],
                     static_cast<int>(e.score), static_cast<int>(e.depth), static_cast<long>(e.nodes),
                     static_cast<long>(e.time), static_cast<int>(e.flags), static_cast<unsigned long>(e.index_key),
                     static_cast<unsigned long>(e.check_key), static_cast<int>(e.en_passant),
                     piece_letter(MSG_PIECE_LETTERS_UPPER, e.captured_kind), colour);
    }
}

// Line 1: who plays black, the irreversible index and the en-passant square.
void read_sides_line(const char* line, int& en_passant)
{
    line_reader r(line);
    r.skip_word();
    std::string black = r.word();
    if (black.empty())
        return;
    if (black[0] == 'c') {
        computer_side = BLACK;
        opponent_side = WHITE;
    } else {
        computer_side = WHITE;
        opponent_side = BLACK;
    }
    r.skip_word();
    r.skip_word();
    long v;
    if (r.number(v, 0, GAME_RECORD_LAST))
        irreversible_index = static_cast<int>(v);
    r.skip_word();
    if (r.number(v, -1, 63))
        en_passant = static_cast<int>(v);
}

// Line 2: the castling words of white and black.
void read_castling_line(const char* line)
{
    char yes = first_letter(MSG_YES);
    if (std::strlen(line) <= WHITE_CASTLED_COLUMN)
        return;
    game_flags.castled[WHITE] = line[WHITE_CASTLED_COLUMN] == yes;
    line_reader r(line, WHITE_CASTLED_COLUMN);
    r.skip_word();
    r.skip_word();
    std::string black = r.word();
    game_flags.castled[BLACK] = !black.empty() && black[0] == yes;
}

// Line 3: the time-control flag and the operator time.
void read_time_control_line(const char* line)
{
    line_reader r(line, VALUE_COLUMN);
    long v;
    if (r.number(v, 0, 1))
        time_control_in_force = static_cast<int>(v);
    r.skip_blanks();
    const char* label = r.p;
    if (std::strlen(label) < OPERATOR_TIME_SKIP)
        return;
    line_reader t(label, OPERATOR_TIME_SKIP);
    if (t.number(v, 0, LONG_MAX))
        operator_time = v;
}

// Lines 4 and 5: a side's clock and its moves to go.
void read_clock_line(const char* line, int side)
{
    line_reader r(line, VALUE_COLUMN);
    long v;
    if (r.number(v, LONG_MIN, LONG_MAX))
        side_clock[side] = v;
    r.skip_word();
    if (r.number(v, INT_MIN, INT_MAX))
        moves_to_go[side] = static_cast<int>(v);
}

void read_board_line(const char* line, int rank)
{
    std::size_t n = std::strlen(line);
    for (int file = 0; file < 8; file++) {
        std::size_t column = BOARD_FIRST_SQUARE + file;
        if (column >= n)
            break;
        char c = line[column];
        int s = rank * 8 + file;
        if (c == '.') {
            square_piece[s] = NO_PIECE;
            square_colour[s] = NEUTRAL;
        } else if (int k = kind_in(MSG_PIECE_LETTERS, c)) {
            square_piece[s] = k;
            square_colour[s] = WHITE;
        } else if (int k2 = kind_in(MSG_PIECE_LETTERS_UPPER, c)) {
            square_piece[s] = k2;
            square_colour[s] = BLACK;
        }
    }
    line_reader r(line, BOARD_COUNTS);
    long v;
    for (int file = 0; file < 8 && r.number(v, 0, INT_MAX); file++)
        game_flags.square_moves[rank * 8 + file] = static_cast<int32_t>(v);
}

// The captured piece's letter and colour of a move line; false when either is not one.
bool read_captured(line_reader& r, game_entry& e)
{
    std::string letter = r.word();
    if (letter.empty())
        return false;
    const std::string& letters = msg(MSG_PIECE_LETTERS_UPPER);
    std::size_t k = letters.find(letter[0]);
    // No move of a game takes a king: taking one back would put a second king on the board.
    if (k == std::string::npos || k >= KING)
        return false;
    e.captured_kind = static_cast<uint16_t>(k);
    std::string colour = r.word();
    if (colour.empty()) {
        e.captured_colour = NEUTRAL;
        return k == NO_PIECE;  // a taken piece has a colour
    }
    e.captured_colour = colour[0] == first_letter(MSG_SIDE_NAME + BLACK) ? BLACK : WHITE;
    return true;
}

// One half-move line into entry `e`; false for a line that is not one.
bool read_move_line(const char* line, game_entry& e)
{
    line_reader r(line);
    std::string spelled = r.word();
    long score, depth, nodes, seconds, flags, index, check, ep;
    if (!r.number(score, INT16_MIN, INT16_MAX) || !r.number(depth, 0, UINT16_MAX) || !r.number(nodes, 0, UINT32_MAX)
        || !r.number(seconds, 0, UINT32_MAX) || !r.number(flags, 0, UINT16_MAX)
        || !r.number(index, 0, UINT32_MAX, 16) || !r.number(check, 0, UINT32_MAX, 16) || !r.number(ep, -1, 63))
        return false;
    e = game_entry{};
    e.score = static_cast<int16_t>(score);
    e.depth = static_cast<uint16_t>(depth);
    e.nodes = static_cast<uint32_t>(nodes);
    e.time = static_cast<uint32_t>(seconds);
    e.flags = static_cast<uint16_t>(flags);
    e.index_key = static_cast<uint32_t>(index);
    e.check_key = static_cast<uint32_t>(check);
    e.en_passant = static_cast<int16_t>(ep);
    e.captured_colour = NEUTRAL;
    if (e.flags & (MF_CAPTURE | MF_CASTLE))
        if (!read_captured(r, e))
            return false;
    // A castling word names the king's move of the side the line gives, white or black.
    int side = (e.flags & MF_CASTLE) && e.captured_colour == BLACK ? BLACK : WHITE;
    if ((e.flags & MF_CASTLE) && e.captured_colour == NEUTRAL)
        return false;
    e.move = coord_to_move(spelled.c_str(), side);
    if (e.move == 0 || packed_from(e.move) == packed_to(e.move))
        return false;
    e.irreversible = static_cast<uint16_t>(irreversible_index);
    return true;
}

// One take-back of entry `e` on a copy of the board, as retract_move will do it; false when the
// entry does not fit the board (nothing to move back, a castling or en-passant capture that is
// not one), because taking it back would then move pieces that are not there.
bool undo_on_copy(const game_entry& e, int (&piece)[64], int (&colour)[64])
{
    int f = packed_from(e.move), t = packed_to(e.move);
    int mover = colour[t];
    if ((mover != WHITE && mover != BLACK) || piece[t] == NO_PIECE || colour[f] != NEUTRAL)
        return false;
    if (piece[t] == KING && king_distance[f][t] > 1) {
        int home = e.captured_colour == WHITE ? 4 : 60;
        if (e.captured_colour != mover || f != home || (t != f + 2 && t != f - 2))
            return false;
        int rook_from = t > f ? f + 3 : f - 4, rook_to = t > f ? t - 1 : t + 1;
        if (piece[rook_to] != ROOK || colour[rook_to] != mover || colour[rook_from] != NEUTRAL)
            return false;
        piece[f] = KING, colour[f] = mover, piece[t] = NO_PIECE, colour[t] = NEUTRAL;
        piece[rook_from] = ROOK, colour[rook_from] = mover, piece[rook_to] = NO_PIECE, colour[rook_to] = NEUTRAL;
        return true;
    }
    piece[f] = (e.flags & MF_PROMOTE) ? PAWN : piece[t];
    colour[f] = mover;
    piece[t] = e.captured_kind;
    colour[t] = e.captured_kind ? e.captured_colour : NEUTRAL;
    if (e.flags & MF_EN_PASSANT) {
        // The capturing pawn went one rank forward onto the square behind the taken pawn.
        int forward = mover == WHITE ? 8 : -8;
        int taken = t - forward;
        if (piece[f] != PAWN || e.captured_kind != NO_PIECE || rank_of(t) != (mover == WHITE ? 5 : 2)
            || rank_of(f) != rank_of(taken) || colour[taken] != NEUTRAL)
            return false;
        piece[taken] = PAWN;
        colour[taken] = 1 - mover;
    }
    return true;
}

// `ep` when the side `mover` could take en passant on it in the position of the arrays: an empty
// square of the rank a pawn of the other side just passed with its two steps, that pawn beyond
// it; -1 for any other square, on which the move generator would take a piece that is not there.
int fitting_en_passant(int ep, int mover, const int (&piece)[64], const int (&colour)[64])
{
    int ahead = mover == WHITE ? 8 : -8;
    if (ep < 0 || rank_of(ep) != (mover == WHITE ? 5 : 2))
        return -1;
    int taken = ep - ahead, origin = ep + ahead;
    bool passed = colour[ep] == NEUTRAL && colour[origin] == NEUTRAL && piece[taken] == PAWN && colour[taken] == 1 - mover;
    return passed ? ep : -1;
}

// The entry's position keys and en-passant square as the position it takes back to has them:
// a take-back restores them, so a damaged file's numbers would not match the board.
void fit_entry_to_board(game_entry& e, const int (&piece)[64], const int (&colour)[64])
{
    uint32_t index = 0, check = 0;
    for (int s = 0; s < 64; s++)
        if (colour[s] != NEUTRAL) {
            index ^= zobrist_keys[colour[s]][piece[s]][s].index_key;
            check ^= zobrist_keys[colour[s]][piece[s]][s].check_key;
        }
    e.index_key = index;
    e.check_key = check;
    e.en_passant = static_cast<int16_t>(fitting_en_passant(e.en_passant, colour[packed_from(e.move)], piece, colour));
}

// Keeps the latest half-moves that can be taken back one by one from the loaded board.
void keep_moves_that_take_back()
{
    int piece[64], colour[64];
    std::copy(std::begin(square_piece), std::end(square_piece), piece);
    std::copy(std::begin(square_colour), std::end(square_colour), colour);
    int first_kept = half_moves + 1;
    while (first_kept > 1 && undo_on_copy(game_record[first_kept - 1], piece, colour)) {
        first_kept--;
        fit_entry_to_board(game_record[first_kept], piece, colour);
    }
    if (first_kept == 1)
        return;
    int kept = half_moves - first_kept + 1;
    std::copy(game_record + first_kept, game_record + half_moves + 1, game_record + 1);
    half_moves = kept;
}

// Lines after the board before the moves: the file letters and the header of message 126.
int lines_before_moves()
{
    int header_lines = 0;
    for (char c : msg(MSG_SAVED_MOVES_HEADER))
        header_lines += c == '\n';
    return 1 + (header_lines > 0 ? header_lines : 1);
}

void read_saved_game(std::FILE* f, int& en_passant)
{
    char line[LINE_BYTES];
    if (!read_line(f, line))
        return;
    read_sides_line(line, en_passant);
    if (!read_line(f, line))
        return;
    read_castling_line(line);
    if (!read_line(f, line))
        return;
    read_time_control_line(line);
    for (int side : {WHITE, BLACK}) {
        if (!read_line(f, line))
            return;
        read_clock_line(line, side);
    }
    if (!read_line(f, line))
        return;
    for (int rank = 7; rank >= 0; rank--) {
        if (!read_line(f, line))
            return;
        read_board_line(line, rank);
    }
    half_moves = 0;
    game_flags.use_book = 1;
    book_miss_allowance = 8;
    for (int i = lines_before_moves(); i > 0; i--)
        if (!read_line(f, line))
            return;
    while (half_moves < GAME_RECORD_LAST && read_line(f, line)) {
        game_entry e;
        if (!read_move_line(line, e))
            break;
        game_record[++half_moves] = e;
    }
    keep_moves_that_take_back();
    if (!time_control_in_force)
        per_move_time = side_clock[WHITE];
}

// A loaded board without one king each is not played: the new game's start position takes its
// place. True when it did.
bool refuse_without_kings()
{
    if (one_king_each())
        return false;
    std::fputs(KING_COUNT_TEXT, stdout);
    start_new_game();
    return true;
}

// What every loader does at its end, with or without a file.
void finish_loading()
{
    clear_repeat_counts();
    recount_position();
}

void show_loaded_position()
{
    draw_board(-1, -1, 1, 0);
    iteration_depth = 0;
    hint_move = 0;
    side_to_move = opponent_side;
}

// --- The diagram ---

// Fills ranks 8 to 1 from the line; stops at the first thing that does not fit.
void read_diagram_line(const char* line)
{
    const char* p = line;
    for (int rank = 7; rank >= 0; rank--) {
        int file = 0;
        while (file < 8) {
            char c = *p++;
            if (c == '\0')
                return;
            if (c >= '0' && c <= '9') {
                int d = c - '0';
                if (file + d > 8)
                    return;
                for (int i = 0; i < d; i++, file++) {
                    square_piece[rank * 8 + file] = NO_PIECE;
                    square_colour[rank * 8 + file] = NEUTRAL;
                }
                continue;
            }
            int s = rank * 8 + file++;
            // The diagram's letters are the other way round from the board display's.
            if (int k = kind_in(MSG_PIECE_LETTERS_UPPER, c)) {
                square_piece[s] = k;
                square_colour[s] = WHITE;
            } else if (int k2 = kind_in(MSG_PIECE_LETTERS, c)) {
                square_piece[s] = k2;
                square_colour[s] = BLACK;
            }
        }
        if (*p != '/' && *p != ' ')
            return;
        p++;
    }
    if (*p == 'b') {
        computer_side = BLACK;
        opponent_side = WHITE;
    } else if (*p == 'w') {
        computer_side = WHITE;
        opponent_side = BLACK;
    }
    xwndw = 50;
}

// --- The listing ---

void write_listing(std::FILE* f)
{
    std::fputs(format_text(msg(MSG_LISTING_TITLE), {PATCH_LEVEL_TEXT}).c_str(), f);
    std::fputs(msg(MSG_LISTING_HEADER).c_str(), f);
    std::fputs(msg(MSG_LISTING_RULE).c_str(), f);
    for (int i = 1; i <= half_moves; i++) {
        const game_entry& e = game_record[i];
        spell_move(packed_from(e.move), packed_to(e.move), e.flags);
        if (e.flags & MF_BOOK)
            std::fprintf(f, "%6s  %5d    Book%7ld %5ld", spelled_move[SPELL_A], static_cast<int>(e.score),
                         static_cast<long>(e.nodes), static_cast<long>(e.time));
        else
            std::fprintf(f, "%6s  %5d     %2d %7ld %5ld", spelled_move[SPELL_A], static_cast<int>(e.score),
                         static_cast<int>(e.depth), static_cast<long>(e.nodes), static_cast<long>(e.time));
        if (i % 2 == 0)
            std::fputs("\n", f);
    }
    std::fputs("\n\n", f);
    int last_score = half_moves > 0 ? game_record[half_moves].score : 0;
    if (game_flags.game_over && draw_reason != 0)
        std::fputs(format_text(msg(MSG_DRAWN_BECAUSE), {msg(draw_reason)}).c_str(), f);
    else if (last_score == -MATE_SCORE)
        std::fprintf(f, "%s\n", msg(MSG_SIDE_NAME + opponent_side).c_str());
    else if (last_score == MATE_SCORE - 1)
        std::fprintf(f, "%s\n", msg(MSG_SIDE_NAME + (1 - opponent_side)).c_str());
}

}  // namespace

void store_game_file()
{
    std::string name = !options.save_name.empty() ? options.save_name : ask_file_name(MSG_DEFAULT_SAVE_FILE);
    data_file f(std::fopen(name.c_str(), "w"));
    if (!f) {
        print_msg(MSG_SAVE_FAILED);
        return;
    }
    std::FILE* out = f.get();
    auto role = [](int side) { return msg(computer_side == side ? MSG_COMPUTER : MSG_HUMAN); };
    auto yes_no = [](int32_t castled) { return msg(castled ? MSG_YES : MSG_NO); };
    auto put = [out](int message, std::initializer_list<msg_arg> args) {
        std::fputs(format_text(msg(message), args).c_str(), out);
    };
    put(MSG_SAVED_SIDES, {role(BLACK), role(WHITE), irreversible_index, en_passant_square});
    put(MSG_SAVED_CASTLING, {yes_no(game_flags.castled[WHITE]), yes_no(game_flags.castled[BLACK])});
    put(MSG_SAVED_TIME_CONTROL, {time_control_in_force, static_cast<long>(operator_time)});
    put(MSG_SAVED_CLOCKS, {static_cast<long>(side_clock[WHITE]), moves_to_go[WHITE], static_cast<long>(side_clock[BLACK]),
                           moves_to_go[BLACK]});
    write_board_lines(out);
    std::fprintf(out, "  %s\n", msg(MSG_FILE_LETTERS).c_str());
    std::fputs(msg(MSG_SAVED_MOVES_HEADER).c_str(), out);
    write_move_lines(out);
    if (std::fclose(f.release()) != 0) {
        print_msg(MSG_SAVE_FAILED);
        return;
    }
    print_msg(MSG_GAME_SAVED);
}

void restore_game_file() { restore_game_named(ask_file_name(MSG_DEFAULT_SAVE_FILE)); }

void restore_game_named(const std::string& name)
{
    int en_passant = -1;
    data_file f(std::fopen(name.c_str(), "r"));
    if (f) {
        start_new_game();
        read_saved_game(f.get(), en_passant);
        refuse_without_kings();
        // The side to move next: the other side than the last half-move's, else the user.
        int mover = half_moves > 0 ? 1 - square_colour[packed_to(game_record[half_moves].move)] : opponent_side;
        en_passant = fitting_en_passant(en_passant, mover, square_piece, square_colour);
    }
    finish_loading();
    en_passant_square = en_passant;
    show_loaded_position();
}

void load_diagram_file() { load_diagram_named(ask_file_name(MSG_DEFAULT_DIAGRAM_FILE)); }

void load_diagram_named(const std::string& name)
{
    data_file f(std::fopen(name.c_str(), "r"));
    if (f) {
        start_new_game();
        game_flags.use_book = 0;
        book_miss_allowance = 0;
        char line[LINE_BYTES];
        if (read_line(f.get(), line))
            read_diagram_line(line);
        refuse_without_kings();
    }
    f.reset();
    finish_loading();
    show_loaded_position();
}

std::string listing_file_name(long when)
{
    std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b", &local);
    char name[64];
    std::snprintf(name, sizeof name, "CLp%s.%s%2d-%2d%2d%2d%c", PATCH_LEVEL_TEXT, stamp, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, first_letter(MSG_SIDE_NAME + computer_side));
    for (char* p = name; *p; p++)
        if (*p == ' ')
            *p = '0';
    return name;
}

void write_move_listing()
{
    std::string name = !options.listing_name.empty() ? options.listing_name : listing_file_name(std::time(nullptr));
    data_file f(std::fopen(name.c_str(), "w"));
    if (!f) {
        print_msg(MSG_LISTING_CANNOT_CREATE, {name});
        return;
    }
    write_listing(f.get());
}

}  // namespace quillo
