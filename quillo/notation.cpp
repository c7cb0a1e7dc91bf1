// Move notation: every legal move is spelled five ways from the language file's letters, and a
// user's word is a move when it equals one spelling of exactly one legal move. The accepted move
// is kept so that the pondering driver can take it back.
#include "notation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board.h"
#include "clock.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"

namespace quillo {

// Turns moves into text and text into moves. spell_move refills the shared spelled_move texts on
// every call; check_user_move spells the generated moves of opponent_side one after another,
// compares, and pushes the single match on the board. What that push hands back stays in kept, one
// move deep, so mode 2 is valid only after a mode 1 call that returned 1, with the board back at
// that position. coord_to_move stands apart: it reads fixed letters and does not test legality.
char spelled_move[5][8];

namespace {

struct kept_user_move {
    tree_move move;
    int side;
    int captured_kind, captured_colour, from_score, to_score;
};
kept_user_move kept;

// A language text too short for the index yields '?' instead of a read past its end.
char letter(int message, int index)
{
    const std::string& text = msg(message);
    return index >= 0 && index < static_cast<int>(text.size()) ? text[index] : '?';
}

void set_text(int which, std::initializer_list<char> chars)
{
    int n = 0;
    // Characters after the seventh are dropped, which keeps the eighth byte for the terminator.
    for (char c : chars)
        if (n < 7)
            spelled_move[which][n++] = c;
    spelled_move[which][n] = '\0';
}

void set_text(int which, const std::string& text)
{
    std::size_t n = text.size() < 7 ? text.size() : 7;
    std::memcpy(spelled_move[which], text.data(), n);
    spelled_move[which][n] = '\0';
}

void append_letter(int which, char c)
{
    std::size_t n = std::strlen(spelled_move[which]);
    if (n < 7) {
        spelled_move[which][n] = c;
        spelled_move[which][n + 1] = '\0';
    }
}

}  // namespace

void spell_move(int f, int t, int flags)
{
    // Some branches leave texts unfilled (a pawn move never sets the last one), so stale spellings
    // must go first.
    for (auto& text : spelled_move)
        text[0] = '\0';
    if (f == t || f < 0 || f > 63 || t < 0 || t > 63)
        return;
    char ff = letter(MSG_FILE_LETTERS, file_of(f)), fr = letter(MSG_RANK_DIGITS, rank_of(f));
    char tf = letter(MSG_FILE_LETTERS, file_of(t)), tr = letter(MSG_RANK_DIGITS, rank_of(t));
    set_text(SPELL_A, {ff, fr, tf, tr});
    // Before the move the piece stands on f, after it on t.
    int mover = square_piece[f] != NO_PIECE ? square_piece[f] : square_piece[t];
    // The flag is tested as well because, once a promotion has been played, the new piece stands
    // on t instead of a pawn.
    if (mover == PAWN || (flags & MF_PROMOTE)) {
        // With English letters a push to e4 gives e4 twice, while e4 takes d5 gives ed and ed5.
        if (ff == tf) {
            set_text(SPELL_B, {tf, tr});
            set_text(SPELL_C, {tf, tr});
        } else {
            set_text(SPELL_B, {ff, tf});
            set_text(SPELL_C, {ff, tf, tr});
        }
        if (flags & MF_PROMOTE) {
            if (plain_build())
                set_text(SPELL_D, {ff, fr, tf, tr});
            char p = letter(MSG_PIECE_LETTERS, flags & MF_PROMOTE_KIND);
            append_letter(SPELL_A, p);
            append_letter(SPELL_B, p);
            append_letter(SPELL_C, p);
        }
        return;
    }
    // With English letters a knight going from g1 to f3 gives Nf3, N1f3, Ngf3 and Ng1f3.
    char p = letter(MSG_PIECE_LETTERS_UPPER, mover);
    set_text(SPELL_B, {p, tf, tr});
    set_text(SPELL_C, {p, fr, tf, tr});
    set_text(SPELL_D, {p, ff, tf, tr});
    set_text(SPELL_E, {p, ff, fr, tf, tr});
    // The castling words take over A and C, so the coordinates move to B; the king's long forms in
    // D and E stay.
    if (flags & MF_CASTLE) {
        set_text(SPELL_B, {ff, fr, tf, tr});
        set_text(SPELL_A, msg(t > f ? MSG_CASTLE_KING_SIDE : MSG_CASTLE_QUEEN_SIDE));
        set_text(SPELL_C, msg(t > f ? MSG_CASTLE_KING_SIDE_UPPER : MSG_CASTLE_QUEEN_SIDE_UPPER));
    }
}

int check_user_move(const char* text, int mode, uint16_t* out_packed)
{
    // The text is not read in this mode, and the result is 0 although the move is taken back.
    if (mode == 2) {
        pop_move(kept.side, kept.move, kept.captured_kind, kept.captured_colour, kept.from_score,
                 kept.to_score);
        return 0;
    }
    int side = opponent_side;
    gen_legal_moves(side, 2);
    int matches = 0;
    tree_move found{};
    if (text[0] != '\0') {
        for (int i = tree_start[1]; i < tree_start[2]; i++) {
            const tree_move& m = tree[i];
            spell_move(m.from, m.to, m.flags);
            // Leaving at the first equal spelling counts moves, not spellings: e4 fits two texts
            // of one pawn move but counts once, while two knights that both spell Nd2 count twice
            // and are refused.
            for (const auto& spelling : spelled_move)
                if (spelling[0] != '\0' && std::strcmp(spelling, text) == 0) {
                    matches++;
                    found = m;
                    break;
                }
        }
    }
    // The game record has room for GAME_RECORD_LAST half-moves; a move past it is refused.
    if (matches != 1 || (mode == 0 && half_moves >= GAME_RECORD_LAST)) {
        if (plain_build()) {
            print_msg(MSG_ILLEGAL_MOVE);
            std::fputs("\n", stdout);
        } else {
            print_msg(MSG_NOT_A_LEGAL_MOVE, {text});
            if (matches > 1) {
                print_msg(MSG_AMBIGUOUS_MOVE);
                std::fputs("\n", stdout);
            }
        }
        return 0;
    }
    kept.move = found;
    kept.side = side;
    push_move(side, found, kept.captured_kind, kept.captured_colour, kept.from_score, kept.to_score);
    // King safety is tested with the move already on the board, so a refusal has to pop it before
    // returning.
    if (square_attacked(side_pieces[side].square[0], computer_side)) {
        pop_move(side, found, kept.captured_kind, kept.captured_colour, kept.from_score, kept.to_score);
        if (!plain_build()) {
            print_msg(MSG_ILLEGAL_KING_IN_CHECK);
            std::fputs("\n", stdout);
        }
        return 0;
    }
    if (mode == 1)
        return 1;
    // A set-up position may leave the computer's king where the user can take it: that ends
    // the game as the computer's taking of a king does, so no side plays on without its king.
    if (kept.captured_kind == KING) {
        game_flags.king_captured = 1;
        game_flags.game_over = 1;
        std::printf("%s\n", msg(MSG_KING_CAPTURED).c_str());
    }

    game_entry& e = game_record[half_moves];
    // After such a move no earlier position can recur, so repetition counting starts afresh. The
    // pawn is looked up on the target square because the move has been made.
    if (kept.captured_kind != 0 || (found.flags & (MF_CAPTURE | MF_CASTLE))
        || square_piece[found.to] == PAWN || (found.flags & MF_PROMOTE)) {
        irreversible_index = half_moves;
        clear_repeat_counts();
    }
    e.score = 0;
    e.depth = 0;
    e.nodes = 0;
    poll_clock_and_input(1);
    // Adding 50 rounds to the nearest hundred: 1249 gives 12 and 1250 gives 13.
    e.time = static_cast<uint32_t>((elapsed_time + 50) / 100);
    if (time_control_in_force) {
        side_clock[side] += current_period.increment - elapsed_time;
        move_time_ring[USER_RING][ring_index[USER_RING]] = elapsed_time;
        moves_to_go[side]--;
    }
    if (out_packed)
        *out_packed = packed_move(found.from, found.to);
    // The matching loop left the texts of the last generated move behind; callers now find those
    // of the accepted one.
    spell_move(found.from, found.to, found.flags);
    return 1;
}

uint16_t coord_to_move(const char* s, int side)
{
    std::size_t n = strnlen(s, 8);
    // In o-o-o the fifth character is an o, which o-o is too short to have.
    if (n >= 5 && s[4] == 'o')
        return side == BLACK ? packed_move(60, 58) : packed_move(4, 2);
    if (n >= 1 && s[0] != 'o') {
        if (n < 4)
            return 0;
        // For e2e4 this gives 4, 1, 4, 3, hence squares 12 and 28; a promotion letter after them
        // is ignored.
        int ff = s[0] - 'a', fr = s[1] - '1', tf = s[2] - 'a', tr = s[3] - '1';
        if (ff < 0 || ff > 7 || fr < 0 || fr > 7 || tf < 0 || tf > 7 || tr < 0 || tr > 7)
            return 0;
        return packed_move(ff + 8 * fr, tf + 8 * tr);
    }
    return side == BLACK ? packed_move(60, 62) : packed_move(4, 6);
}

}  // namespace quillo
