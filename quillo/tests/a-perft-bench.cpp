// Perft benchmark: counts the leaves of the legal-move tree of one position to a given depth
// and reports the time taken, for the deep published counts that are too slow for the test
// suite. Usage: quillo-perft DEPTH "POSITION RECORD" [plain]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "a-position.h"
#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"

using namespace quillo;

namespace {

long perft(int side, int ply, int depth)
{
    gen_legal_moves(side, ply);
    if (depth == 1)
        return tree_start[ply] - tree_start[ply - 1];
    long total = 0;
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        tree_move m = tree[i];
        int ck, cc, fs, ts;
        push_move(side, m, ck, cc, fs, ts);
        total += perft(1 - side, ply + 1, depth - 1);
        pop_move(side, m, ck, cc, fs, ts);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEPTH \"POSITION RECORD\" [plain]\n", argv[0]);
        return 2;
    }
    int depth = std::atoi(argv[1]);
    if (depth < 1 || depth > 10) {
        std::fprintf(stderr, "depth must be 1..10\n");
        return 2;
    }
    variant = argc > 3 && std::strcmp(argv[3], "plain") == 0 ? VARIANT_PLAIN : VARIANT_POST;
    board_display_off = 1;
    init_square_distances();
    build_move_tables();
    init_zobrist_keys(1);
    int side = load_position(argv[2]);
    auto start = std::chrono::steady_clock::now();
    long leaves = perft(side, 1, depth);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.2f s %.0f leaves/s\n", leaves, seconds, seconds > 0 ? leaves / seconds : 0.0);
    return 0;
}
