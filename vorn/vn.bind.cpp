// The bindkey builtin: lists the key maps, the multi-key sequences and the arrow keys; binds a
// key of either map, a key sequence or an arrow key to an editor command, a string fed back as
// input or a shell command line; removes bindings; installs the emacs or vi defaults; lists the
// editor commands. It raises no shell error: each problem prints its message and changes nothing.
#include <cstring>
#include <optional>
#include <vector>

#include "ed.h"
#include "sh.char.h"
#include "sh.h"
#include "sh.print.h"

namespace vorn {

namespace {

// Set number of the builtin's messages in the message catalog. The English text passed to msg
// beside each number goes to catalog_text along with it.
constexpr int CATALOG_BINDKEY_SET = 20;
constexpr int CTRL_X = 24;
// Room for four characters per key of a full input buffer, plus the two enclosing quotes or
// brackets and the terminating null.
constexpr std::size_t KEY_DISPLAY_SIZE = 4 * INPUT_BUFFER_SIZE + 3;

using key_vector = std::vector<qchar>;

const char *msg(int number, const char *text) { return catalog_text(CATALOG_BINDKEY_SET, number, text); }

// A view into v's own storage, not a copy, so it must not be used after v is changed or destroyed.
key_text as_keys(const key_vector &v) { return {v.data(), static_cast<int>(v.size())}; }

// The key text in double quotes, as the listings show it.
const char *quoted(key_text keys) {
    // One buffer serves every call, so a second call overwrites the first result. A caller that
    // needs two texts at once has to copy the first, as show_key_map_ranges does.
    static char buffer[KEY_DISPLAY_SIZE];
    return format_key_string(keys, buffer, sizeof buffer, "\"\"");
}

// Maps a command index back to a name for the listings. Where several rows share an index, the
// earliest row in the table wins.
const char *first_name_of(int index) {
    for (const editor_command_row *row = editor_command_names; row->name; ++row)
        if (row->index == index) return row->name;
    return "undefined-key";
}

void bindkey_usage() {
    static const char *const lines[] = {
        "Usage: bindkey [options] [--] [KEY [COMMAND]]\n",
        "    -a   list or bind KEY in alternative key map\n",
        "    -b   interpret KEY as a C-, M-, F- or X- key name\n",
        "    -s   interpret COMMAND as a literal string to be output\n",
        "    -c   interpret COMMAND as a builtin or external command\n",
        "    -v   bind all keys to vi bindings\n",
        "    -e   bind all keys to emacs bindings\n",
        "    -d   bind all keys to default editor's bindings\n",
        "    -l   list editor commands with descriptions\n",
        "    -r   remove KEY's binding\n",
        "    -k   interpret KEY as a symbolic arrow-key name\n",
        "    --   force a break from option processing\n",
        "    -u   (or any invalid option) this message\n",
        "\n",
        "Without KEY or COMMAND, prints all bindings\n",
        "Without COMMAND, prints the binding for KEY.\n",
    };
    // The message numbers follow the order of the array: the usage line is 12, -a is 13, and so on
    // to -u at 24, then 25 and 26 for the two closing lines. Inserting or moving a line shifts the
    // numbers of those after it.
    constexpr int FIRST_USAGE_NUMBER = 12;
    int number = FIRST_USAGE_NUMBER;
    for (const char *line : lines) {
        // The blank line between the option list and the closing lines has no message of its own.
        if (line[0] == '\n') {
            print_formatted("\n");
            continue;
        }
        print_formatted("%s", msg(number++, line));
    }
}

// Returns the command's index, or 0 when no row has the name. make_binding takes 0 as "bad name",
// so a command with index 0 could not be bound by name.
int find_editor_command(const qchar *name) {
    for (const editor_command_row *row = editor_command_names; row->name; ++row)
        if (qstr_equal_text(name, row->name)) return row->index;
    return 0;
}

// The arrow row that name (a key text) names, or -1.
int is_arrow_name(const key_vector &name) {
    for (int i = 0; i < ARROW_ROWS; ++i) {
        const char *n = arrow_keys[i].name;
        // The lengths are compared first because name has no terminating null, and so that a mere
        // prefix of an arrow name does not match.
        if (std::strlen(n) == name.size() && std::equal(name.begin(), name.end(), n)) return i;
    }
    return -1;
}

// Bytes from 0x80 up count as control keys only when the display is not limited to ASCII.
bool is_control_key(int c) {
    if (c < 0x80) return char_is(c, CC_CONTROL);
    return !ascii_only_display && char_is(c, CC_CONTROL);
}

// The mask clears bits 0x20 and 0x40, so both cases of a letter give the same key: 'A' (0x41) and
// 'a' (0x61) become 0x01. Bit 0x80 is kept. '?' would not give delete this way and is handled
// apart.
int control_of(int c) { return c == '?' ? KEY_DEL : (c & 0x9f); }

// Decodes the -b notation: a literal control character, ^x, or C-, M-, X- or F- followed by text.
// The result holds at least one key; an empty or unknown word prints a message and gives nullopt.
std::optional<key_vector> parse_key_spec(const qchar *word) {
    int c0 = word[0] & 0xff;
    if (c0 && is_control_key(c0)) return key_vector{static_cast<qchar>(c0)};
    // Each character is read only if the one before it is not the terminator, so a short word is
    // never read past its end.
    int c1 = c0 ? (word[1] & 0xff) : 0;
    int c2 = c1 ? (word[2] & 0xff) : 0;
    if (c0 == '^' && c1) return key_vector{static_cast<qchar>(control_of(c1))};
    bool named = (c0 == 'C' || c0 == 'F' || c0 == 'M' || c0 == 'X') && c1 == '-' && c2;
    if (named) {
        switch (c0) {
        case 'C': return key_vector{static_cast<qchar>(control_of(c2))};
        case 'M': return key_vector{static_cast<qchar>(c2 | META)};
        case 'X': return key_vector{CTRL_X, static_cast<qchar>(c2)};
        // An F- name becomes escape followed by the rest of the word, so F-12 gives the three keys
        // escape, '1', '2'.
        default: {
            key_vector keys{KEY_ESC};
            for (const qchar *p = word + 2; *p; ++p) keys.push_back(*p & 0xff);
            return keys;
        }
        }
    }
    print_formatted(msg(4, "Bad key spec %S\n"), word);
    return std::nullopt;
}

std::optional<key_vector> parse_key_text(const qchar *word) {
    if (!word || !*word) {
        print_formatted("%s", msg(5, "Null string specification\n"));
        return std::nullopt;
    }
    key_vector keys;
    for (const qchar *p = word; *p; ++p) {
        int c = *p & 0xff;
        if (c == '\\' || c == '^') {
            int decoded = decode_key_escape(p);
            if (decoded < 0) return std::nullopt;
            keys.push_back(static_cast<qchar>(decoded));
        } else {
            keys.push_back(static_cast<qchar>(c));
        }
    }
    return keys;
}

// Run after each change to arrow_keys: that table only records what an arrow does, and these calls
// take no arguments but work from shared state.
void rebind_arrows() {
    bind_default_arrow_sequences();
    bind_terminal_arrows();
}

// string is null for a command binding. Otherwise the row stores the text with a null appended,
// which print_arrow_binding leaves out again when it computes the length.
void set_arrow_binding(int row, int command, const key_vector *string, int kind) {
    arrow_key_row &a = arrow_keys[row];
    a.kind = kind;
    a.command = command;
    a.string.clear();
    if (string) a.string = *string;
    a.string.push_back(0);
    if (kind == XK_COMMAND) a.string.clear();
    rebind_arrows();
}

// The old command number stays in the row, but XK_NONE keeps the listing from showing it.
void clear_arrow_binding(int row) {
    arrow_keys[row].kind = XK_NONE;
    arrow_keys[row].string.clear();
    rebind_arrows();
}

void print_arrow_binding(const arrow_key_row &a) {
    print_formatted("%-15s-> ", a.name);
    if (a.kind == XK_COMMAND) {
        print_command_names(a.command, "%s\n");
        return;
    }
    static char buffer[KEY_DISPLAY_SIZE];
    key_text value{a.string.data(), a.string.empty() ? 0 : static_cast<int>(a.string.size()) - 1};
    print_formatted("%s\n", format_key_string(value, buffer, sizeof buffer, a.kind == XK_STRING ? "\"\"" : "[]"));
}

// A negative row lists all arrows. Unbound arrows are skipped, so asking for a single unbound one
// prints nothing.
void show_arrow_bindings(int row) {
    for (int i = 0; i < ARROW_ROWS; ++i)
        if ((row < 0 || row == i) && arrow_keys[i].kind != XK_NONE) print_arrow_binding(arrow_keys[i]);
}

// Groups neighbouring keys with the same command into one line. If 97 to 122 all hold one command,
// k is 97, j stops at 122, one "a" to "z" line is printed and the scan goes on at 123. An
// undefined key is reported only when it stands alone; longer undefined runs print nothing.
void show_key_map_ranges(const key_map &map, int first, int last) {
    for (int k = first; k <= last;) {
        int j = k;
        while (j + 1 <= last && map[static_cast<std::size_t>(j + 1)] == map[static_cast<std::size_t>(k)]) ++j;
        int command = map[static_cast<std::size_t>(k)];
        qchar from = static_cast<qchar>(k), to = static_cast<qchar>(j);
        char first_text[16];
        // Copied out because the quoted call for the end of the range reuses the same static
        // buffer.
        std::strcpy(first_text, quoted({&from, 1}));
        if (command == F_UNASSIGNED) {
            if (j == k) print_formatted(msg(10, "%-15s->  is undefined\n"), first_text);
        } else if (j == k) {
            print_formatted("%-15s->  %s\n", first_text, first_name_of(command));
        } else {
            // The widths 4 and 7 with " to " between them add up to the 15 columns of the
            // single-key lines, which keeps the arrows aligned.
            print_formatted("%-4s to %-7s->  %s\n", first_text, quoted({&to, 1}), first_name_of(command));
        }
        k = j + 1;
    }
}

void list_all_bindings() {
    print_formatted("%s", msg(6, "Standard key bindings\n"));
    show_key_map_ranges(main_key_map, 0, 255);
    print_formatted("%s", msg(7, "Alternative key bindings\n"));
    show_key_map_ranges(alternative_key_map, 0, 255);
    print_formatted("%s", msg(8, "Multi-character bindings\n"));
    show_key_sequences(nullptr);
    print_formatted("%s", msg(9, "Arrow key bindings\n"));
    show_arrow_bindings(-1);
}

void list_editor_commands() {
    for (const editor_command_row *row = editor_command_names; row->name; ++row)
        print_formatted("%s\n          %s\n", row->name, row->description);
}

void show_key_binding(const key_map &map, key_text keys) {
    int command = map[keys.keys[0] & 0xff];
    print_command_names(command, (std::string(quoted(keys)) + "\t->\t%s\n").c_str());
}

struct bindkey_options {
    bool alternative = false, key_name = false, arrow = false, remove = false;
    int kind = XK_COMMAND;
};

// Removes the binding of keys (or of the arrow row).
void remove_binding(key_map &map, const key_vector &keys, int arrow) {
    if (arrow >= 0) {
        clear_arrow_binding(arrow);
        return;
    }
    if (keys.size() == 1) {
        // This test has to come before the entry is overwritten, since F_XKEY is what tells that
        // the key leads to stored sequences.
        if (map[keys[0] & 0xff] == F_XKEY) delete_key_sequence(as_keys(keys));
        map[keys[0] & 0xff] = F_UNASSIGNED;
        return;
    }
    // Only the sequence goes. The first key's map entry is left alone, because other sequences can
    // begin with the same key.
    delete_key_sequence(as_keys(keys));
}

// Binds keys (or the arrow row) to the command word.
void make_binding(key_map &map, const key_vector &keys, int arrow, const qchar *command_word, int kind) {
    if (kind == XK_COMMAND) {
        int command = find_editor_command(command_word);
        if (!command) {
            print_formatted(msg(3, "Bad command name: %S\n"), command_word);
            return;
        }
        if (arrow >= 0) {
            set_arrow_binding(arrow, command, nullptr, XK_COMMAND);
        } else if (keys.size() == 1) {
            // Done while the map still holds the key's old entry, which the next line replaces
            // with the command.
            delete_lead_in_sequence(map, as_keys(keys));
            map[keys[0] & 0xff] = static_cast<std::uint8_t>(command);
        } else {
            // Sequences are stored outside the key maps. F_XKEY in the first key's entry marks
            // that the key has to be looked up there; with -a that mark goes into the alternative
            // map.
            add_key_sequence(as_keys(keys), command_binding_value(command), XK_COMMAND);
            map[keys[0] & 0xff] = F_XKEY;
        }
        return;
    }
    std::optional<key_vector> text = parse_key_text(command_word);
    if (!text) return;
    if (arrow >= 0) {
        set_arrow_binding(arrow, 0, &*text, kind);
        return;
    }
    // The null is added for the stored text but left out of the length passed on. Even a single
    // key bound to a string goes through the sequence store, because a map entry has room only for
    // a command number.
    text->push_back(0);
    add_key_sequence(as_keys(keys), string_binding_value(text->data(), static_cast<int>(text->size()) - 1), kind);
    map[keys[0] & 0xff] = F_XKEY;
}

}  // namespace

// Options are read first, one letter per word, and -d, -e, -v and -l act at once and ignore the
// rest. What follows decides the action: no word lists everything, a key alone shows its binding,
// a key with a command binds it, and -r removes the key's binding before any command word is
// considered.
void bi_bindkey(qchar **words, cmd_node *) {
    ensure_key_bindings();
    bindkey_options opt;
    qchar **w = words + 1;
    for (; *w && (**w & 0xff) == '-'; ++w) {
        switch ((*w)[1] & 0xff) {
        case 'a': opt.alternative = true; break;
        case 'b': opt.key_name = true; break;
        case 'c': opt.kind = XK_EXEC; break;
        case 's': opt.kind = XK_STRING; break;
        case 'k': opt.arrow = true; break;
        case 'r': opt.remove = true; break;
        case 'd':
        case 'e': bind_emacs_keys(); return;
        case 'v': bind_vi_keys(); return;
        case 'l': list_editor_commands(); return;
        case '-': break;
        default: bindkey_usage(); return;
        }
        // The break in the switch leaves only the switch, so "--" is tested again here to step
        // over it and end the option loop. A key that begins with "-" can then follow.
        if (((*w)[1] & 0xff) == '-') {
            ++w;
            break;
        }
    }
    if (!*w) {
        list_all_bindings();
        return;
    }
    // A reference, so that the binding and removal helpers change the chosen map itself.
    key_map &map = opt.alternative ? alternative_key_map : main_key_map;
    int arrow = -1;
    std::optional<key_vector> keys;
    if (opt.arrow) {
        key_vector name;
        for (const qchar *p = *w; *p; ++p) name.push_back(*p & 0xff);
        arrow = is_arrow_name(name);
        if (arrow < 0) {
            print_formatted(msg(1, "Invalid key name `%S'\n"), *w);
            keys = parse_key_text(*w);
        } else {
            keys = name;
        }
    } else if (opt.key_name) {
        keys = parse_key_spec(*w);
    } else {
        keys = parse_key_text(*w);
    }
    if (!keys) return;
    if (opt.remove) {
        remove_binding(map, *keys, arrow);
        return;
    }
    if (w[1]) {
        if (w[2]) {
            bindkey_usage();
            return;
        }
        if (opt.kind != XK_COMMAND && arrow < 0 && opt.arrow) {
            print_formatted(msg(2, "Bad key name: %S\n"), *w);
            return;
        }
        make_binding(map, *keys, arrow, w[1], opt.kind);
        return;
    }
    if (arrow >= 0)
        show_arrow_bindings(arrow);
    else if (keys->size() > 1) {
        // Passed by address because a null pointer asks show_key_sequences for the whole list, as
        // in list_all_bindings.
        key_text k = as_keys(*keys);
        show_key_sequences(&k);
    } else
        show_key_binding(map, as_keys(*keys));
}

}  // namespace vorn
