// Transposition tables and the persistent position file. Two in-memory tables (one per side to
// move) with an age stamp that favours deep entries, and an optional file of 38-byte records
// that keeps a compact board image, best move, bound and score of deeply searched positions
// across runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace quillo {

struct trans_entry {
    uint32_t check_key;
    uint8_t depth;
    uint8_t flags;  // 1 exact, 2 lower bound
    int16_t score;
    uint16_t move;
    uint16_t stamp;
};

constexpr uint8_t TT_EXACT = 1;
constexpr uint8_t TT_LOWER = 2;
constexpr uint8_t TT_UPPER = 4;  // file records only

extern large_table<trans_entry> trans_table[2];
extern unsigned long trans_size;  // home slots; each table holds size + rehash entries
// A hint to the processor to fetch the side's slots of the position with index key `key`.
void prefetch_trans_slot(int side, uint32_t key);
// The whole group of the position, which a store reads.
void prefetch_trans_group(int side, uint32_t key);
extern int trans_rehash;
extern uint16_t current_age;
extern uint16_t age_table[36];
extern long store_countdown;

// Statistics, cleared at the start of each search.
extern long tt_stores, tt_hits, tt_replacements, file_hits, file_stores;

// Persistent position file.
constexpr int HASH_RECORD_SIZE = 38;
extern std::string position_file_path;  // QUILLO_LIBDIR "/quillo.hash"
extern long hash_file_records;          // 0 when not open
extern int16_t hash_min_draft;          // option H, prompt "hashdepth= "
extern int16_t hash_move_limit;         // prompt "MoveLimit= "
bool hash_file_open();

void alloc_trans_tables();
// Mode 0: new game (clear, age base); mode 1: a user turn (age step).
void trans_reset(int mode);
void reset_hash_counters();

// Probe the side's table. Returns true when an entry was found (its move goes to `move`);
// `usable` tells whether its depth or mate score makes it count; then an exact entry gives
// `score` and `exact`, a lower bound raises alpha.
bool trans_probe(int side, int depth, int ply, int& alpha, int beta, int& score, bool& exact,
                 bool& usable, uint16_t& move);
void trans_store(int side, int score, int depth, int ply, int alpha, int beta, uint16_t move);

void create_hash_file(long count);
void open_hash_file();
void close_hash_file();
void check_hash_file();
// 1 hit / 0 miss; a hit leaves the record's move in `move` and its score in `score`; `exact`
// tells whether the search of the node ends.
int hash_file_probe(int side, int depth, int ply, int& alpha, int& beta, int& score, bool& exact,
                    uint16_t& move);
void hash_file_store(int side, int score, int depth, int ply, int alpha, int beta, int from,
                     int to);

// The 32-byte board image and the castling bits of `side` (bit 4 queen side, bit 3 king side).
void build_board_image(uint8_t image[32]);
int castling_bits(int side);

// Little-endian and big-endian byte helpers of the file format.
inline void put_u16be(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xff);
}
inline uint16_t get_u16be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace quillo
