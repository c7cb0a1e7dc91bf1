// The opening classification. Two data files are only read: the index of 16-byte records sorted
// for bisection, and the PGN text whose entries the records point at. Both are opened at the
// first use and stay open. The lookup walks back through the game one half-move at a time until
// a position is found, then prints its entries paged by 32 lines.
#include "eco.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "book.h"
#include "datafile.h"
#include "startup.h"

namespace quillo {

namespace {

constexpr int PAGE_LINES = 32;
constexpr int PGN_LINE_BYTES = 256;  // 255 characters and the terminating zero

// Installed beside the language file; in the build tree, beside it in ../misc.
const char* const INDEX_NAME = "quillo.eco";
const char* const PGN_NAME = "eco.pgn";

data_file index_file;
data_file pgn_file;
long index_count;

data_file open_data_file(const char* name)
{
    if (std::FILE* f = std::fopen(library_path(name).c_str(), "rb"))
        return data_file(f);
    return data_file(std::fopen((std::string("./../misc/") + name).c_str(), "rb"));
}

[[noreturn]] void fail_with_system_error(const char* what) { fatal_exit(FATAL_SYSTEM_ERROR, what); }

// Opens `f` from `name` unless it is open; false (the system's error text for `what`) on failure.
bool open_once(data_file& f, const char* name, const char* what)
{
    if (f)
        return true;
    f = open_data_file(name);
    if (f)
        return true;
    std::fflush(stdout);
    std::perror(what);
    return false;
}

bool open_files()
{
    bool fresh_index = !index_file;
    if (!open_once(index_file, INDEX_NAME, "BINECO \n"))
        return false;
    if (fresh_index)
        index_count = eco_record_count(index_file.get());
    return open_once(pgn_file, PGN_NAME, "PGNECO \n");
}

// Reads record n; false at the end of the file.
bool read_eco_record(std::FILE* index, long n, eco_record& r)
{
    if (std::fseek(index, n * ECO_RECORD_BYTES, SEEK_SET) != 0)
        fail_with_system_error("seek error\n");
    uint8_t b[ECO_RECORD_BYTES];
    if (std::fread(b, 1, sizeof b, index) != sizeof b)
        return false;
    r = decode_eco_record(b);
    return true;
}

// The paging count: false once the user asked to stop.
struct pager {
    int lines = 0;
    bool stopped = false;
    void line_printed()
    {
        if (++lines <= PAGE_LINES)
            return;
        std::fflush(stdout);
        int c = std::getchar();
        if (c == 'q')
            stopped = true;
        lines = 0;
    }
};

// Prints the PGN entry at `offset`: its first line and the lines up to the next "[" line.
void print_entry(std::FILE* pgn, uint32_t offset, pager& page)
{
    if (std::fseek(pgn, offset, SEEK_SET) != 0)
        fail_with_system_error("Eseek PGNECO");
    char line[PGN_LINE_BYTES];
    if (!std::fgets(line, sizeof line, pgn))
        fail_with_system_error("fget ");
    for (;;) {
        std::fputs(line, stdout);
        page.line_printed();
        if (page.stopped)
            return;
        if (!std::fgets(line, sizeof line, pgn) || line[0] == '[')
            break;
    }
    std::fputs("\n", stdout);
}

// Prints the hit and the records after it that hold the same position.
void print_hits(const eco_files& files, long hit, uint32_t check_key, uint32_t key_field, pager& page)
{
    eco_record r;
    for (long n = hit; !page.stopped && read_eco_record(files.index, n, r) && r.check_key == check_key; n++)
        if (r.key_field == key_field)
            print_entry(files.pgn, r.offset, page);
}

}  // namespace

std::vector<pgn_entry> read_pgn_entries(std::FILE* f)
{
    std::vector<pgn_entry> entries;
    char line[1024];
    long at = std::ftell(f);
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '[')
            entries.push_back({static_cast<uint32_t>(at), ""});
        if (!entries.empty())
            entries.back().text += line;
        at = std::ftell(f);
    }
    return entries;
}

bool replay_pgn_entry(const pgn_entry& e, int& side)
{
    reset_board_for_book();
    data_file f(fmemopen(const_cast<char*>(e.text.data()), e.text.size(), "r"));
    if (!f)
        return false;
    std::string header;
    uint16_t move;
    side = WHITE;
    // The entry's header is the one line end; any other is a mismatch (already reported). An
    // entry longer than the game record is refused.
    int moves = 0, line_ends = 0, result = 0;
    while (line_ends <= 1 && moves < GAME_RECORD_LAST
           && (result = read_book_token(f.get(), move, side, header, moves)) != -1) {
        if (result == 1) {
            side = 1 - side;
            moves++;
        } else {
            line_ends++;
        }
    }
    return result == -1 && line_ends == 1;
}

void encode_eco_record(const eco_record& r, uint8_t* b)
{
    put_u32le(b, r.check_key);
    put_u32le(b + 4, r.key_field);
    put_u32le(b + 8, r.offset);
    put_u16le(b + 12, r.mark);
    put_u16le(b + 14, r.unused);
}

eco_record decode_eco_record(const uint8_t* b)
{
    eco_record r;
    r.check_key = get_u32le(b);
    r.key_field = get_u32le(b + 4);
    r.offset = get_u32le(b + 8);
    r.mark = get_u16le(b + 12);
    r.unused = get_u16le(b + 14);
    return r;
}

long find_eco_record(std::FILE* index, long count, uint32_t check_key, uint32_t key_field)
{
    // The first probe is read before the bounds are tested, so a one-record index is searched.
    long lo = 0, hi = count;
    do {
        long probe = (lo + hi) / 2;
        eco_record r;
        if (!read_eco_record(index, probe, r))
            return -1;
        if (r.check_key == check_key && r.key_field == key_field && r.mark == 0)
            return probe;
        if (r.check_key > check_key || (r.check_key == check_key && r.mark != 0 && r.key_field >= key_field))
            hi = probe;
        else
            lo = probe;
    } while (hi - lo > 1);
    return -1;
}

long eco_record_count(std::FILE* index)
{
    std::fseek(index, 0, SEEK_END);
    long size = std::ftell(index);
    return size > 0 ? size / ECO_RECORD_BYTES : 0;
}

void show_eco_lines(int side, int start)
{
    if (!open_files())
        return;
    print_eco_lines({index_file.get(), index_count, pgn_file.get()}, side, start);
}

void print_eco_lines(const eco_files& files, int side, int start)
{
    std::fputs("\n", stdout);
    pager page;
    bool printed = false;
    for (int n = start; n >= 1 && !printed; n--) {
        const game_entry& e = game_record[n];
        // Entry n holds the position before move n: its mover is to move there.
        int mover = (start - n) % 2 == 0 ? side : 1 - side;
        uint32_t field = side_key_field(e.index_key, mover);
        long hit = find_eco_record(files.index, files.count, e.check_key, field);
        if (hit < 0)
            continue;
        printed = true;
        std::printf("After %d plys:\n", n - 1);
        print_hits(files, hit, e.check_key, field, page);
    }
    std::fputs("\n", stdout);
}

}  // namespace quillo
