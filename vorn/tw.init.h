// The item sources of completion: every kind of item a word can complete to, walked one name at
// a time, and the cache of command names built from path, the aliases and the builtins.
#pragma once

#include <functional>
#include <string>

#include "vn.str.h"

namespace vorn {

using qstring = std::basic_string<qchar>;

// What an item needs before it counts: the executable test, directories passing it.
constexpr int SF_EXEC_CHECK = 0x01;
constexpr int SF_DIR_CHECK = 0x02;
constexpr int SF_TEXT_CHECK = 0x04;
constexpr int SF_DIR_OK = 0x10;
constexpr int SF_PATTERN = 0x20;
constexpr int SF_IGNORE_OK = 0x40;

// Called for each item with its name, the directory part its tests are made in, and the tests
// it needs (SF_EXEC_CHECK, SF_DIR_OK); returns false to end the walk.
using item_visitor = std::function<bool(const qstring &name, const qstring &dir_part, int flags)>;

// Walks the items of a kind. `directory` is the opened search directory of the file kinds,
// `pattern` the rule's variable name or word list. False when the directory cannot be read.
bool walk_items(int kind, const qstring &directory, const qstring &pattern, const item_visitor &visit);

// Drops the command-name cache (rehash, path, alias, unalias, recognize_only_executables).
void clear_command_cache();

}  // namespace vorn
