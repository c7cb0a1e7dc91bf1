// The qchar string constants of const.list, built at compile time from 8-bit literals so that
// they live in initialised data and cost nothing at start-up.
#include "const.h"

#include <array>
#include <cstddef>

namespace kelm {
namespace {

template <std::size_t N>
constexpr std::array<qchar, N> make_qstr(const char (&text)[N]) {
    std::array<qchar, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

// Marks one position of a constant as quoted.
template <std::size_t N>
constexpr std::array<qchar, N> quote_at(std::array<qchar, N> s, std::size_t at) {
    s[at] |= CHAR_QUOTED;
    return s;
}

#define KELM_QSTR(name, text) constexpr auto Q_##name = make_qstr(text);
#include "const.list"
#undef KELM_QSTR

constexpr auto Q_default_prompt2 = quote_at(make_qstr("? "), 0);
constexpr auto Q_quoted_space = quote_at(make_qstr(" "), 0);
constexpr std::array<qchar, 2> Q_quoted_nul = {CHAR_QUOTED, 0};

}  // namespace

#define KELM_QSTR(name, text) const qchar *const STR_##name = Q_##name.data();
#include "const.list"
#undef KELM_QSTR

const qchar *const STR_default_prompt2 = Q_default_prompt2.data();
const qchar *const STR_quoted_space = Q_quoted_space.data();
const qchar *const STR_quoted_nul = Q_quoted_nul.data();

}  // namespace kelm
