// Run-help. The command name at the start of the typed command is handed to the user's alias
// helpcommand, or looked up as a help file along HPATH and shown. The current directory is
// searched after every other directory, so that a file planted there cannot stand in for the
// system's help, and the file's bytes pass through the output rules, so that control sequences
// in it cannot reprogram the terminal.
#include "tw.help.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sh.err.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

namespace {

constexpr std::size_t HELP_NAME_ROOM = 513;
constexpr std::size_t HELP_PATH_ROOM = 1024;
constexpr std::size_t HELP_BLOCK = 512;
const char *const DEFAULT_HELP_PATH =
    ":/usr/man/cat1:/usr/man/cat8:/usr/man/cat6:/usr/local/man/cat1:/usr/local/man/cat8:/usr/local/man/cat6";

// The directories to search in order, the current directory (an empty element) last.
std::vector<std::string> help_directories() {
    const qchar *hpath = env_value(STR_HPATH);
    std::string list = hpath ? narrow_qstr(hpath) : DEFAULT_HELP_PATH;
    std::vector<std::string> dirs;
    bool current = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = list.find(':', start);
        std::string element = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (element.empty() || element == ".")
            current = true;
        else
            dirs.push_back(element);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (current) dirs.push_back(".");
    return dirs;
}

int open_help_file(const std::string &name) {
    static const char *const endings[] = {".help", ".1", ".8", ".6", ""};
    for (const std::string &dir : help_directories())
        for (const char *ending : endings) {
            std::string path = dir + "/" + name + ending;
            if (path.size() > HELP_PATH_ROOM) continue;
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) return fd;
        }
    return -1;
}

// Copies the file through the output rules until its end or an interrupt.
void show_help_file(int fd) {
    unsigned char block[HELP_BLOCK];
    sigset_t old = block_signal(SIGINT);
    unblock_sigint();
    for (;;) {
        if (pending_sigint) break;
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit_char(block[i]);
    }
    flush_output();
    close(fd);
    restore_mask(old);
}

}  // namespace

void show_command_help(const qchar *text) {
    while (*text == ' ' || *text == '\t') ++text;
    std::basic_string<qchar> name;
    for (const qchar *p = text; *p && *p != ' ' && *p != '\t' && name.size() < HELP_NAME_ROOM; ++p)
        name.push_back(*p & CHAR_MASK);
    if (name.empty()) return;
    if (var_lookup(STR_helpcommand, alias_tree)) {
        try {
            run_alias_hook(STR_helpcommand, name.c_str());
        } catch (const shell_jump &) {
            had_error = 0;
        }
        return;
    }
    int fd = open_help_file(narrow_qstr(name.c_str()));
    if (fd < 0) {
        print_formatted(catalog_text(28, 1, "No help file for %S\n"), name.c_str());
        flush_output();
        return;
    }
    show_help_file(fd);
}

}  // namespace vorn
