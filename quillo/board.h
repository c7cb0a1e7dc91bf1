// The board and the position state shared by every unit of the chess engine: the square arrays,
// the switch block, the search tree, the game record, piece lists, material and the two position
// keys. Move generation, making moves, the search and the evaluation all read and write these
// globals directly, because they are touched at every node of the search.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace quillo {

// Sides and piece kinds.
constexpr int WHITE = 0;
constexpr int BLACK = 1;
constexpr int NEUTRAL = 2;

constexpr int NO_PIECE = 0;
constexpr int PAWN = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK = 4;
constexpr int QUEEN = 5;
constexpr int KING = 6;

// Move flag bits of tree_move.flags and game_entry.flags.
constexpr uint16_t MF_PROMOTE_KIND = 0x0007;
constexpr uint16_t MF_PROMOTE = 0x0008;
constexpr uint16_t MF_CASTLE = 0x0010;
constexpr uint16_t MF_EN_PASSANT = 0x0020;
constexpr uint16_t MF_KNOWN = 0x0040;  // mate or draw known (search)
constexpr uint16_t MF_PAWN_SEVENTH = 0x0080;
constexpr uint16_t MF_CAPTURE = 0x0200;
constexpr uint16_t MF_DRAW = 0x0400;
constexpr uint16_t MF_BOOK = 0x1000;

// Which of the two deliverables is running; chosen by the two main files.
enum build_variant { VARIANT_POST, VARIANT_PLAIN };
extern build_variant variant;
inline bool plain_build() { return variant == VARIANT_PLAIN; }

// One generated move. Six 16-bit fields in this order.
struct tree_move {
    uint16_t from;
    uint16_t to;
    int16_t score;
    uint16_t reply;
    uint16_t spare;
    uint16_t flags;
};

constexpr int TREE_SIZE = 1500;
constexpr int MAX_PLY = 64;
constexpr int PLY_SLOTS = MAX_PLY + 2;
extern tree_move tree[TREE_SIZE];
extern int tree_start[PLY_SLOTS];

// The scores of the tree as the move loop's picks read them, packed one 16-bit lane an entry so
// that a pick is a vector scan; the generators write an entry's lane with the entry. MATE_SCORE,
// which a pick skips, is kept as LANE_NEVER_PICKED (no score lies below it, and a pick needs a
// greater one). The padding lets a scan read one vector past the last entry.
constexpr int16_t LANE_NEVER_PICKED = INT16_MIN;
constexpr int SCORE_LANE_PAD = 8;
extern int16_t tree_score_lanes[TREE_SIZE + SCORE_LANE_PAD];

// Scores are centipawns from the view of the side to move. A mate found after the move of ply p
// scores MATE_SCORE - p, a side mated at ply p scores mated_score(p); beyond MATE_BOUND either way
// a score is a mate. NO_SCORE lies beyond every score: -NO_SCORE is "no move searched yet".
constexpr int MATE_SCORE = 9999;
constexpr int MATE_BOUND = 9000;
constexpr int NO_SCORE = 12000;
inline int mate_found_score(int ply) { return MATE_SCORE - ply; }
inline int mated_score(int ply) { return ply - (MATE_SCORE + 1); }
inline bool is_mate_score(int score) { return score > MATE_BOUND || score < -MATE_BOUND; }
inline int16_t score_lane(int16_t score) { return score == MATE_SCORE ? LANE_NEVER_PICKED : score; }

// x mod d for a 32-bit x with one multiplication (d fixed when a table is sized), so the
// lookups made at every node need no division. A divisor beyond 32 bits leaves x as it is: it
// is worked with as 2^32, for which the same two products give x back, so that no lookup tests
// for it.
struct fast_modulus {
    uint64_t multiplier = 0;
    uint64_t divisor = 0;
    uint64_t factor = 0;  // the divisor the products use: divisor, or 2^32 past 32 bits
    void set(uint64_t d)
    {
        constexpr uint64_t WIDE = uint64_t{1} << 32;
        divisor = d;
        factor = d <= UINT32_MAX ? d : WIDE;
        multiplier = d == 0 ? 0 : d <= UINT32_MAX ? UINT64_MAX / d + 1 : WIDE;
    }
    uint32_t of(uint32_t x) const
    {
        const uint64_t low = multiplier * x;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * factor) >> 64);
    }
};

// Memory for the search's large tables (transposition tables, evaluation caches), in whole
// 2 MB pages where the system grants them: the tables are read at random at nearly every node,
// and with small pages most of those reads also miss the address translation cache. Throws
// std::bad_alloc when no memory is left.
void* allocate_large_table(std::size_t bytes);
void free_large_table(void* block);

template <class T>
struct large_table_allocator {
    using value_type = T;
    large_table_allocator() = default;
    template <class U>
    large_table_allocator(const large_table_allocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large_table(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { free_large_table(p); }
    // An element made without a value is left as the memory holds it: a table that is read only
    // where it was written first need not be cleared page by page.
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const large_table_allocator<U>&) const { return true; }
};
template <class T>
using large_table = std::vector<T, large_table_allocator<T>>;

// What the search and the evaluation keep for one ply (index = ply; the root is ply 1).
struct ply_state {
    int positional;          // positional part of the score (ply 0 holds NO_SCORE at a new game)
    int check_info;          // piece-list index of the checker + 1, 0 when not in check
    int check_queen_square;  // square of a checking queen, 0 when the checker is no queen
    uint16_t killer1, killer2;
    uint16_t pv_move;        // move of the principal variation (the mate killer)
    uint16_t reply_hint;     // the parent move's stored reply, tried early here
    int capture_square;      // to-square + 1 of a capture made at this ply, 0 otherwise
    int pawn_advance;        // MF_PAWN_SEVENTH of the move made at this ply
    int order_score;         // ordering score of the move made at this ply
    int threat;              // a threat extension happened at this ply
    int on_pv_path;          // this ply or a parent lies on a threat-extended path
};
extern ply_state plies[PLY_SLOTS];

// Clears the killers, principal-variation moves and reply hints of every ply, and makes the
// generators' ordering bases afresh from the bonus and history tables (a new search, whose
// history may have been cleared).
void clear_ply_moves();

// One half-move played. Entry 0 is unused; entries 1..GAME_RECORD_LAST hold the game.
struct game_entry {
    uint16_t move;  // packed_move: from * 256 + to
    int16_t score;
    uint16_t depth;
    uint16_t spare;
    uint32_t time;  // whole seconds
    uint16_t captured_kind;
    uint16_t captured_colour;
    uint16_t flags;
    uint16_t irreversible;
    uint32_t nodes;
    uint32_t index_key;
    uint32_t check_key;
    int16_t en_passant;
};

// Moves past GAME_RECORD_LAST are refused at the user's turn; the slack behind it is room for
// the moves the search makes below the last played one.
constexpr int GAME_RECORD_LAST = 434;
constexpr int GAME_RECORD_SIZE = GAME_RECORD_LAST + 1 + MAX_PLY + 2;
extern game_entry game_record[GAME_RECORD_SIZE];
extern int half_moves;  // half-moves played (index of the last entry)

// A caller's "whether the king stands attacked" when it does not know.
constexpr int CHECK_UNKNOWN = -1;

inline uint16_t packed_move(int from, int to) { return static_cast<uint16_t>(from * 256 + to); }
inline int packed_from(uint16_t m) { return m >> 8; }
inline int packed_to(uint16_t m) { return m & 0xff; }
// A packed move read from a file may name squares past the board's 64.
inline bool on_board(int square) { return square >= 0 && square < 64; }
inline bool packed_on_board(uint16_t m) { return on_board(packed_from(m)) && on_board(packed_to(m)); }

// The switch block. The fields a signal handler touches are sig_atomic_t.
struct game_flags_t {
    int32_t square_moves[64];
    int32_t piece_index[64];  // index of the square's piece in its side's list
    int32_t game_over;
    int32_t show_thinking;
    int32_t quit_requested;
    int32_t use_book;
    int32_t board_reversed;
    volatile std::sig_atomic_t both_sides;
    int32_t use_trans_table;
    int32_t force_mode;
    int32_t easy_mode;
    volatile std::sig_atomic_t timed_out;
    volatile std::sig_atomic_t extra_time;
    volatile std::sig_atomic_t stop_search;
    int32_t recapture_ext;
    int32_t king_captured;
    int32_t single_period_move;
    int32_t game_in_clock;
    int32_t material_draw;
    int32_t threat_ext;
    int32_t pvs_switch;
    int32_t eval_switch;
    // The inert switches: kept and toggled, read by nothing else.
    int32_t null_switch;
    int32_t deepnull_switch;
    int32_t noscore_switch;
    int32_t verydeep_switch;
    int32_t show_coords;
    int32_t show_shade;
    int32_t show_stars;
    int32_t display_switch;  // command 226, shown only on the help screen
    int32_t castled[2];
    int32_t last_to_square;
};
extern game_flags_t game_flags;

// Board arrays, a1 = 0 .. h8 = 63.
extern int square_piece[64];
extern int square_colour[64];

// The squares of each side's pieces as sets, bit s for square s: bit s of colour_squares[c] is
// set exactly when square_colour[s] == c. push_move and pop_move (both ways) keep them; whatever
// else writes the board arrays ends with recount_position, setup_start_position or clear_board,
// which rebuild them, so that the generators and attack tests can find the first piece on a line
// with one bit scan.
extern uint64_t colour_squares[2];
inline uint64_t occupied_set() { return colour_squares[WHITE] | colour_squares[BLACK]; }
// The same by kind: bit s of kind_squares[c][k] is set exactly when square_colour[s] == c and
// square_piece[s] == k, for k = PAWN .. KING (entries NO_PIECE and 7 stay empty); kept and
// rebuilt with colour_squares, so that the attack maps find a side's pieces by kind without
// walking its list.
extern uint64_t kind_squares[2][8];
// Rebuild colour_squares and kind_squares from square_colour and square_piece.
void rebuild_colour_squares();

extern const int start_pieces[64];
extern const int start_colours[64];
extern const int piece_value[7];

// Per-side piece list: entry 0 is the king, entries 1..count the other pieces. 64 slots, so
// no position that the editors can build overflows it.
struct piece_list {
    int square[64];
    int count;  // non-king entries
};
extern piece_list side_pieces[2];

extern int material[2];
extern int pawn_material[2];
extern int pawn_count[2][8];

// Zobrist words per colour, kind (1..6) and square.
struct zobrist_pair {
    uint32_t index_key;
    uint32_t check_key;
};
extern zobrist_pair zobrist_keys[2][7][64];
extern uint32_t index_key;  // of the current position
extern uint32_t check_key;

extern int en_passant_square;  // -1 when none
extern int irreversible_index;
extern int repeat_counts[2][256];
extern int incremental_delta;

// Who plays what. opponent_side is the user's side.
extern int computer_side;
extern int opponent_side;
extern int side_to_move;

// Shared with the evaluation and the search (storage here so that every unit links).
extern int16_t square_score[64];  // per-square piece scores, written by the evaluation
extern uint16_t hint_move;        // packed_move, 0 when none
extern int iteration_depth;       // also the pondering continuation
extern int max_search_depth;
extern int16_t xwndw;
extern int book_miss_allowance;   // 0 or 8
extern int random_eval_switch;    // 0 or 5
extern long node_count;

inline int file_of(int square) { return square & 7; }
inline int rank_of(int square) { return square >> 3; }

// Puts the start position on the board with every square_moves 0 (no recount).
void setup_start_position();

// Empties the board (no recount).
void clear_board();

// True when each side has exactly one king on the board: the piece lists and the king tests need
// it, so every reader of a position refuses one without, printing KING_COUNT_TEXT.
bool one_king_each();
extern const char* const KING_COUNT_TEXT;

// Verifies that piece lists, index map, material, pawn counts and keys agree with the board;
// returns false and leaves a description in `why` when they do not. Used by tests.
bool check_invariants(const char** why = nullptr);

}  // namespace quillo
