// The text book's reader: each token of a table of book texts read from the start position, the
// moves it plays (in coordinates, "?" for a move marked bad), the line ends ("|") and the end
// of the text ("."). The board and the side are reset at every line end, as the merge does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board.h"
#include "board_setup.h"
#include "book.h"
#include "datafile.h"
#include "lang.h"

using namespace quillo;

namespace {

// Turns a book text into one string that a test can compare in a single check. read_all opens the
// text as a memory stream and calls read_book_token until it reports the end, keeping the side and
// the half-move count between calls and writing each move through square_name. The rows of one
// table feed the same test body. The tables, notation letters and start board must be ready before
// the first token is read.
std::string square_name(int s)
{
    // Starting from a one-character string makes + append; two plain characters would be added as
    // integers.
    return std::string(1, static_cast<char>('a' + file_of(s))) + static_cast<char>('1' + rank_of(s));
}

// The reader's results over the whole text, as described above.
std::string read_all(const std::string& text)
{
    setup_once();
    set_notation_letters();
    set_message(MSG_NOT_A_LEGAL_MOVE, "Not a legal move: %s\n");
    reset_board_for_book();
    // The stream reads the string's own buffer, so text must outlive f; mode "r" keeps the cast
    // from leading to writes.
    data_file f(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
    std::string out, header;
    int side = WHITE, played = 0;
    // The bound turns a reader that never reports the end into a failed comparison, "(no end)",
    // instead of a hang.
    for (int guard = 0; guard < 1000; guard++) {
        uint16_t move = 0;
        int result = read_book_token(f.get(), move, side, header, played);
        if (result == -1)
            return out + ".";
        if (result == 0) {
            out += "| ";
            reset_board_for_book();
            side = WHITE;
            played = 0;
            continue;
        }
        // The mask is for the squares only; BOOK_BAD is tested on the unmasked move. Squares count
        // from a1 as 0, so 12 to 28 becomes e2e4, and bxa8=Q+ gives just b7a8.
        uint16_t m = move & BOOK_MOVE_BITS;
        out += square_name(packed_from(m)) + square_name(packed_to(m)) + ((move & BOOK_BAD) ? "? " : " ");
        side = 1 - side;
        played++;
    }
    return out + "(no end)";
}

struct reader_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* text;
    const char* expected;
};

class BookReader : public ::testing::TestWithParam<reader_case> {};

TEST_P(BookReader, ReadsTheMovesAndLineEnds)
{
    testing::internal::CaptureStdout();
    std::string got = read_all(GetParam().text);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, GetParam().expected);
}

// In the mismatch case Ke2 is illegal after e4: neither it nor d4 appears, and two line ends
// precede c2c4.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookReader,
    ::testing::Values(
        reader_case{"move_numbers", "1. e4 e5 2. Nf3 1... Nc6", "e2e4 e7e5 g1f3 b8c6 ."},
        reader_case{"number_without_blank", "1.d4 d5 2.c4", "d2d4 d7d5 c2c4 ."},
        reader_case{"black_castles_king_side", "1.e4 e5 2.Nf3 Nf6 3.Bc4 Bc5 4.O-O O-O",
                    "e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1g1 e8g8 ."},
        reader_case{"queen_side_spellings", "d4 d5 Nc3 Nc6 Bf4 Bf5 Qd2 Qd7 0-0-0 O-O-O",
                    "d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7 e1c1 e8c8 ."},
        reader_case{"capture_check_and_promotion", "a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8=Q+",
                    "a2a4 b7b5 a4b5 a7a6 b5a6 c8b7 a6b7 b8c6 b7a8 ."},
        reader_case{"annotations", "e4! e5?! Nf3!! Nc6?", "e2e4 e7e5? g1f3 b8c6? ."},
        reader_case{"comments_and_variations", "e4 {Nf3 is not read} (e5 d5) c5 (2. Nf3) Nf3",
                    "e2e4 c7c5 g1f3 ."},
        reader_case{"results_are_skipped", "e4 draw e5 1-0 Nf3 0-1 Nc6", "e2e4 e7e5 g1f3 b8c6 ."},
        reader_case{"a_piece_letter_starts_the_next_move", "e4 e5 Nf3Nc6", "e2e4 e7e5 g1f3 b8c6 ."},
        reader_case{"headers_end_the_line", "# first\n[with more]\ne4\n% second\nd4 d5", "| e2e4 | d2d4 d7d5 ."},
        reader_case{"semicolon_comment_ends_the_line", "e4 ; Nf3 is not read\nd4", "e2e4 | d2d4 ."},
        reader_case{"mismatch_skips_to_the_next_game", "e4 Ke2 d4\n[next]\nc4", "e2e4 | | c2c4 ."},
        reader_case{"ambiguous_move_is_a_mismatch", "Nf3 d5 d4 e6 Nd2\n[next]\nd4", "g1f3 d7d5 d2d4 e7e6 | | d2d4 ."},
        reader_case{"empty_text", "", "."}),
    [](const ::testing::TestParamInfo<reader_case>& info) { return std::string(info.param.name); });

}  // namespace
