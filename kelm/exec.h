// Command search: the hashed search over `path`, starting a program (with the interpreter
// fall-back for scripts the system cannot run), and the builtins exec, rehash, unhash, hashstat.
#pragma once
#include <cstdint>
#include "str.h"

namespace kelm {

struct cmd_node;
struct word_node;

extern int hashing_on;

// Start-up: the page that holds the hash and its counters, shared with every later child.
void init_command_hash();
std::uint32_t command_hash(const qchar *name);
// Replaces the process with the command; never returns (raises on failure).
[[noreturn]] void exec_command(cmd_node *node);
// `rehash` without arguments (start-up and `path` changes).
void rehash_default();

void bi_exec(qchar **words, cmd_node *node);
void bi_rehash(qchar **words, cmd_node *node);
void bi_unhash(qchar **words, cmd_node *node);
void bi_hashstat(qchar **words, cmd_node *node);

} // namespace kelm
