// The opening book: the binary book keyed by position, the text book merged into it at start-up,
// the play-time probe that picks a stored move weighted by its count, and the book listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quillo {

constexpr int BOOK_HEADER_BYTES = 12;
constexpr int BOOK_RECORD_BYTES = 12;
constexpr uint16_t BOOK_NEWEST = 0x4000;  // the newest record of its position
constexpr uint16_t BOOK_BAD = 0x8000;     // a move marked "?" in the text book
constexpr uint16_t BOOK_MOVE_BITS = 0x3fff;
constexpr int BOOK_MISS_START = 8;

// One slot of the binary book.
struct book_record {
    uint32_t check_key;  // of the position before the move
    uint16_t side_key;   // high half of the index key, bit 0 the side to move
    uint16_t move;       // from * 256 + to with BOOK_NEWEST and BOOK_BAD; 0 for an empty slot
    uint16_t reply;
    uint16_t count;
};

// Records used and slots of the open binary book (0 records when there is none).
extern long book_records;
extern long book_slots;

// At the first game: merge the text book (when found) into the binary book, creating it when
// missing, then open the binary book for probing. A malformed binary book header ends the
// program ("bad format", status 1); a book that cannot be created or reopened is reported on the
// standard error output and the merge is skipped.
void build_binary_book();

// At the root: picks a stored move of the position for `side`, weighted by its count, moves it
// to the front of the root list and returns 1 with *hint set to the stored reply. Stored bad
// moves are kept out of the root search. A miss lowers the book-miss allowance and returns 0.
int book_move_for_position(uint16_t* hint, int side);

// The book listing command: the stored moves of the position for `side`.
void list_book_moves(int side);

// Reads the next token of the text book and plays it for `side`. Returns 1 with the move
// (BOOK_BAD added when marked "?"), 0 at the end of a book line (a header, a comment, a move that
// does not match; the header buffer keeps the last header), -1 at the end of the file.
int read_book_token(std::FILE* file, uint16_t& move, int side, std::string& header, int move_number);

// The start position with the switches the book reader relies on.
void reset_board_for_book();

}  // namespace quillo
