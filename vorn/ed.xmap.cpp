// Multi-key sequences: one tree shared by both key maps, reached from any key bound to
// sequence-lead-in. A sequence is bound to an editor command, to a string fed back as input or
// to a shell command line. This unit keeps the tree (add, delete, lookup, listing), renders keys
// in their printable form and decodes the key escapes that users type to bindkey.
#include <cstring>

#include "ed.h"
#include "sh.char.h"
#include "sh.h"
#include "sh.print.h"

namespace vorn {

namespace {

constexpr int CATALOG_XKEY_SET = 9;
// Where the listing's key text stops: the text and its quotes must fit the print buffer.
constexpr std::size_t KEY_TEXT_LIMIT = 95;
constexpr std::size_t KEY_TEXT_BUFFER = KEY_TEXT_LIMIT + 8;
constexpr int MAX_OCTAL_DIGITS = 3;

using node_list = std::vector<key_seq_node>;
// Each node stands for one key, and the path from the top level to a node spells the sequence.
// Keys are unique within a level because insertion searches the level first. Only a node without
// children acts as a binding: listing and lookup ignore the value of a node that has children.
node_list key_seq_tree;

// The pointer goes into the vector's own storage, so adding or erasing a node on that level
// invalidates it.
key_seq_node *find_sibling(node_list &level, qchar key) {
    for (key_seq_node &node : level)
        if (node.key == key) return &node;
    return nullptr;
}

// Appends the printable form of one key; returns the characters written (at most 4).
int render_key(qchar key, char *out) {
    // Bits above the low byte are dropped, so a key differing only in those bits prints the same.
    int c = key & 0xff;
    if (c == KEY_DEL || (c < 0x20)) {
        out[0] = '^';
        // Setting bit 0x40 gives the matching caret letter: escape, 0x1b, becomes 0x5b and prints
        // as ^[, and 0 prints as ^@.
        out[1] = c == KEY_DEL ? '?' : static_cast<char>(c | 0x40);
        return 2;
    }
    // Both characters introduce escapes in decode_key_escape, so a literal one needs a backslash
    // to be read back as itself.
    if (c == '^' || c == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    bool unprintable = (c >= 0x80 && c < 0xa0) || (c != ' ' && char_is(c, CC_SPACE | CC_NEWLINE)) ||
                       (c >= 0x80 && ascii_only_display);
    if (unprintable) {
        // Three fixed octal digits, two bits and then three and three: 0x9b gives 2, 3, 3 and
        // prints as \233.
        out[0] = '\\';
        out[1] = static_cast<char>('0' + ((c >> 6) & 7));
        out[2] = static_cast<char>('0' + ((c >> 3) & 7));
        out[3] = static_cast<char>('0' + (c & 7));
        return 4;
    }
    out[0] = static_cast<char>(c);
    return 1;
}

// The key text of a listing: a double quote and the rendered keys, without the closing quote.
struct key_text_buffer {
    char text[KEY_TEXT_BUFFER];
    std::size_t length = 1;
    key_text_buffer() { text[0] = '"'; text[1] = 0; }
    // False when the key does not fit before the limit.
    bool append(qchar key) {
        char rendered[4];
        int n = render_key(key, rendered);
        // Checked before copying, so a refused key leaves the text unchanged. The length stays at
        // most 94, leaving room for the zero here and for the closing quote added by the listing.
        if (length + static_cast<std::size_t>(n) >= KEY_TEXT_LIMIT) return false;
        std::memcpy(text + length, rendered, static_cast<std::size_t>(n));
        length += static_cast<std::size_t>(n);
        text[length] = 0;
        return true;
    }
};

void print_binding(const char *quoted_keys, const key_seq_node &node) {
    print_formatted("%-15s-> ", quoted_keys);
    if (node.kind == XK_COMMAND) {
        print_command_names(node.value.command, "%s\n");
        return;
    }
    // Room for INPUT_BUFFER_SIZE keys at four characters each, two delimiters and the terminator;
    // a longer value is cut by format_key_string.
    static char rendered[4 * INPUT_BUFFER_SIZE + 3];
    key_text value{node.text.data(), node.length};
    // The delimiters tell the kinds apart in the listing: double quotes for a string fed back as
    // input, brackets for a shell command line.
    format_key_string(value, rendered, sizeof rendered, node.kind == XK_STRING ? "\"\"" : "[]");
    print_formatted("%s\n", rendered);
}

// Lists node and everything below it; buffer holds the key text up to node's parent.
void list_below(const key_seq_node &node, key_text_buffer buffer) {
    if (!buffer.append(node.key)) {
        print_formatted("%s", catalog_text(CATALOG_XKEY_SET, 5,
                                           "Some extended keys too long for internal print buffer"));
        // Skips the stored opening quote because the format supplies its own. What prints is the
        // prefix that still fitted, and nothing below this node is listed.
        print_formatted(" \"%s...\"\n", buffer.text + 1);
        return;
    }
    if (node.children.empty()) {
        char quoted[KEY_TEXT_BUFFER + 1];
        format_to_buffer(quoted, sizeof quoted, "%s\"", buffer.text);
        print_binding(quoted, node);
        return;
    }
    // The buffer is passed by value, so each child extends its own copy and siblings start from
    // the same prefix.
    for (const key_seq_node &child : node.children) list_below(child, buffer);
}

// Deletes keys below level; true when a node was removed.
bool delete_in(node_list &level, key_text keys) {
    for (auto it = level.begin(); it != level.end(); ++it) {
        if (it->key != keys.keys[0]) continue;
        // At the last key the node goes with everything below it: deleting "a" also removes "ab"
        // and "ac".
        if (keys.count == 1) {
            level.erase(it);
            return true;
        }
        bool removed = delete_in(it->children, {keys.keys + 1, keys.count - 1});
        // Prunes a prefix left with no continuation, on each level as the recursion unwinds.
        // Otherwise the emptied prefix would count as a complete sequence in lookup. The iterator
        // is not used after the erase.
        if (removed && it->children.empty()) level.erase(it);
        return removed;
    }
    return false;
}

}  // namespace

binding_value command_binding_value(int index) {
    static binding_value value;
    value = {index, nullptr};
    return value;
}

binding_value string_binding_value(const qchar *string, int length) {
    static binding_value value;
    (void)length;
    value = {0, string};
    return value;
}

// Adding a sequence displaces those that conflict with it. Binding "a" discards an existing "ab",
// while binding "ab" turns an existing "a" into a mere prefix whose old value is no longer
// reached.
void add_key_sequence(key_text keys, const binding_value &value, int kind) {
    if (keys.count <= 0) {
        print_formatted("%s", catalog_text(CATALOG_XKEY_SET, 1, "AddXkey: Null extended-key not allowed.\n"));
        return;
    }
    // A sequence's last key cannot itself be a lead-in; longer sequences are expressed by child
    // nodes instead.
    if (kind == XK_COMMAND && value.command == F_XKEY) {
        print_formatted("%s", catalog_text(CATALOG_XKEY_SET, 2, "AddXkey: sequence-lead-in command not allowed\n"));
        return;
    }
    // The string may live in a node this insertion replaces.
    std::vector<qchar> text;
    if (kind != XK_COMMAND && value.string) text.assign(value.string, value.string + qstr_len(value.string));
    node_list *level = &key_seq_tree;
    for (int i = 0; i < keys.count; ++i) {
        key_seq_node *node = find_sibling(*level, keys.keys[i]);
        if (!node) {
            level->push_back({});
            node = &level->back();
            node->key = keys.keys[i];
        }
        if (i + 1 < keys.count) {
            level = &node->children;
            continue;
        }
        // Dropping the children makes this node a leaf, which lookup requires before it uses the
        // value.
        node->children.clear();
        node->kind = kind;
        node->value = {kind == XK_COMMAND ? value.command : 0, nullptr};
        // Taken before the move and before the terminator is appended, so the length counts the
        // keys without the final zero.
        node->length = static_cast<int>(text.size());
        node->text = std::move(text);
        node->text.push_back(0);
    }
}

int delete_key_sequence(key_text keys) {
    if (keys.count <= 0) {
        print_formatted("%s", catalog_text(CATALOG_XKEY_SET, 3, "DeleteXkey: Null extended-key not allowed.\n"));
        return -1;
    }
    // The result is ignored: a sequence that was not bound also yields 0, and only an empty one
    // yields -1.
    delete_in(key_seq_tree, keys);
    return 0;
}

void delete_lead_in_sequence(const key_map &map, key_text keys) {
    if (keys.count <= 0) return;
    // Maps are told apart by address, so the caller must pass one of the two map objects
    // themselves, not a copy.
    const key_map &other = &map == &main_key_map ? alternative_key_map : main_key_map;
    std::size_t first = keys.keys[0] & 0xff;
    // The tree is shared, so the sequence stays while the other map still reaches it through the
    // same first key.
    if (map[first] == F_XKEY && other[first] != F_XKEY) delete_key_sequence(keys);
}

// On entry key holds the lead-in key already read; further keys are read here, one per level,
// until a leaf or a mismatch. A string result points into the tree and lasts only until that node
// is changed or removed.
int lookup_key_sequence(qchar &key, binding_value &result) {
    node_list *level = &key_seq_tree;
    for (;;) {
        key_seq_node *node = find_sibling(*level, key);
        if (!node || (node->children.empty() && node->kind == XK_NONE)) {
            // An unbound sequence comes back as a string binding with a null string; key keeps the
            // character that failed to match.
            result = {0, nullptr};
            return XK_STRING;
        }
        if (node->children.empty()) {
            result = {node->value.command, node->kind == XK_COMMAND ? nullptr : node->text.data()};
            // For text bindings the key is consumed and zeroed; for an editor command it stays the
            // last key of the sequence.
            if (node->kind != XK_COMMAND) key = 0;
            return node->kind;
        }
        qchar next;
        // More input is awaited only when the node has children, so a complete sequence acts at
        // once. A failed read is turned into the end-of-file command.
        if (read_key_char(next) != 1) {
            result = {F_SEND_EOF, nullptr};
            return XK_COMMAND;
        }
        key = next;
        level = &node->children;
    }
}

void show_key_sequences(const key_text *keys) {
    if (!keys) {
        for (const key_seq_node &node : key_seq_tree) list_below(node, {});
        return;
    }
    node_list *level = &key_seq_tree;
    key_text_buffer prefix;
    for (int i = 0; i < keys->count; ++i) {
        key_seq_node *node = find_sibling(*level, keys->keys[i]);
        bool last = i + 1 == keys->count;
        // A leaf reached before the last key means the requested sequence is longer than the bound
        // one, so it is reported as unbound.
        if (!node || (node->children.empty() && !last)) break;
        if (last) {
            // The last key may name a prefix, in which case every sequence below it is listed.
            list_below(*node, prefix);
            return;
        }
        prefix.append(node->key);
        level = &node->children;
    }
    print_formatted(catalog_text(CATALOG_XKEY_SET, 4, "Unbound extended key \"%S\"\n"),
                    widen_str(key_text_display(*keys)));
}

void reset_key_sequences() {
    key_seq_tree.clear();
    bind_default_arrow_sequences();
}

// On success position is left on the last character used, so the caller steps once to go on. With
// nothing after the lead it returns -1 and does not move.
int decode_key_escape(const qchar *&position) {
    int lead = *position & 0xff;
    const qchar *p = position + 1;
    if (!*p) {
        print_formatted(catalog_text(CATALOG_XKEY_SET, 8, "Something must follow: %c\n"), lead);
        return -1;
    }
    int c = *p & 0xff;
    if (lead == '\\') {
        // The two tables run in parallel: the index of the letter picks its value, so "e" at index
        // 2 gives 27.
        static const char letters[] = "abefnrtv";
        static const int values[] = {7, 8, 27, 12, 10, 13, 9, 11};
        if (const char *hit = c ? std::strchr(letters, c) : nullptr) {
            position = p;
            return values[hit - letters];
        }
        if (c >= '0' && c <= '7') {
            int value = 0;
            int digits = 0;
            while (digits < MAX_OCTAL_DIGITS && (*p & 0xff) >= '0' && (*p & 0xff) <= '7') {
                value = value * 8 + ((*p & 0xff) - '0');
                ++p;
                ++digits;
            }
            // The loop stops one past the last digit, so step back. For \101 the value runs 1, 8,
            // 65; \400 reaches 256 and is refused with a message and a 0 result.
            position = p - 1;
            if (value > 255) {
                print_formatted("%s", catalog_text(CATALOG_XKEY_SET, 9, "Octal constant does not fit in a char.\n"));
                return 0;
            }
            return value;
        }
        position = p;
        return c;
    }
    if (c == '?') {
        position = p;
        return KEY_DEL;
    }
    bool letter = c < 0x80 ? char_is(c, CC_LETTER) : (!ascii_only_display && char_is(c, CC_LETTER));
    if (letter || std::strchr("@^_?\\|[{]}", c)) {
        position = p;
        // Clears bits 0x60, so upper and lower case give the same control key: "A" (0x41) and "a"
        // (0x61) both become 1, and "[" becomes 27.
        return c & 0x9f;
    }
    // No control form exists for this character, so the lead stands for itself and position stays
    // put, leaving the next character to be read separately.
    return lead;
}

char *format_key_string(key_text value, char *buffer, std::size_t size, const char *delimiters) {
    std::size_t at = 0;
    auto put = [&](char ch) {
        // Keeps one place free for the terminator; characters beyond that are dropped.
        if (at + 1 < size) buffer[at++] = ch;
    };
    if (delimiters && delimiters[0]) put(delimiters[0]);
    for (int i = 0; i < value.count; ++i) {
        char rendered[4];
        int n = render_key(value.keys[i], rendered);
        // A rendering that does not fit whole is dropped, closing delimiter kept in reach.
        if (at + static_cast<std::size_t>(n) + 2 > size) break;
        for (int j = 0; j < n; ++j) put(rendered[j]);
    }
    if (delimiters && delimiters[0] && delimiters[1]) put(delimiters[1]);
    // A size of zero writes nothing at all, not even the terminator.
    if (size) buffer[at < size ? at : size - 1] = 0;
    return buffer;
}

const char *key_text_display(key_text keys) {
    // Shared by all calls: the text must be used or copied before the next call overwrites it.
    static char buffer[4 * INPUT_BUFFER_SIZE + 3];
    return format_key_string(keys, buffer, sizeof buffer, nullptr);
}

}  // namespace vorn
