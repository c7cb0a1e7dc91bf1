// Storage of the board and the position state declared in board.h, the start position, the
// invariant check that tests run after every change of the position, and the memory of the
// search's large tables.
#include "board.h"
#include "movegen.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace quillo {

build_variant variant = VARIANT_POST;

tree_move tree[TREE_SIZE];
int tree_start[PLY_SLOTS];
// The 16-byte alignment puts entry 0 at the start of a vector of eight 16-bit lanes, the same
// eight that SCORE_LANE_PAD adds at the end.
alignas(16) int16_t tree_score_lanes[TREE_SIZE + SCORE_LANE_PAD];
ply_state plies[PLY_SLOTS];

namespace {
constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;
}  // namespace

void* allocate_large_table(std::size_t bytes)
{
    // Rounds up to whole pages, because aligned_alloc wants a size that is a multiple of the
    // alignment: 3,000,000 bytes become 4,194,304, two pages. A request for 0 bytes stays 0 here,
    // so the next line asks for one page instead and a null result can only mean failure.
    const std::size_t rounded = (bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
    void* block = std::aligned_alloc(LARGE_PAGE_BYTES, rounded == 0 ? LARGE_PAGE_BYTES : rounded);
    if (!block)
        throw std::bad_alloc();
    // Only a hint: without large pages the table works the same, only slower.
    madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void free_large_table(void* block) { std::free(block); }

void clear_ply_moves()
{
    // Covers ply 0 and the slot past MAX_PLY too; the other fields of each ply keep their values.
    for (ply_state& p : plies) {
        p.killer1 = p.killer2 = 0;
        p.pv_move = 0;
        p.reply_hint = 0;
    }
    rebuild_move_order();
}
game_entry game_record[GAME_RECORD_SIZE];
int half_moves = 0;
game_flags_t game_flags;

int square_piece[64];
int square_colour[64];

const int start_pieces[64] = {
    ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK,
    PAWN, PAWN, PAWN, PAWN, PAWN, PAWN, PAWN, PAWN,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    PAWN, PAWN, PAWN, PAWN, PAWN, PAWN, PAWN, PAWN,
    ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK,
};

const int start_colours[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
};

// Indexed by piece kind. The king's 1200 counts in material as well, so a full starting side holds
// 5610: 800 for pawns, 700, 710 and 1100 for the pairs, 1100 for the queen and 1200 for the king.
const int piece_value[7] = {0, 100, 350, 355, 550, 1100, 1200};

piece_list side_pieces[2];
int material[2];
int pawn_material[2];
int pawn_count[2][8];
zobrist_pair zobrist_keys[2][7][64];
uint32_t index_key;
uint32_t check_key;
int en_passant_square = -1;
int irreversible_index = 1;
int repeat_counts[2][256];
int incremental_delta;

int computer_side = BLACK;
int opponent_side = WHITE;
int side_to_move = WHITE;

int16_t square_score[64];
uint16_t hint_move;
int iteration_depth;
int max_search_depth;
int16_t xwndw = 50;
// Falls by one at each root probe that yields no book move, and is set to 0 when the book has no
// records.
int book_miss_allowance = 8;
int random_eval_switch;
long node_count;

uint64_t colour_squares[2];
alignas(64) uint64_t kind_squares[2][8];

void rebuild_colour_squares()
{
    // The empty squares' bits go to a row of their own, so that no square takes a branch; a
    // side's squares are the union of its rows.
    static_assert(NEUTRAL < 4 && KING < 8);
    // Rows 0 and 1 are the sides and row 2 takes the empty squares; the masks below keep both
    // indices inside the array.
    uint64_t sets[4][8] = {};
    for (int s = 0; s < 64; s++)
        sets[square_colour[s] & 3][square_piece[s] & 7] |= uint64_t{1} << s;
    for (int c = 0; c < 2; c++) {
        uint64_t side = 0;
        for (int k = 0; k < 8; k++) {
            side |= sets[c][k];
            // The union above takes in all eight kinds, so colour_squares follows square_colour
            // alone, while entries 0 and 7 are forced empty here.
            kind_squares[c][k] = k >= PAWN && k <= KING ? sets[c][k] : 0;
        }
        colour_squares[c] = side;
    }
}

// Lists, material and keys still describe the previous position afterwards, so recount_position
// has to follow, as in reset_board_for_book.
void setup_start_position()
{
    for (int s = 0; s < 64; s++) {
        square_piece[s] = start_pieces[s];
        square_colour[s] = start_colours[s];
        game_flags.square_moves[s] = 0;
    }
    rebuild_colour_squares();
}

// Unlike setup_start_position, this leaves square_moves as it was.
void clear_board()
{
    for (int s = 0; s < 64; s++) {
        square_piece[s] = NO_PIECE;
        square_colour[s] = NEUTRAL;
    }
    rebuild_colour_squares();
}

const char* const KING_COUNT_TEXT = "Each side needs exactly one king\n";

bool one_king_each()
{
    int kings[2] = {0, 0};
    for (int s = 0; s < 64; s++)
        if (square_piece[s] == KING && square_colour[s] != NEUTRAL)
            kings[square_colour[s]]++;
    return kings[WHITE] == 1 && kings[BLACK] == 1;
}

// Recomputes everything from the two square arrays and stops at the first disagreement; `why` is
// written only on failure.
bool check_invariants(const char** why)
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    int mat[2] = {0, 0}, pmat[2] = {0, 0}, pcount[2][8] = {};
    uint32_t ik = 0, ck = 0;
    int pieces[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        int k = square_piece[s], c = square_colour[s];
        if ((k == NO_PIECE) != (c == NEUTRAL))
            return fail("piece and colour arrays disagree");
        if (k == NO_PIECE)
            continue;
        // Must come before the sums below, which use kind and colour as array indices.
        if (k < PAWN || k > KING || c < 0 || c > 1)
            return fail("bad piece or colour");
        mat[c] += piece_value[k];
        if (k == PAWN) {
            pmat[c] += 100;
            pcount[c][file_of(s)]++;
        }
        // XOR gives the same key in whatever order pieces are added, so a board scan can be
        // compared with keys updated move by move. The side to move is not part of either key.
        ik ^= zobrist_keys[c][k][s].index_key;
        ck ^= zobrist_keys[c][k][s].check_key;
        pieces[c]++;
        // Each piece must lead to a list entry that leads back to its square, so no two pieces can
        // share an entry.
        int i = game_flags.piece_index[s];
        if (i < 0 || i > side_pieces[c].count || side_pieces[c].square[i] != s)
            return fail("piece index does not lead back to the square");
        // As entries are not shared, this also rejects a second king of the same colour.
        if ((i == 0) != (k == KING))
            return fail("king not at list entry 0");
    }
    for (int c = 0; c < 2; c++) {
        // Together with the index test this rules out stale entries, and a side without a king:
        // its pieces would need distinct entries from 1..count, which is one too few. A full
        // starting side has 16 pieces and count 15.
        if (side_pieces[c].count + 1 != pieces[c])
            return fail("piece list count");
        if (mat[c] != material[c])
            return fail("material");
        if (pmat[c] != pawn_material[c])
            return fail("pawn material");
        if (std::memcmp(pcount[c], pawn_count[c], sizeof pcount[c]) != 0)
            return fail("pawn counts");
    }
    if (ik != index_key || ck != check_key)
        return fail("position keys");
    for (int s = 0; s < 64; s++)
        for (int c = 0; c < 2; c++)
            if (((colour_squares[c] >> s) & 1) != (square_colour[s] == c))
                return fail("colour square sets");
    for (int c = 0; c < 2; c++)
        for (int k = 0; k < 8; k++)
            for (int s = 0; s < 64; s++)
                if (((kind_squares[c][k] >> s) & 1) != (square_colour[s] == c && square_piece[s] == k && k != NO_PIECE))
                    return fail("kind square sets");
    return true;
}

}  // namespace quillo
