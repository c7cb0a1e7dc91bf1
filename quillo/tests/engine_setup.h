// Test helper: readies the chess engine the way start-up does, for the tests that evaluate and
// search positions, names squares, and puts the search's switches back to their game defaults
// between cases.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "search.h"
#include "startup.h"
#include "ttable.h"

#include "board_setup.h"

namespace quillo {

// Move tables and position keys of the full build, small evaluation caches and transposition
// tables. Once per test program.
inline void ready_engine()
{
    init_engine_tables();
    options.trans_entries = 9001;
    options.rehash_count = -1;
    alloc_eval_caches(1009);
    alloc_trans_tables();
}

// The square index of a name such as "e4".
inline int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// A position record (board_setup.h) whose side, castling and en-passant fields may be left out
// (white to move, nobody may castle), with the search's per-position state cleared as well.
// Returns the side to move.
inline int set_up(const std::string& record)
{
    std::string fen = record;
    auto fields = std::count(fen.begin(), fen.end(), ' ') + 1;
    if (fields == 1)
        fen += " w";
    for (fields = std::max<decltype(fields)>(fields, 2); fields < 4; fields++)
        fen += " -";
    en_passant_square = -1;
    int side = load_position(fen);
    game_flags.last_to_square = -1;
    incremental_delta = 0;
    tree_start[0] = 0;
    game_stage = -1;
    return side;
}

// The switches of a new game, no clock, empty tables and caches: each case starts alike.
inline void reset_search_state()
{
    game_flags.use_trans_table = 1;
    game_flags.threat_ext = 1;
    game_flags.recapture_ext = 1;
    game_flags.eval_switch = 1;
    game_flags.pvs_switch = 0;
    game_flags.material_draw = 1;
    game_flags.show_thinking = 0;
    game_flags.timed_out = 0;
    game_flags.stop_search = 0;
    game_flags.extra_time = 0;
    time_control_in_force = 0;
    per_move_time = 0;
    random_eval_switch = 0;
    iteration_depth = 0;
    contempt = 0;
    trans_reset(0);
    clear_eval_caches();
    eval_new_game();
}

// The fixture of the evaluation, endgame and table tests: the engine readied once, the computer
// on black, the switches of a new game, the evaluation cache not stored into.
class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
    }
    void SetUp() override
    {
        computer_side = BLACK;
        opponent_side = WHITE;
        reset_search_state();
        ecache_store_allowed = false;
    }
    // Full static evaluation of the loaded position for `side`.
    int evaluate(int side)
    {
        prepare_position_scan();
        int terminal = 0, in_check = 0;
        return static_score(side, 1, 1, 0, -9999, 9999, terminal, in_check);
    }
};

}  // namespace quillo
