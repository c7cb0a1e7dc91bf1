// The opening book. The text book is read game by game and every move is matched against the
// legal moves; each position reached gets the book moves played from it, with a count, in the
// binary book: a 12-byte header and 12-byte records placed at the position's index key modulo the
// slot count, with linear probing. During play the root probe chooses one stored move at random,
// weighted by its count, and keeps the moves marked bad out of the search.
#include "book.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "board.h"
#include "datafile.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "startup.h"

namespace quillo {

long book_records;
long book_slots;

namespace {

constexpr std::size_t TOKEN_LIMIT = 1023;   // characters kept of a move token or a header
constexpr int PROBE_KEEP = 128;             // records of one position the root probe considers
constexpr int16_t ROOT_EXCLUDED = -32000;   // a root score the search skips
constexpr uint16_t COUNT_LIMIT = 0xffff;
constexpr long RECORDS_PER_REPORT = 1000;

data_file book_file;  // open for probing after start-up

// --- Records and header, field by field ---

struct book_header {
    uint32_t records = 0;
    uint32_t slots = 0;
    uint32_t slot_bytes = 0;
};

long slot_offset(long slot) { return BOOK_HEADER_BYTES + BOOK_RECORD_BYTES * slot; }

void write_header(std::FILE* f, const book_header& h)
{
    uint8_t b[BOOK_HEADER_BYTES];
    put_u32le(b, h.records);
    put_u32le(b + 4, h.slots);
    put_u32le(b + 8, h.slot_bytes);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(b, 1, sizeof b, f);
}

// False when the header is short, has no slots, does not agree with itself or promises more
// slots than the file holds.
bool read_header(std::FILE* f, book_header& h)
{
    uint8_t b[BOOK_HEADER_BYTES];
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return false;
    h.records = get_u32le(b);
    h.slots = get_u32le(b + 4);
    h.slot_bytes = get_u32le(b + 8);
    if (h.slots == 0 || static_cast<uint64_t>(h.slots) * BOOK_RECORD_BYTES != h.slot_bytes)
        return false;
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    long size = std::ftell(f);
    return size >= 0 && static_cast<uint64_t>(size) >= BOOK_HEADER_BYTES + static_cast<uint64_t>(h.slot_bytes);
}

// The system's error text for the book file, after what was printed before it.
void report_file_error(const std::string& path)
{
    std::fflush(stdout);
    std::perror(path.c_str());
}

[[noreturn]] void bad_format(const std::string& path)
{
    fatal_exit(FATAL_STDOUT, "bad format " + path + "\n");
}

// False at the end of the file.
bool read_record(std::FILE* f, long slot, book_record& r)
{
    uint8_t b[BOOK_RECORD_BYTES];
    if (std::fseek(f, slot_offset(slot), SEEK_SET) != 0 || std::fread(b, 1, sizeof b, f) != sizeof b)
        return false;
    r.check_key = get_u32le(b);
    r.side_key = get_u16le(b + 4);
    r.move = get_u16le(b + 6);
    r.reply = get_u16le(b + 8);
    r.count = get_u16le(b + 10);
    return true;
}

void write_record(std::FILE* f, long slot, const book_record& r)
{
    uint8_t b[BOOK_RECORD_BYTES];
    put_u32le(b, r.check_key);
    put_u16le(b + 4, r.side_key);
    put_u16le(b + 6, r.move);
    put_u16le(b + 8, r.reply);
    put_u16le(b + 10, r.count);
    std::fseek(f, slot_offset(slot), SEEK_SET);
    std::fwrite(b, 1, sizeof b, f);
}

// The position as the book keys it.
struct book_key {
    uint32_t check_key;
    uint16_t side_key;
    long start_slot;
};

book_key key_of(uint32_t index, uint32_t check, int side, long slots)
{
    return {check, static_cast<uint16_t>(side_key_field(index >> 16, side)), static_cast<long>(index % slots)};
}

bool same_position(const book_record& r, const book_key& k)
{
    return r.check_key == k.check_key && r.side_key == k.side_key;
}

// The records of the position from its slot on, until an empty slot or after its newest record;
// at most one pass over the slots and PROBE_KEEP records.
std::vector<book_record> position_records(const book_key& k)
{
    std::vector<book_record> kept;
    book_record r;
    long slot = k.start_slot;
    for (long n = 0; n < book_slots && kept.size() < PROBE_KEEP; n++) {
        if (!read_record(book_file.get(), slot, r) || r.move == 0)
            break;
        if (same_position(r, k)) {
            // A damaged book may name squares off the board: such a move is none of the
            // position's, such a reply no hint.
            if (!packed_on_board(r.reply))
                r.reply = 0;
            if (packed_on_board(r.move & BOOK_MOVE_BITS))
                kept.push_back(r);
            if (r.move & BOOK_NEWEST)
                break;
        }
        slot = (slot + 1) % book_slots;
    }
    return kept;
}

// The root move stored as `move` (bits beyond the squares ignored), or -1.
int root_index(uint16_t move)
{
    for (int i = tree_start[0]; i < tree_start[1]; i++)
        if (packed_move(tree[i].from, tree[i].to) == (move & BOOK_MOVE_BITS))
            return i;
    return -1;
}

// Stored bad moves leave the root search, unless one would be the last root move left; the root
// moves are then reordered.
void exclude_bad_moves(const std::vector<book_record>& kept)
{
    int first = tree_start[0], last = tree_start[1];
    int left = last - first;
    for (const book_record& r : kept) {
        int i = (r.move & BOOK_BAD) ? root_index(r.move) : -1;
        if (i >= 0 && tree[i].score != ROOT_EXCLUDED && left > 1) {
            tree[i].score = ROOT_EXCLUDED;
            left--;
        }
    }
    for (int i = first; i < last - 1; i++)
        bubble_best_move(i, last - 1);
}

// One good record drawn at random, each as likely as its count; null when none has a count.
const book_record* weighted_choice(const std::vector<book_record>& kept)
{
    long sum = 0;
    for (const book_record& r : kept)
        if (!(r.move & BOOK_BAD))
            sum += r.count;
    if (sum == 0)
        return nullptr;
    long pick = static_cast<long>(lcg_next() % static_cast<uint32_t>(sum));
    for (const book_record& r : kept) {
        if (r.move & BOOK_BAD)
            continue;
        if (pick < r.count)
            return &r;
        pick -= r.count;
    }
    return nullptr;
}

// --- The text book reader ---

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_header_start(int c) { return c == '#' || c == '%' || c == '['; }

// The next character, with "(...)" and "{...}" skipped.
int book_getc(std::FILE* f)
{
    int c = std::getc(f);
    while (c == '(' || c == '{') {
        int close = c == '(' ? ')' : '}';
        do {
            c = std::getc(f);
        } while (c != EOF && c != close);
        if (c == EOF)
            return EOF;
        c = std::getc(f);
    }
    return c;
}

// The rest of the line into `out` (cut at TOKEN_LIMIT characters); the newline is consumed.
void read_rest_of_line(std::FILE* f, std::string& out)
{
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n')
        if (c != '\r' && out.size() < TOKEN_LIMIT)
            out += static_cast<char>(c);
}

// A header line and the "[" lines that follow it.
void read_header_lines(std::FILE* f, std::string& header)
{
    header.clear();
    read_rest_of_line(f, header);
    int c;
    while ((c = std::getc(f)) == '[') {
        if (header.size() < TOKEN_LIMIT)
            header += '\n';
        read_rest_of_line(f, header);
    }
    if (c != EOF)
        std::ungetc(c, f);
}

// Skip the rest of a game after a mismatch: up to the next "#" or "[" (left unread).
void skip_rest_of_game(std::FILE* f)
{
    int c;
    while ((c = book_getc(f)) != EOF && c != '#' && c != '[') {
    }
    if (c != EOF)
        std::ungetc(c, f);
}

// A move token from its first character on, cleaned as the book's grammar says. `bad` is set by
// a "?", which ends the token (the rest of the word is dropped).
std::string read_move_token(std::FILE* f, int c, bool& bad)
{
    std::string token;
    bad = false;
    auto keep = [&token](int ch) {
        if (token.size() < TOKEN_LIMIT)
            token += static_cast<char>(ch);
    };
    for (bool first = true; c != EOF && c != ' ' && c != '\t' && c != '\n'; c = book_getc(f), first = false) {
        if (!first && std::isupper(static_cast<unsigned char>(c)) && c != 'O') {
            std::ungetc(c, f);  // a piece letter inside the word starts the next move
            return token;
        }
        if (c == '\r' || c == '!' || c == '#' || c == '%' || c == '+' || c == 'x')
            continue;
        if (c == '=') {
            c = book_getc(f);
            if (c == EOF || is_blank(c))
                break;
            keep(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (c == '?') {
            bad = true;
            while ((c = book_getc(f)) != EOF && !is_blank(c)) {
            }
            break;
        }
        keep(c);
    }
    return token;
}

bool is_result(const std::string& t)
{
    return t == "draw" || t == "Draw" || t == "1-0" || t == "0-1" || t == "2-1/2";
}

// Castling words become the king's move; a final upper-case letter is lowered.
std::string normalise_token(std::string t, int side)
{
    if (t == "o-o-o" || t == "OOO" || t == "O-O-O" || t == "0-0-0")
        return side == BLACK ? "e8c8" : "e1c1";
    if (t == "o-o" || t == "OO" || t == "O-O" || t == "0-0")
        return side == BLACK ? "e8g8" : "e1g1";
    if (!t.empty() && std::isupper(static_cast<unsigned char>(t.back())))
        t.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(t.back())));
    return t;
}

void dump_book_mismatch(const std::string& token, int matches, int move_number)
{
    std::printf("matches = %d\n", matches);
    std::printf("inout move is :%s:move number %d side %s\n", token.c_str(), move_number / 2 + 1,
                move_number % 2 ? "black" : "white");
    std::printf("legal moves are \n");
    for (int i = tree_start[0]; i < tree_start[1]; i++) {
        spell_move(tree[i].from, tree[i].to, tree[i].flags);
        std::printf("%s %s %s %s %s\n", spelled_move[0], spelled_move[1], spelled_move[2], spelled_move[3],
                    spelled_move[4]);
    }
    std::printf("\n current board is\n");
    print_board_squares(false);
    std::fputs("\n\n", stdout);
}

// Plays the unique legal move spelled `token` for `side`: 1 with the move, or 0 after the
// mismatch report (the rest of the game is then skipped).
int match_book_move(std::FILE* f, const std::string& token, bool bad, uint16_t& move, int side,
                    const std::string& header, int move_number)
{
    tree_start[0] = 0;
    gen_legal_moves(side, 1);
    int matches = 0;
    tree_move found{};
    for (int i = tree_start[0]; i < tree_start[1]; i++) {
        spell_move(tree[i].from, tree[i].to, tree[i].flags);
        for (const auto& spelling : spelled_move)
            if (spelling[0] != '\0' && token == spelling) {
                matches++;
                found = tree[i];
                break;
            }
    }
    bool attacked = false;
    if (matches == 1) {
        int ck, cc, fs, ts;
        push_move(side, found, ck, cc, fs, ts);
        attacked = square_attacked(side_pieces[side].square[0], 1 - side);
        if (!attacked) {
            move = static_cast<uint16_t>(packed_move(found.from, found.to) | (bad ? BOOK_BAD : 0));
            return 1;
        }
        pop_move(side, found, ck, cc, fs, ts);
    }
    if (attacked) {
        print_msg(MSG_ILLEGAL_KING_IN_CHECK);
        std::fputs("\n", stdout);
    } else {
        print_msg(MSG_NOT_A_LEGAL_MOVE, {token});
    }
    dump_book_mismatch(token, matches, move_number);
    std::printf("%s \n", header.c_str());
    skip_rest_of_game(f);
    return 0;
}

// --- Building ---

// The record that the next move's reply goes into, written back when the next one is found.
struct pending_record {
    bool valid = false;
    long slot = 0;
    book_record record{};
};

struct book_builder {
    std::FILE* file = nullptr;
    long slots = 1;
    long records = 0;
    long lines = 0;
    pending_record pending;

    void flush_pending()
    {
        if (pending.valid)
            write_record(file, pending.slot, pending.record);
    }

    // Counts the move in the position with keys `k`, or stores it as the position's newest.
    void store_move(const book_key& k, uint16_t move)
    {
        bool bad = move & BOOK_BAD;
        uint16_t plain = move & BOOK_MOVE_BITS;
        book_record r;
        long slot = k.start_slot;
        for (long n = 0; n < slots; n++, slot = (slot + 1) % slots) {
            if (!read_record(file, slot, r) || r.move == 0)
                return add_record(k, slot, move);
            if (!same_position(r, k))
                continue;
            if ((r.move & BOOK_MOVE_BITS) == plain) {
                if (r.count < COUNT_LIMIT)
                    r.count++;
                if (bad)
                    r.move |= BOOK_BAD;
                pending = {true, slot, r};
                return;
            }
            if (r.move & BOOK_NEWEST) {
                r.move &= static_cast<uint16_t>(~BOOK_NEWEST);
                write_record(file, slot, r);
            }
        }
        pending.valid = false;  // every slot is taken: the move is not stored
    }

    void add_record(const book_key& k, long slot, uint16_t move)
    {
        uint16_t stored = static_cast<uint16_t>((move & (BOOK_MOVE_BITS | BOOK_BAD)) | BOOK_NEWEST);
        book_record r{k.check_key, k.side_key, stored, 0, 1};
        pending = {true, slot, r};
        records++;
        if (records % RECORDS_PER_REPORT == 0 && !plain_build())
            std::printf("%ld rec %ld openings processed\n", records, lines);
    }

    void merge(std::FILE* text)
    {
        std::string header;
        int side = WHITE, i = 0;
        for (;;) {
            uint32_t index_before = index_key, check_before = check_key;
            uint16_t move = 0;
            // A game longer than the game record is cut there.
            int result = half_moves < GAME_RECORD_LAST ? read_book_token(text, move, side, header, i) : 0;
            if (result != 1) {
                if (result == 0 && half_moves >= GAME_RECORD_LAST)
                    skip_rest_of_game(text);
                if (i > 0) {
                    lines++;
                    flush_pending();
                    pending.valid = false;
                    reset_board_for_book();
                    side = WHITE;
                    i = 0;
                }
                if (result == -1)
                    return;
                continue;
            }
            i++;
            if (i <= options.book_max_line + 1 && pending.valid)
                pending.record.reply = move & BOOK_MOVE_BITS;
            if (i <= options.book_max_line) {
                flush_pending();
                store_move(key_of(index_before, check_before, side, slots), move);
            }
            side = 1 - side;
        }
    }
};

// Creates the binary book with `slots` empty records; null (reported) when it cannot.
data_file create_book(const std::string& path, long slots)
{
    // The header keeps the slots' bytes in 32 bits: a larger book could never be read back.
    if (static_cast<uint64_t>(slots) * BOOK_RECORD_BYTES > UINT32_MAX) {
        errno = EFBIG;
        report_file_error(path);
        return nullptr;
    }
    data_file f(std::fopen(path.c_str(), "w+b"));
    if (!f) {
        report_file_error(path);
        return f;
    }
    ::chmod(path.c_str(), 0644);
    book_header h{0, static_cast<uint32_t>(slots), static_cast<uint32_t>(slots * BOOK_RECORD_BYTES)};
    write_header(f.get(), h);
    std::printf("creating bookfile %s  %ld %ld\n", path.c_str(), static_cast<long>(h.slot_bytes), slots);
    constexpr long CHUNK = 1024;
    static const uint8_t empty[BOOK_RECORD_BYTES * CHUNK] = {};
    for (long left = slots; left > 0;) {
        std::size_t n = static_cast<std::size_t>(left < CHUNK ? left : CHUNK);
        if (std::fwrite(empty, BOOK_RECORD_BYTES, n, f.get()) != n) {
            report_file_error(path);
            return nullptr;
        }
        left -= static_cast<long>(n);
    }
    std::fflush(f.get());
    return f;
}

// The binary book open for update, created when missing; null (reported) when that fails.
data_file open_book_for_merge(const std::string& path, book_header& h)
{
    data_file f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (errno != ENOENT) {
            report_file_error(path);
            return nullptr;
        }
        data_file created = create_book(path, options.book_slots);
        if (created)
            read_header(created.get(), h);
        return created;
    }
    if (!read_header(f.get(), h))
        bad_format(path);
    f.reset(std::fopen(path.c_str(), "r+b"));
    if (!f)
        report_file_error(path);
    return f;
}

}  // namespace

int read_book_token(std::FILE* f, uint16_t& move, int side, std::string& header, int move_number)
{
    for (;;) {
        int c;
        do {
            c = book_getc(f);
        } while (c != EOF && is_blank(c));
        if (c == EOF)
            return -1;
        if (is_header_start(c)) {
            read_header_lines(f, header);
            return 0;
        }
        if (c == '!' || c == ';') {
            std::string comment;
            read_rest_of_line(f, comment);
            return 0;
        }
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '0') {
            // A move number, skipped through its dots.
            while ((c = book_getc(f)) != EOF && (std::isdigit(static_cast<unsigned char>(c)) || c == '.')) {
            }
            if (c != EOF)
                std::ungetc(c, f);
            continue;
        }
        bool bad;
        std::string token = read_move_token(f, c, bad);
        if (token.empty() || is_result(token))
            continue;
        return match_book_move(f, normalise_token(token, side), bad, move, side, header, move_number);
    }
}

void reset_board_for_book()
{
    game_flags.force_mode = 0;
    game_flags.both_sides = 0;
    game_flags.board_reversed = 0;
    game_flags.quit_requested = 0;
    game_flags.show_thinking = 0;
    game_flags.game_over = 0;
    game_flags.king_captured = 0;
    game_flags.game_in_clock = 0;
    game_flags.recapture_ext = 1;
    game_flags.easy_mode = 1;
    game_flags.use_trans_table = 1;
    game_flags.material_draw = 1;
    game_flags.display_switch = plain_build() ? 0 : 1;
    half_moves = 0;
    irreversible_index = 1;
    game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
    opponent_side = WHITE;
    computer_side = BLACK;
    side_to_move = WHITE;
    setup_start_position();
    clear_repeat_counts();
    recount_position();
}

void build_binary_book()
{
    const std::string& path = options.binary_book;
    data_file text(std::fopen(options.text_book.c_str(), "r"));
    if (text) {
        book_header h;
        data_file book = open_book_for_merge(path, h);
        if (book) {
            book_builder builder;
            builder.file = book.get();
            builder.slots = h.slots;
            builder.records = h.records;
            builder.merge(text.get());
            builder.flush_pending();
            h.records = static_cast<uint32_t>(builder.records);
            write_header(book.get(), h);
            if (std::fflush(book.get()) != 0)
                report_file_error(path);
        }
    }

    book_file.reset(std::fopen(path.c_str(), "rb"));
    book_header h;
    if (book_file) {
        if (!read_header(book_file.get(), h))
            bad_format(path);
        book_records = h.records;
        book_slots = h.slots;
    } else {
        book_records = 0;
        book_slots = options.book_slots;
    }
    if (!plain_build())
        print_msg(MSG_BOOK_RECORDS, {book_records, book_slots});
    book_miss_allowance = BOOK_MISS_START;
    reset_board_for_book();
    if (book_records == 0) {
        if (!plain_build())
            print_msg(MSG_BOOK_EMPTY);
        book_miss_allowance = 0;
    }
}

int book_move_for_position(uint16_t* hint, int side)
{
    lcg_seed(static_cast<uint32_t>(std::time(nullptr)));
    if (book_records > 0 && book_file) {
        std::vector<book_record> kept = position_records(key_of(index_key, check_key, side, book_slots));
        exclude_bad_moves(kept);
        if (const book_record* chosen = weighted_choice(kept)) {
            if (int i = root_index(chosen->move); i >= 0) {
                tree[i].flags |= MF_BOOK;
                tree[i].score = 0;
                std::swap(tree[tree_start[0]], tree[i]);
                *hint = chosen->reply;
                return 1;
            }
        }
    }
    if (book_miss_allowance > 0)
        book_miss_allowance--;
    return 0;
}

namespace {

// A record keeps only the squares; a king's two-file step is spelled as the castling it is, so
// the listing shows a spelling the user can type.
uint16_t listing_flags(int move)
{
    int from = packed_from(move), to = packed_to(move);
    return square_piece[from] == KING && king_distance[from][to] > 1 ? MF_CASTLE : 0;
}

}  // namespace

void list_book_moves(int side)
{
    if (book_records == 0 || !book_file)
        return;
    std::fputs("\n", stdout);
    for (const book_record& r : position_records(key_of(index_key, check_key, side, book_slots))) {
        int m = r.move & BOOK_MOVE_BITS;
        spell_move(packed_from(m), packed_to(m), listing_flags(m));
        std::string move_text = spelled_move[SPELL_B];
        if (r.move & BOOK_BAD)
            move_text += '?';
        spell_move(packed_from(r.reply), packed_to(r.reply), listing_flags(r.reply));
        std::printf("\t%s\t%s\t%d\n", move_text.c_str(), spelled_move[SPELL_B], r.count);
        if (r.move & BOOK_NEWEST) {
            std::fputs("\n", stdout);
            break;
        }
    }
}

}  // namespace quillo
