// Perft benchmark: counts the leaves of the legal-move tree of one position to a given depth
// and reports the time taken, for the deep published counts that are too slow for the test
// suite. Usage: quillo-perft DEPTH "POSITION RECORD" [plain]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board_setup.h"
#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"

using namespace quillo;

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
    long leaves = perft_leaves(side, 1, depth);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.2f s %.0f leaves/s\n", leaves, seconds, seconds > 0 ? leaves / seconds : 0.0);
    return 0;
}
