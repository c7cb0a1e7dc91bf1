// Transposition tables and the persistent position file. The two tables (one per side to move)
// are probed and filled by the search; an entry's age stamp is the current age minus a value
// that halves with each ply of depth, so a shallow entry looks older than a deep one stored at
// the same time and is replaced first. The position file keeps 38-byte records that identify a
// position by a compact image of the whole board rather than by key, so it stays valid across
// runs; it is written field by field, the score high byte first.
#include "ttable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <emmintrin.h>

#include "board.h"
#include "lang.h"
#include "startup.h"


namespace quillo {

// Remembers search results in memory and, when a position file is open, on disk. In memory
// index_key selects a home slot, and the trans_rehash entries from there on form the group in
// which check_key identifies the position; the tag bytes must change together with the entries.
// alloc_trans_tables has to run first, and until it has set trans_size, probes, stores and
// prefetches return at once. Stamps are measured against current_age, which moves on with
// replacements and with trans_reset(1). The file routines share one open handle and its record
// count, and do nothing useful while either is missing.
large_table<trans_entry> trans_table[2];
unsigned long trans_size;

namespace {
// Reduces a key to a home slot below trans_size, so it has to be set again whenever that size
// changes.
fast_modulus trans_modulus;

// Beside each table, one byte per entry: the low byte of the entry's check key (0 for an empty
// entry), always as the entry holds it. A probe compares its group's bytes first (mostly within
// one cache line, in an array a twelfth of the table's size) and reads only the entries whose
// byte matches: most probes miss, and a miss then never waits for the group's entries.
large_table<uint8_t> trans_tags[2];
// The probe loads a whole word of bytes from the home slot on: the last groups need the slack.
constexpr int TAG_WORD = 8;

// A key whose low byte is 0 has the same tag as an empty entry. A matching tag therefore only
// names a candidate, and trans_probe still compares the whole key and checks that the entry is
// filled.
inline uint8_t tag_of(uint32_t key) { return static_cast<uint8_t>(key); }

// Bit i set when byte i of the group's bytes at `home` is `tag` (i < rehash).
inline unsigned tag_matches(int side, unsigned long home, uint8_t tag)
{
    // Loads 8 bytes from any alignment and zeroes the upper half of the register.
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&trans_tags[side][home]));
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(tag));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    // The mask drops bytes past the group as well as the zeroed upper half, which would otherwise
    // match a tag of 0. With 7 entries per group it is 127, bits 0 to 6.
    return equal & ((1u << trans_rehash) - 1);
}
}  // namespace

void prefetch_trans_slot(int side, uint32_t key)
{
    if (trans_size == 0)
        return;
    // A probe reads the group's bytes, and the group itself where a byte matches; a store reads
    // the whole group.
    const unsigned long home = trans_modulus.of(key);
    // The group's bytes may straddle two cache lines, so the first and the last are both
    // requested.
    __builtin_prefetch(&trans_tags[side][home]);
    __builtin_prefetch(&trans_tags[side][home + trans_rehash - 1]);
    const trans_entry* group = &trans_table[side][home];
    __builtin_prefetch(group);
    __builtin_prefetch(group + trans_rehash - 1);
}

void prefetch_trans_group(int side, uint32_t key)
{
    if (trans_size == 0)
        return;
    const trans_entry* group = &trans_table[side][trans_modulus.of(key)];
    __builtin_prefetch(group);
    __builtin_prefetch(group + trans_rehash - 1);
}

int trans_rehash = 7;
uint16_t current_age;
uint16_t age_table[36];
long store_countdown;

long tt_stores, tt_hits, tt_replacements, file_hits, file_stores;

std::string position_file_path = library_path("quillo.hash");
long hash_file_records;
int16_t hash_min_draft = 2;
int16_t hash_move_limit = 40;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not given a null file.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

file_ptr hash_file;
long aging_base = 8;

// The number of records a probe or a store looks at before giving up; they lie two apart.
constexpr int PROBE_RECORDS = 6;
constexpr int CHUNK_RECORDS = 64;

// Mate scores, beyond 9000 either way, depend on the distance from the root, but are stored
// relative to the node so that they hold wherever the position recurs. A 9990 found at ply 4 is
// stored as 9994 by mate_to_node and read back at ply 6 as 9988. Other scores pass unchanged.
inline int mate_to_root(int score, int ply)
{
    if (score > 9000)
        return score - ply;
    if (score < -9000)
        return score + ply;
    return score;
}

inline int mate_to_node(int score, int ply)
{
    if (score > 9000)
        return score + ply;
    if (score < -9000)
        return score - ply;
    return score;
}

// Keeps the depth within 0 to 35, the valid indexes of age_table.
inline int clamp_depth(int depth) { return depth < 0 ? 0 : depth > 35 ? 35 : depth; }

// Counts whole records only: 100 bytes hold 2 of 38. The file position is left at the end, so
// callers must seek before they read or write.
long file_record_count(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    long size = std::ftell(f);
    return size < 0 ? 0 : size / HASH_RECORD_SIZE;
}

bool read_record(long index, uint8_t* rec)
{
    if (std::fseek(hash_file.get(), index * HASH_RECORD_SIZE, SEEK_SET) != 0)
        return false;
    return std::fread(rec, 1, HASH_RECORD_SIZE, hash_file.get()) == HASH_RECORD_SIZE;
}

bool write_record(long index, const uint8_t* rec)
{
    // Besides finding the record, the seek is what the C library requires between reading and
    // writing on one update stream.
    if (std::fseek(hash_file.get(), index * HASH_RECORD_SIZE, SEEK_SET) != 0)
        return false;
    bool ok = std::fwrite(rec, 1, HASH_RECORD_SIZE, hash_file.get()) == HASH_RECORD_SIZE;
    // The flush runs even after a short write, and success needs both. A flushed record can be
    // read by others before the file is closed.
    return std::fflush(hash_file.get()) == 0 && ok;
}

long file_slot(int side)
{
    // The lowest key bit is replaced by the side, odd for black and even for white. With 1000
    // records, key 2500 gives slot 500 for white and 501 for black. Callers check hash_file_open
    // first, since a count of 0 would divide by zero.
    uint32_t key = side == BLACK ? (index_key | 1u) : (index_key & ~1u);
    return static_cast<long>(key % static_cast<uint32_t>(hash_file_records));
}

}  // namespace

bool hash_file_open() { return hash_file != nullptr && hash_file_records > 0; }

void alloc_trans_tables()
{
    // A negative option selects the default of 7; other values are brought into 1 to 7, so that a
    // group always fits the 8 tag bytes loaded at once.
    trans_rehash = options.rehash_count < 0 ? 7 : static_cast<int>(options.rehash_count);
    if (trans_rehash > 7)
        trans_rehash = 7;
    if (trans_rehash < 1)
        trans_rehash = 1;
    aging_base = options.aging_base;
    unsigned long size = options.trans_entries;
    bool ok = false;
    // Each failed attempt halves the size, and only sizes above 8000 are tried: from 20000 the
    // loop tries 10000 next, and 5000 ends it.
    while (size > 8000) {
        try {
            // The extra entries let a group that begins in the last home slot run on without
            // wrapping round.
            trans_table[WHITE].assign(size + trans_rehash, trans_entry{});
            try {
                trans_table[BLACK].assign(size + trans_rehash, trans_entry{});
                for (auto& tags : trans_tags)
                    tags.assign(size + TAG_WORD, 0);
                ok = true;
                break;
            } catch (const std::bad_alloc&) {
                // Swapping with empty tables gives the memory back before the smaller size is
                // tried.
                large_table<trans_entry>().swap(trans_table[WHITE]);
                large_table<trans_entry>().swap(trans_table[BLACK]);
                for (auto& tags : trans_tags)
                    large_table<uint8_t>().swap(tags);
            }
        } catch (const std::bad_alloc&) {
        }
        size /= 2;
    }
    if (!ok) {
        errno = ENOMEM;
        fatal_exit(FATAL_SYSTEM_ERROR, "can't alloc ttable");
    }
    trans_size = size;
    trans_modulus.set(trans_size);
    store_countdown = static_cast<long>(trans_size / 1024);
    // With a base of 8, depths 0 and 1 get 8, then 4, 2 and 1 follow for depths 2 to 4, and 0 from
    // depth 5 on.
    age_table[0] = age_table[1] = static_cast<uint16_t>(aging_base);
    for (int d = 2; d < 36; d++)
        age_table[d] = static_cast<uint16_t>(age_table[d - 1] / 2);
}

void trans_reset(int mode)
{
    if (mode == 0) {
        store_countdown = static_cast<long>(trans_size / 1024);
        // Starting one above the base makes blank entries the oldest. With base 8 the age is 9, so
        // a blank stamp of 0 is 9 old, while an entry stored now is at most 8 old.
        current_age = static_cast<uint16_t>(aging_base + 1);
        for (auto& table : trans_table)
            for (auto& e : table)
                e = trans_entry{};
        // Tags have to be cleared with the entries, since each must equal the low byte of its
        // entry's key.
        for (auto& tags : trans_tags)
            std::fill(tags.begin(), tags.end(), 0);
    } else {
        // Adds a fifth of the base, rounded down: 1 for a base of 8, and nothing for a base below
        // 5.
        current_age = static_cast<uint16_t>(current_age + aging_base / 5);
    }
}

void reset_hash_counters() { tt_stores = tt_hits = tt_replacements = file_hits = file_stores = 0; }

bool trans_probe(int side, int depth, int ply, int& alpha, int beta, int& score, bool& exact,
                 bool& usable, uint16_t& move)
{
    (void)beta;
    exact = usable = false;
    if (trans_size == 0)
        return false;
    large_table<trans_entry>& table = trans_table[side];
    const unsigned long home = trans_modulus.of(index_key);
    // Visits the set bits from the lowest up, clearing one per round: candidates 5 (binary 101)
    // leads to entries 0 and 2 of the group.
    for (unsigned candidates = tag_matches(side, home, tag_of(check_key)); candidates != 0;
         candidates &= candidates - 1) {
        trans_entry& e = table[home + static_cast<unsigned>(__builtin_ctz(candidates))];
        // Depth and flags both 0 mark a blank entry, which a position with check key 0 would
        // otherwise match.
        if (e.check_key != check_key || (e.depth == 0 && e.flags == 0))
            continue;
        // A found entry is stamped anew, so positions that keep coming up are not the next to be
        // replaced.
        e.stamp = static_cast<uint16_t>(current_age - age_table[clamp_depth(e.depth)]);
        // The move is handed out even if the entry is too shallow for its score to count.
        move = e.move;
        // A mate score counts at any depth, other scores only when searched at least as deep as
        // now asked.
        if (e.depth >= depth || e.score > 9000 || e.score < -9000) {
            usable = true;
            tt_hits++;
            if (e.flags & TT_EXACT) {
                score = mate_to_root(e.score, ply);
                exact = true;
            } else if (e.flags & TT_LOWER) {
                if (e.score > alpha)
                    alpha = e.score;
            }
        }
        return true;
    }
    return false;
}

void trans_store(int side, int score, int depth, int ply, int alpha, int beta, uint16_t move)
{
    (void)alpha;
    if (trans_size == 0)
        return;
    large_table<trans_entry>& table = trans_table[side];
    const unsigned long home = trans_modulus.of(index_key);
    trans_entry* target = nullptr;
    // The position's own entry is looked for first, so that one group does not hold it twice.
    for (int i = 0; i < trans_rehash; i++) {
        trans_entry& e = table[home + i];
        if (e.check_key == check_key && (e.depth != 0 || e.flags != 0)) {
            target = &e;
            break;
        }
    }
    if (!target) {
        uint16_t oldest = 0;
        for (int i = 0; i < trans_rehash; i++) {
            trans_entry& e = table[home + i];
            // Unsigned 16-bit subtraction stays right when the age wraps: age 3 against stamp
            // 65534 gives 5.
            uint16_t age = static_cast<uint16_t>(current_age - e.stamp);
            if (!target || age > oldest) {
                target = &e;
                oldest = age;
            }
        }
        tt_replacements++;
        // The age goes up by one for every trans_size / 1024 stores that find no entry of their
        // own, so with 65536 slots after 64 of them. Entries thus grow old within a long search
        // too.
        if (--store_countdown <= 0) {
            store_countdown = static_cast<long>(trans_size / 1024);
            current_age++;
        }
    }
    int d = clamp_depth(depth);
    // A result shallower than what the chosen entry holds is dropped, whether that entry is for
    // this position or another; equal depth overwrites.
    if (d < target->depth)
        return;
    target->stamp = static_cast<uint16_t>(current_age - age_table[d]);
    target->check_key = check_key;
    // The entry's index is also the index of its tag. Without this write tag_matches would pass
    // over the new entry.
    trans_tags[side][static_cast<unsigned long>(target - table.data())] = tag_of(check_key);
    target->depth = static_cast<uint8_t>(d);
    target->move = move;
    // A score above beta proves only a lower bound and is cut to just past the window: with beta
    // 50, a score of 80 is stored as 51.
    if (score > beta) {
        target->flags = TT_LOWER;
        target->score = static_cast<int16_t>(beta + 1);
    } else {
        target->flags = TT_EXACT;
        target->score = static_cast<int16_t>(mate_to_node(score, ply));
    }
    tt_stores++;
}

void build_board_image(uint8_t image[32])
{
    // Each byte packs two neighbouring squares, the even one in the high half: byte 5 holds
    // squares 10 and 11.
    for (int i = 0; i < 32; i++) {
        uint8_t nib[2];
        for (int h = 0; h < 2; h++) {
            int s = 2 * i + h;
            int kind = square_piece[s];
            bool dark = square_colour[s] != WHITE;  // a black piece or an empty square
            nib[h] = static_cast<uint8_t>((kind & 7) | (dark ? 8 : 0));
        }
        image[i] = static_cast<uint8_t>((nib[0] << 4) | nib[1]);
    }
}

// A right counts as kept while neither the king nor the rook on that side has moved, with the
// rooks 4 squares below and 3 above the king: 0 and 7 for white, 56 and 63 for black. The two bits
// lie above the bound kind in the low three bits, so both share byte 34 of a record.
int castling_bits(int side)
{
    int king = side == WHITE ? 4 : 60;
    const int32_t* moved = game_flags.square_moves;
    int bits = 0;
    if (moved[king] == 0 && moved[king - 4] == 0)
        bits |= 0x10;
    if (moved[king] == 0 && moved[king + 3] == 0)
        bits |= 0x08;
    return bits;
}

void create_hash_file(long n)
{
    if (n < 0)
        n = 0;
    file_ptr f(std::fopen(position_file_path.c_str(), "r+b"));
    if (f) {
        long existing = file_record_count(f.get());
        // The count is raised to what the file already holds, so every existing record is blanked
        // and the file does not shrink.
        if (n < existing)
            n = existing;
    } else if (n > 0) {
        f.reset(std::fopen(position_file_path.c_str(), "w+b"));
    }
    if (!f) {
        print_msg(MSG_POSFILE_CANNOT_CREATE, {position_file_path});
        return;
    }
    print_msg(MSG_POSFILE_CREATING);
    std::fflush(stdout);
    // Counting the records left the position at the end, and the zeros must start at the first
    // record.
    std::rewind(f.get());
    static const uint8_t zeros[CHUNK_RECORDS * HASH_RECORD_SIZE] = {};
    // Writes up to 64 records at a time: 150 go out as 64, 64 and 22.
    for (long left = n; left > 0;) {
        long chunk = left < CHUNK_RECORDS ? left : CHUNK_RECORDS;
        std::fwrite(zeros, HASH_RECORD_SIZE, static_cast<std::size_t>(chunk), f.get());
        left -= chunk;
    }
}

void open_hash_file()
{
    hash_file.reset(std::fopen(position_file_path.c_str(), "r+b"));
    hash_file_records = hash_file ? file_record_count(hash_file.get()) : 0;
    if (hash_file_records == 0) {
        hash_file.reset();  // a file too short for one record is as good as none
        if (!plain_build())
            print_msg(MSG_NO_POSFILE);
    }
}

void close_hash_file()
{
    hash_file.reset();
    hash_file_records = 0;
}

void check_hash_file()
{
    // Remembers whether the file was opened just for this listing, so that a file already in use
    // stays open afterwards.
    bool opened_here = false;
    if (!hash_file) {
        hash_file.reset(std::fopen(position_file_path.c_str(), "r+b"));
        if (!hash_file)
            return;
        hash_file_records = file_record_count(hash_file.get());
        opened_here = true;
    }
    print_msg(MSG_POSFILE_STATISTICS);
    long by_draft[36] = {};
    long used = 0;
    uint8_t rec[HASH_RECORD_SIZE];
    std::rewind(hash_file.get());
    for (long i = 0; i < hash_file_records; i++) {
        if (std::fread(rec, 1, HASH_RECORD_SIZE, hash_file.get()) != HASH_RECORD_SIZE)
            break;
        int draft = rec[35];
        // A larger value would index past by_draft, so the listing ends the program instead.
        if (draft > 35) {
            fatal_exit(FATAL_STDOUT, "ERROR\n");
        }
        if (draft > 0) {
            used++;
            by_draft[draft]++;
        }
    }
    print_msg(MSG_POSFILE_RECORDS, {used, hash_file_records});
    for (int d = 1; d < 36; d++)
        if (by_draft[d] != 0)
            std::printf(" %d:%ld", d, by_draft[d]);
    std::printf("\n");
    if (opened_here)
        close_hash_file();
}

int hash_file_probe(int side, int depth, int ply, int& alpha, int& beta, int& score, bool& exact,
                    uint16_t& move)
{
    exact = false;
    if (!hash_file_open())
        return 0;
    uint8_t image[32];
    build_board_image(image);
    int bits = castling_bits(side);
    long slot = file_slot(side);
    uint8_t rec[HASH_RECORD_SIZE];
    for (int i = 0; i < PROBE_RECORDS; i++) {
        // Steps two records at a time and wraps at the end: of 1000 records, slot 998 is followed
        // by 0 and 2. With an even record count the two sides keep to separate slots.
        long index = (slot + 2L * i) % hash_file_records;
        // An unused record ends the probe, because a store would have taken it before going
        // further. A failed read counts as a miss too.
        if (!read_record(index, rec) || rec[35] == 0)
            return 0;
        // Board, sufficient depth and the side's castling rights must all agree, since the image
        // alone does not show the rights.
        if (std::memcmp(rec, image, 32) != 0 || rec[35] < depth || (rec[34] & 0x18) != bits)
            continue;
        file_hits++;
        // A damaged record may name squares off the board: its move is then none.
        move = on_board(rec[32]) && on_board(rec[33]) ? packed_move(rec[32], rec[33]) : 0;
        score = mate_to_root(static_cast<int16_t>(get_u16be(rec + 36)), ply);
        int kind = rec[34] & 7;
        if (kind & TT_EXACT) {
            exact = true;
        } else if (kind & TT_LOWER) {
            // A lower bound lifts alpha to one below the score, so that the score itself still
            // lies inside the window: alpha 10 and score 40 give 39. The upper bound below mirrors
            // this, and beta 100 becomes 41.
            if (alpha < score)
                alpha = score - 1;
        } else if (kind & TT_UPPER) {
            if (beta > score)
                beta = score + 1;
        }
        return 1;
    }
    return 0;
}

void hash_file_store(int side, int score, int depth, int ply, int alpha, int beta, int from, int to)
{
    if (!hash_file_open())
        return;
    uint8_t rec[HASH_RECORD_SIZE];
    // Fills the first 32 bytes of the record; the six after them are set one by one below.
    build_board_image(rec);
    rec[32] = static_cast<uint8_t>(from);
    rec[33] = static_cast<uint8_t>(to);
    // The window decides what the score proves: with alpha 10 and beta 50, 5 is an upper bound, 60
    // a lower bound, and 10 and 50 themselves are exact.
    int kind = score < alpha ? TT_UPPER : score > beta ? TT_LOWER : TT_EXACT;
    rec[34] = static_cast<uint8_t>(kind | castling_bits(side));
    // The cap keeps the byte within the range that check_hash_file accepts.
    rec[35] = static_cast<uint8_t>(depth > 35 ? 35 : depth);
    put_u16be(rec + 36, static_cast<uint16_t>(static_cast<int16_t>(mate_to_node(score, ply))));

    long slot = file_slot(side);
    uint8_t old[HASH_RECORD_SIZE];
    for (int i = 0; i < PROBE_RECORDS; i++) {
        long index = (slot + 2L * i) % hash_file_records;
        if (!read_record(index, old)) {
            fatal_exit(FATAL_SYSTEM_ERROR, "hashfile");
        }
        // Passes over records of other boards and stops at the first unused one or one with the
        // same board. If all six belong to others, nothing is stored.
        if (old[35] != 0 && std::memcmp(old, rec, 32) != 0)
            continue;
        // Only a deeper result replaces the record. An unused one has depth 0, so any depth from 1
        // up fills it.
        if (old[35] < rec[35]) {
            write_record(index, rec);
            file_stores++;
        }
        return;
    }
}

// The start-up and play-loop entry points of this unit.
void open_position_file()
{
    hash_min_draft = options.min_draft;
    open_hash_file();
}
void close_position_file() { close_hash_file(); }
void create_position_file(long n) { create_hash_file(n); }
void examine_position_file() { check_hash_file(); }
// Ages the entries by moving current_age on; their contents stay available to probes.
void age_trans_tables() { trans_reset(1); }

}  // namespace quillo
