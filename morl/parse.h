// The rules-file grammar: an LALR(1) parser whose actions build the NFA of every rule.
#pragma once

namespace morl {

// Grammar (parse.cpp)
int parse_rules();               // 0 accepted, 1 recovery failed, 2 stack overflow

}  // namespace morl
