// The opening classification: the "eco" command looks the current position, then each earlier
// one, up in a binary index sorted for bisection and prints the PGN entries the index points at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillo {

constexpr int ECO_RECORD_BYTES = 16;

// One record of the index.
struct eco_record {
    uint32_t check_key;
    uint32_t key_field;   // index key, bit 0 the side to move
    uint32_t offset;      // of the entry's first line in the PGN text
    uint16_t mark = 0;    // 0: a record a search can hit; others only order the records
    uint16_t unused = 0;
};

void encode_eco_record(const eco_record& r, uint8_t* bytes);
eco_record decode_eco_record(const uint8_t* bytes);

// The bisection over the `count` records of `index`: the number of the record that holds the
// position, or -1. A failed seek ends the program (status 1).
long find_eco_record(std::FILE* index, long count, uint32_t check_key, uint32_t key_field);

// The "eco" command: prints the entries of the latest position of the game found in the index,
// trying game-record entry `start` (whose keys the caller has stored) and then each earlier one.
// `side` is the side to move at `start`. Missing files are reported and nothing else happens.
void show_eco_lines(int side, int start);

// The two open files of a lookup.
struct eco_files {
    std::FILE* index;
    long count;  // of its records
    std::FILE* pgn;
};

// The records the index holds: its size in whole records.
long eco_record_count(std::FILE* index);

// The lookup and listing of show_eco_lines, in the files given.
void print_eco_lines(const eco_files& files, int side, int start);

// For the index maker and its tests: the entries of a PGN text, each from its "[" line on.
struct pgn_entry {
    uint32_t offset;
    std::string text;
};
std::vector<pgn_entry> read_pgn_entries(std::FILE* pgn);

// Plays the entry's moves from the start position with the text book's reader; false (the
// mismatch reported) when one does not match. `side` is then the side to move.
bool replay_pgn_entry(const pgn_entry& e, int& side);

}  // namespace quillo
