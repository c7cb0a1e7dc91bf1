// Command search: the hashed search over `path`, starting a program (with the
// interpreter fall-back for scripts the system cannot run), and the builtins
// exec, rehash, unhash, hashstat and where.
#pragma once
#include <cstdint>
#include "str.h"

namespace kelm {

struct cmd_node;
struct word_node;

extern int hashing_on;

std::uint32_t command_hash(const qchar *name);
// Replaces the process with the command; never returns (raises on failure).
[[noreturn]] void exec_command(cmd_node *node);
// 1 + index of the first path directory holding an executable name, 0 if none.
int find_in_path(const qchar *name);
int is_executable(const qchar *dir, const qchar *name, int want_directory);
// `rehash` without arguments (start-up and `path` changes).
void rehash_default();
// which-command query; with result (1024 qchars) fills it and returns 1 for a builtin.
int describe_command(word_node *head, qchar *result);

void bi_exec(qchar **words, cmd_node *node);
void bi_rehash(qchar **words, cmd_node *node);
void bi_unhash(qchar **words, cmd_node *node);
void bi_hashstat(qchar **words, cmd_node *node);
void bi_where(qchar **words, cmd_node *node);

} // namespace kelm
