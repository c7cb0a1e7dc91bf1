// Search nodes seen from inside: what a node leaves behind for its parent when it returns early,
// and that a null move is searched as a move that changes no score. Each case loads a small
// position and calls alpha_beta_node at a fixed ply and depth.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

#include "a-position.h"

using namespace quillo;

namespace {

int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// The shared set-up for a board placement (white to move, nobody may castle), with the
// search's per-position state cleared.
void set_up(const std::string& placement)
{
    en_passant_square = -1;
    load_position(placement + " w - -");
    game_flags.last_to_square = -1;
    incremental_delta = 0;
    tree_start[0] = 0;
    game_stage = -1;
}

class SearchNode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        variant = VARIANT_POST;
        board_display_off = 1;
        init_square_distances();
        build_move_tables();
        init_zobrist_keys(1);
        options.trans_entries = 9001;
        options.rehash_count = -1;
        alloc_eval_caches(1009);
        alloc_trans_tables();
        // The clock reading checks standard input for pending bytes: give it an empty file.
        std::FILE* in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(dup2(fileno(in), 0), -1);
    }
    void SetUp() override
    {
        computer_side = WHITE;
        opponent_side = BLACK;
        game_flags.use_trans_table = 1;
        game_flags.threat_ext = 1;
        game_flags.recapture_ext = 1;
        game_flags.eval_switch = 1;
        game_flags.pvs_switch = 0;
        game_flags.show_thinking = 0;
        game_flags.timed_out = 0;
        game_flags.stop_search = 0;
        game_flags.extra_time = 0;
        time_control_in_force = 0;
        per_move_time = 0;
        random_eval_switch = 0;
        contempt = 0;
        root_score = 0;
        trans_reset(0);
        clear_eval_caches();
        eval_new_game();
    }
};

TEST_F(SearchNode, ReplyCountOfAMoveThatLeavesTheKingEnPriseIsZero)
{
    // The rook on e2 is pinned: its moves off the file let black take the king at once, so the
    // node after them returns before generating a reply. The spare field of such a move must
    // count no replies, whatever the sibling searched before it left behind.
    set_up("k3r3/8/8/8/8/8/4R3/4K3");
    prepare_position_scan();
    iteration_depth = 2;
    extension_limit = 13;
    int terminal = 0, in_check = 0;
    static_score(WHITE, 1, 2, 0, -9999, 9999, terminal, in_check);
    tree_start[0] = 0;
    gen_all_moves(WHITE, 1);  // pseudo-legal: the pinned rook's moves are in the list
    const int moves = tree_start[1];
    tree_start[2] = tree_start[1] + 77;  // what an earlier search might have left
    uint16_t variation[VARIATION_SIZE];
    int reps = 0;
    alpha_beta_node(WHITE, 1, 2, 0, -9999, 9999, variation, reps, 0, 0);

    int illegal = 0, legal_with_replies = 0;
    for (int i = 0; i < moves; i++) {
        const tree_move& m = tree[i];
        bool rook_leaves_file = m.from == sq("e2") && m.to % 8 != 4;
        if (rook_leaves_file) {
            illegal++;
            EXPECT_EQ(m.spare, 0) << "rook e2 to square " << m.to;
        } else if (m.spare > 0) {
            legal_with_replies++;
        }
    }
    EXPECT_GT(illegal, 0);
    EXPECT_GT(legal_with_replies, 0) << "the replies of a legal move are counted";
}

TEST_F(SearchNode, NullMoveDoesNotCountTheLastMovesDeltaAgain)
{
    // Queens and rooks on both sides, so a null move is tried at depth 2, and no captures, so the
    // null move's child at the horizon has nothing but its estimate. The delta of the move that
    // led here is part of this node's score already; that child must not take it a second time,
    // so the node's result does not depend on it.
    const char* position = "r3k2r/pppq1ppp/3p4/8/8/3P4/PPPQ1PPP/R3K2R";
    auto node_score = [&](int delta) {
        set_up(position);
        std::memset(history_table, 0, sizeof history_table);
        std::memset(killer1, 0, sizeof killer1);
        std::memset(killer2, 0, sizeof killer2);
        trans_reset(0);
        clear_eval_caches();
        prepare_position_scan();
        iteration_depth = 4;
        extension_limit = 14;
        root_stage = game_stage;
        int terminal = 0, in_check = 0;
        static_score(BLACK, 1, 1, 0, -9999, 9999, terminal, in_check);
        tree_start[0] = tree_start[1] = 0;
        incremental_delta = delta;
        uint16_t variation[VARIATION_SIZE];
        int reps = 0;
        return alpha_beta_node(WHITE, 2, 2, 0, -60, 60, variation, reps, 0, 0);
    };
    int plain = node_score(0);
    EXPECT_LT(plain, 1000);
    EXPECT_EQ(node_score(3000), plain);
    EXPECT_EQ(node_score(-3000), plain);
}

TEST_F(SearchNode, HundredHalfMovesWithoutPawnMoveOrCaptureEndTheGameDrawn)
{
    // Queen against bare king: the computer would play on, but the irreversible index lies
    // far behind. The game record's last entry brought the king to e6 (so the walk back finds
    // no repeated position); the other entries change nothing.
    auto play_with_irreversible_index = [&](int index) {
        set_up("8/8/4K3/7Q/8/8/8/k7");
        for (int i = 0; i <= 150; i++)
            game_record[i] = game_entry{};
        game_record[150].move = packed_move(sq("a3"), sq("e6"));
        half_moves = 150;
        irreversible_index = index;
        game_flags.game_over = game_flags.king_captured = 0;
        game_flags.material_draw = 1;
        game_flags.use_book = 0;
        max_search_depth = 3;
        iteration_depth = 0;
        side_to_move = WHITE;
        testing::internal::CaptureStdout();
        choose_computer_move(WHITE, 1);
        testing::internal::GetCapturedStdout();
    };
    play_with_irreversible_index(50);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(draw_reason, 58);
    EXPECT_EQ(half_moves, 151) << "the move is made";
    EXPECT_NE(game_record[151].flags & MF_DRAW, 0);

    play_with_irreversible_index(100);
    EXPECT_FALSE(game_flags.game_over) << "51 half-moves are not enough";
    EXPECT_EQ(half_moves, 151);
}

}  // namespace
