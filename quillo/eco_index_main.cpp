// The build's index maker: replays every entry of the PGN text with the engine's own move
// matching and keys, and writes the classification index sorted for the program's bisection.
// Usage: quillo-eco-index PGN INDEX (run where the engine finds its language file).
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "board.h"
#include "datafile.h"
#include "eco.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"

using namespace quillo;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillo-eco-index PGN INDEX\n");
        return 2;
    }
    load_language_file(nullptr);
    init_square_distances();
    build_move_tables();
    init_zobrist_keys(1);

    data_file pgn(std::fopen(argv[1], "rb"));
    if (!pgn) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<eco_record> records;
    // The field of the first entry seen for each check key: the bisection cannot tell apart two
    // positions that differ only in the side to move, so the later one is left out.
    std::map<uint32_t, uint32_t> field_of_check;
    for (const pgn_entry& e : read_pgn_entries(pgn.get())) {
        int side;
        if (!replay_pgn_entry(e, side)) {
            std::fprintf(stderr, "%s: the entry at byte %u does not replay\n", argv[1], e.offset);
            return 1;
        }
        eco_record r{check_key, side_key_field(index_key, side), e.offset};
        auto [it, fresh] = field_of_check.emplace(r.check_key, r.key_field);
        if (!fresh && it->second != r.key_field)
            continue;
        records.push_back(r);
    }
    // By check key; the first entry of a position stays first, later ones are marked so that the
    // bisection passes over them to the first and the listing then prints them all.
    std::stable_sort(records.begin(), records.end(),
                     [](const eco_record& a, const eco_record& b) { return a.check_key < b.check_key; });
    for (std::size_t i = 1; i < records.size(); i++)
        if (records[i].check_key == records[i - 1].check_key)
            records[i].mark = 1;
    // The bisection never reads record 0: a marked record of key 0 holds that place.
    records.insert(records.begin(), eco_record{0, 0, 0, 1});

    data_file out(std::fopen(argv[2], "wb"));
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    for (const eco_record& r : records) {
        uint8_t b[ECO_RECORD_BYTES];
        encode_eco_record(r, b);
        std::fwrite(b, 1, sizeof b, out.get());
    }
    if (std::fflush(out.get()) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
