// The static evaluation: attack maps of both sides, the game stage and the stage weights, the
// per-side square tables rebuilt before each search, the two evaluation caches, and
// static_score, which the search calls at every node to detect a king that can be taken, report
// check and return either a cheap estimate or the full sum of the piece scorers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board.h"

namespace quillo {

// Kind bits of an attack-map entry (the low byte counts the attackers).
constexpr int ATK_PAWN = 0x4000;
constexpr int ATK_KNIGHT = 0x2800;
constexpr int ATK_BISHOP = 0x1800;
constexpr int ATK_ROOK = 0x400;
constexpr int ATK_QUEEN = 0x200;
constexpr int ATK_KING = 0x100;
constexpr int ATK_COUNT_MASK = 0xff;

extern const int attack_kind_bit[7];
extern int attack_map[2][64];

// Game stage 0 (opening) .. 10 (endgame) and the endgame stage, from the non-pawn material.
extern int game_stage;  // -1: recompute at the next call
extern int endgame_stage;
extern int non_pawn_material[2];

// Stage weights, recomputed only when the stage changes.
extern int pawn_base, knight_near_piece, outpost, bishop_base, rook_base, king_zone_attack;
extern int pawn_near_king, king_open_file, king_half_open, castled_bonus, king_moved, king_safety;

// Fixed weights.
constexpr int ROOK_OPEN = 10;
constexpr int ROOK_OPEN_NO_ENEMY = 4;
constexpr int PIN_BONUS = 16;
constexpr int XRAY_BONUS = 8;
constexpr int DEFENDED_ATTACKED = -8;
constexpr int HUNG_PIECE = -12;
constexpr int TWO_HUNG = -18;
constexpr int BLOCKED_CENTRE = -15;
constexpr int OPEN_ISOLATED = -12;
constexpr int DOUBLED = -14;
constexpr int BACKWARD_BLOCKED = -4;

// Built-in tables (square a1 = 0; black reads the white tables mirrored by rank).
extern const int knight_table[64];
extern const int bishop_table[64];
extern const int pawn_advance[64];
extern const int king_middle_table[64];
extern const std::array<int, 64> king_end_table;
extern const std::array<int, 64> mate_drive_table;
extern const int bishop_knight_corner[64];
extern const int isolated_penalty[8];
extern const int backward_penalty[16];
extern const int bishop_mobility[15];
extern const int rook_mobility[15];
extern const int king_safety_table[36];
extern const int passed_unstoppable[8];
extern const int passed_free[8];
extern const int passed_king_reach[8];
extern const int passed_pawn_attacked[8];
extern const int centre_marker[64];

// Square tables built by prepare_position_scan, per side.
extern int king_square_value[2][64];
extern int knight_square_value[2][64];
extern int bishop_square_value[2][64];
extern int pawn_square_value[2][64];
extern int king_zone_value[2][64];  // squares next to the enemy king
extern uint64_t king_zone_squares[2];  // the squares of king_zone_value that are not 0

extern int hung_count[2];
extern int piece_count[2][7];
extern int centre_noise, ram_noise, eval_noise[2];
extern int developed[2];
extern int opposite_castling;

// Statistics shown after each computer move.
extern long eval_count, ecache_stores, ecache_hits;

// One evaluation-cache entry as memory holds it: one cache line (the tables are larger than the
// processor's caches, so nearly every access is a miss, and the whole 64 scores would take three
// lines). Only the squares whose score is not 0 are kept, each as its low byte, in square order;
// the few that need their high byte too add a pair of bytes (square, high byte) after them. An
// entry whose bytes do not fit keeps its scores whole in the side's overflow table instead.
// ecache_put_squares and ecache_get_squares are the only ways in and out of the scores.
constexpr int ECACHE_BYTE_ROOM = 40;
constexpr uint8_t ECACHE_OVERFLOW = 0xff;  // scored_count: the scores are in the overflow table
struct alignas(64) ecache_entry {
    uint32_t check_key;
    int16_t total[2];
    int16_t score;
    int16_t hung[2];
    uint8_t scored_count;  // bits of `scored`
    uint8_t wide_count;    // (square, high byte) pairs after the low bytes
    uint64_t scored;       // the squares whose score is not 0
    uint8_t bytes[ECACHE_BYTE_ROOM];
};
static_assert(sizeof(ecache_entry) == 64, "one cache line");
extern large_table<ecache_entry> ecache[2];
void ecache_put_squares(int side, ecache_entry* slot, const int16_t* squares);
void ecache_get_squares(int side, const ecache_entry* slot, int16_t* squares);
extern bool ecache_store_allowed;

// The side's cache slot of the current position (nullptr without a cache); whether it holds the
// position; claiming it for the position (cleared, the key written); and a hint to the processor
// to fetch what the question about the slot of the position with index key `key` reads.
ecache_entry* ecache_slot(int side);
bool ecache_has(int side);
void ecache_claim_slot(int side, ecache_entry* slot);
void prefetch_ecache_slot(int side, uint32_t key);

// Whether the side's cache holds the position with these keys (ecache_has for the current one).
bool ecache_holds(int side, uint32_t index, uint32_t check);

// How far outside the window an estimate must lie to stand in for the full evaluation, and at a
// node reached by an extension.
constexpr int ESTIMATE_MARGIN = 30;
constexpr int EXTENDED_ESTIMATE_MARGIN = 25;

// Whether static_score lets its estimate `e` stand at a node of `ply`, `depth` and `ext` with
// the window alpha..beta, unless the position is cached or a bare-king case.
inline bool estimate_may_stand(int ply, int depth, int ext, int alpha, int beta, int e)
{
    if (ply == 1 || depth == 1 || depth == 2 || ply == iteration_depth)
        return false;
    const bool outside = e < alpha - ESTIMATE_MARGIN || e > beta + ESTIMATE_MARGIN;
    if (!game_flags.eval_switch)
        return ply < iteration_depth || outside;
    if (ext == 0)
        return depth > 0 || outside;
    return e < alpha - EXTENDED_ESTIMATE_MARGIN || e > beta + EXTENDED_ESTIMATE_MARGIN;
}

// A score as the 16 bits that hold it: one test that almost every score passes, then the sign.
inline int clamp16(int v)
{
    if (static_cast<int16_t>(v) == v) [[likely]]
        return v;
    return v < 0 ? INT16_MIN : INT16_MAX;
}

// Material of `side` that is not pawns or the king.
inline int non_pawn(int side) { return material[side] - pawn_material[side] - 1200; }
inline int mirror_rank(int square) { return square ^ 56; }

// Score of the position for `side` to move. Sets `terminal` for a drawn bare-king ending and
// `in_check` (checker index + 1, or 0). Returns 10001 - ply when the side can take the king.
int static_score(int side, int ply, int depth, int ext, int alpha, int beta, int& terminal,
                 int& in_check);
// Full evaluation through the piece scorers, using and filling the side's cache; the attack
// sets must be those of the position (fill_attack_sets or fill_attack_maps).
int sum_piece_scores(int side);
// Before each search: attack maps, stage, developed marks, the square tables.
void prepare_position_scan();
void recompute_stage_weights();
// The attack map of `side` into `map` (64 entries); fill_attack_maps (attacks.h) makes both.
void fill_attack_map(int side, int* map);

// Allocate both caches of `entries` each; prints "can't alloc etab" and exits 1 on failure.
void alloc_eval_caches(long entries);
void clear_eval_caches();

}  // namespace quillo
