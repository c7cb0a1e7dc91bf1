// Helpers shared by the units that keep binary data files (the opening book and the
// classification index): an owning FILE handle and little-endian field access, so that a record
// reads and writes the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace quillo {

struct data_file_closer {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using data_file = std::unique_ptr<std::FILE, data_file_closer>;

inline uint16_t get_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get_u32le(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}
inline void put_u16le(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The side-keyed field that the book and the index store beside the check key: a key (the book's
// high half of the index key, the index's whole index key) with bit 0 replaced by the side to move.
inline uint32_t side_key_field(uint32_t key, int side) { return (key & ~1u) | static_cast<uint32_t>(side & 1); }

}  // namespace quillo
