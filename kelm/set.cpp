// Shell variables. One AVL tree type keyed by name holds the shell variables
// and the aliases; this unit keeps those trees, the setters and lookups the
// rest of the shell uses, the builtins set, unset, shift, @, setenv and
// unsetenv, and the internal state that follows the special variables
// (history characters, wordchars, filec, PATH and the environment).
#include "set.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "char.h"
#include "dol.h"
#include "err.h"
#include "dir.h"
#include "exp.h"
#include "glob.h"
#include "exec.h"
#include "func.h"
#include "kelm.h"
#include "print.h"
#include "const.h"

namespace kelm {

namespace {
// Each tree hangs from the left link of a dummy head node whose own parent is null. The root
// therefore has a real parent, so rotations and removals need no special case for it, and the
// rebalancing loops end when they reach a node without a parent.
var_node var_head;
var_node alias_head;

const qchar default_word_chars[] = {'*', '?', '_', '-', '.', '[', ']', '~', '=', 0};
}  // namespace

var_node *const var_tree = &var_head;
var_node *const alias_tree = &alias_head;

// Set when the filec variable is assigned, whatever its value, and cleared by unset once the
// variable is gone.
int filec_flag = 0;
// Points either at the constant default list or at owned_word_chars, so it stays usable when the
// variable is removed.
const qchar *word_chars = default_word_chars;

namespace {

// The private copy behind word_chars, or null while the default list is in use. It is kept apart
// so that the constant list is not handed to free.
qchar *owned_word_chars = nullptr;

constexpr int MAX_NAME = 30;

// Names compare as signed 16-bit characters; the first characters are tried
// before the full comparison.
int compare_names(const qchar *a, const qchar *b) {
    if (a[0] != b[0])
        return static_cast<std::int16_t>(a[0]) - static_cast<std::int16_t>(b[0]);
    return qstr_compare(a, b);
}

// Links `child` into the place `old` held below `parent`.
void replace_child(var_node *parent, var_node *old, var_node *child) {
    if (parent->left == old)
        parent->left = child;
    else
        parent->right = child;
    if (child)
        child->parent = parent;
}

// Rotates so that c (a child of p) becomes the subtree root.
void rotate_up(var_node *p, var_node *c) {
    var_node *top = p->parent;
    if (p->left == c) {
        p->left = c->right;
        if (c->right)
            c->right->parent = p;
        c->right = p;
    } else {
        p->right = c->left;
        if (c->left)
            c->left->parent = p;
        c->left = p;
    }
    replace_child(top, p, c);
    p->parent = c;
}

// Restores balance at p, which is too tall on `side` (-1 left, +1 right).
// Returns the new subtree root and whether the subtree's height dropped
// compared with before the step that made it tall.
var_node *rotate_at(var_node *p, int side, bool &height_dropped) {
    var_node *c = side < 0 ? p->left : p->right;
    if (c->balance == side) {
        rotate_up(p, c);
        p->balance = 0;
        c->balance = 0;
        height_dropped = true;
        return c;
    }
    // The child is even, which arises only after a removal. One rotation restores balance but the
    // subtree keeps its height, so the caller can stop climbing.
    if (c->balance == 0) {
        rotate_up(p, c);
        p->balance = side;
        c->balance = -side;
        height_dropped = false;
        return c;
    }
    // The child leans the other way, so its inner child g is lifted twice and becomes the root,
    // with c and p below it.
    var_node *g = side < 0 ? c->right : c->left;
    rotate_up(c, g);
    rotate_up(p, g);
    if (side < 0) {
        // g's two subtrees are shared out between c and p, and whichever receives the shorter one
        // leans away from it. With side -1 and g at +1, c gets g's shorter left subtree and ends
        // at -1, while p ends at 0.
        c->balance = g->balance == 1 ? -1 : 0;
        p->balance = g->balance == -1 ? 1 : 0;
    } else {
        p->balance = g->balance == 1 ? -1 : 0;
        c->balance = g->balance == -1 ? 1 : 0;
    }
    g->balance = 0;
    height_dropped = true;
    return g;
}

// Needs a node that has a parent. The root of a tree answers -1, because it is the head's left
// child.
int side_of(var_node *n) { return n->parent->left == n ? -1 : 1; }

// After an insertion below p on `side`.
void rebalance_after_insert(var_node *p, int side) {
    // An even node starts to lean and its subtree grows, so the climb goes on. A node leaning the
    // other way becomes even and absorbs the growth. A node already leaning to this side is
    // rotated, which gives back the height from before the insertion, so one rotation is enough.
    while (p->parent) {
        if (p->balance == 0) {
            p->balance = side;
            if (!p->parent->parent)
                return;
            side = side_of(p);
            p = p->parent;
            continue;
        }
        if (p->balance == -side) {
            p->balance = 0;
            return;
        }
        bool dropped;
        rotate_at(p, side, dropped);
        return;
    }
}

// After a removal below p on `side` (that side lost one level).
void rebalance_after_remove(var_node *p, int side) {
    while (p->parent) {
        int grown = -side;
        var_node *top;
        // An even node now leans to the other side but is as tall as before, so nothing above it
        // changes.
        if (p->balance == 0) {
            p->balance = grown;
            return;
        }
        // The taller side shrank, so the node is even but one level shorter, and its parent has to
        // be looked at too.
        if (p->balance == side) {
            p->balance = 0;
            top = p;
        } else {
            bool dropped;
            // The side that did not shrink is now two levels taller. Unlike insertion, this can
            // need a rotation at several levels, as the climb continues whenever the rotated
            // subtree became shorter.
            top = rotate_at(p, grown, dropped);
            if (!dropped)
                return;
        }
        if (!top->parent->parent)
            return;
        side = side_of(top);
        p = top->parent;
    }
}

// Works on the words in place, and accepts a null vector.
void clear_vec_marks(qchar **vec) {
    if (!vec)
        return;
    for (qchar **w = vec; *w; ++w)
        strip_marks(*w);
}

// Letters and digits as the C library classifies them in the current locale; quoted ones are not.
bool is_name_start(qchar c) { return c == '_' || (c < 0x100 && std::isalpha(c)); }

bool is_name_char(qchar c) { return c == '_' || (c < 0x100 && std::isalnum(c)); }

// Takes over the word itself rather than a copy. The second slot is for the terminating null.
qchar **one_word_vec(qchar *word) {
    qchar **vec = vec_new(2);
    vec[0] = word;
    return vec;
}

// Visits the nodes in name order, recursing to the left and looping to the right. The right link
// is read before the callback runs, so the node is not touched again afterwards.
void walk(var_node *n, void (*fn)(var_node *, void *), void *data) {
    while (n) {
        walk(n->left, fn, data);
        var_node *right = n->right;
        fn(n, data);
        n = right;
    }
}

// Returns the subtree's height, recomputed from the links, and compares it with the stored
// balance. ok is only ever turned to false, so one fault anywhere shows in the final result.
int check_subtree(var_node *n, var_node *parent, bool &ok) {
    if (!n)
        return 0;
    if (n->parent != parent)
        ok = false;
    if (n->left && compare_names(n->left->name, n->name) >= 0)
        ok = false;
    if (n->right && compare_names(n->right->name, n->name) <= 0)
        ok = false;
    int hl = check_subtree(n->left, n, ok);
    int hr = check_subtree(n->right, n, ok);
    if (hr - hl != n->balance || n->balance < -1 || n->balance > 1)
        ok = false;
    return 1 + (hl > hr ? hl : hr);
}

// In-order neighbours must be strictly increasing over the whole tree.
void check_order(var_node *n, const qchar *&last, bool &ok) {
    if (!n)
        return;
    check_order(n->left, last, ok);
    if (last && compare_names(last, n->name) >= 0)
        ok = false;
    last = n->name;
    check_order(n->right, last, ok);
}

// Reads the "name" or "name[n]" that begins an assignment word of set and @
// into name (at most MAX_NAME characters) and the subscript; returns what
// follows it. Raises the name and subscript errors with the command's name.
const qchar *read_assign_target(const qchar *p, qchar (&name)[MAX_NAME + 1], bool &subscripted,
                                int &index) {
    if (!is_name_start(p[0]))
        raise_error(e_variable_name_letter | RAISE_WITH_NAME);
    // The length is checked before the copy, so a name of 30 characters fits name with its
    // terminator and one of 31 raises an error.
    std::size_t len = 1;
    while (is_name_char(p[len]))
        ++len;
    if (len > MAX_NAME)
        raise_error(e_variable_name_too_long | RAISE_WITH_NAME);
    qstr_ncopy(name, p, len);
    name[len] = 0;
    const qchar *q = p + len;
    subscripted = false;
    index = 0;
    if (*q == '[') {
        subscripted = true;
        // Digits past what an int holds keep the largest value: it is out of
        // range for any list, which is the error the user should see.
        for (++q; unquoted_is(*q, CC_DIGIT); ++q)
            index = index > (INT_MAX - 9) / 10 ? INT_MAX : index * 10 + (*q - '0');
        if (*q != ']')
            raise_error(e_subscript_error | RAISE_WITH_NAME);
        ++q;
    }
    return q;
}

}  // namespace

// The returned node belongs to the tree and is good only until the next removal, which may free a
// different node from the one it was asked to remove.
var_node *var_lookup(const qchar *name, var_node *head) {
    if (!name || !head)
        return nullptr;
    var_node *n = head->left;
    while (n) {
        int d = compare_names(name, n->name);
        if (d == 0)
            return n;
        n = d < 0 ? n->left : n->right;
    }
    return nullptr;
}

namespace {

// Counts the nodes added to and removed from any tree: a remembered lookup made at another
// count may name a node that has gone or miss one that has come.
unsigned long tree_changes = 0;

constexpr int FIXED_NAME_MEMOS = 4;
// One remembered lookup. Names are matched by address and not by text, so the caller must pass a
// string with a fixed address and unchanging text. A failed lookup is remembered as well, with
// found left null.
struct fixed_name_memo {
    const qchar *name = nullptr;
    unsigned long changes = 0;
    var_node *found = nullptr;
};
// Slots are claimed in order and not given up again. Once four names have them, a fifth goes
// through the full search on each call.
fixed_name_memo fixed_name_memos[FIXED_NAME_MEMOS];

}  // namespace

var_node *var_lookup_fixed(const qchar *fixed_name) {
    for (fixed_name_memo &m : fixed_name_memos) {
        if (m.name && m.name != fixed_name)
            continue;
        // Assigning to an existing variable does not raise the count, because the node stays the
        // same and only its value changes. Callers must therefore read the value through the node
        // each time.
        if (!m.name || m.changes != tree_changes) {
            m.name = fixed_name;
            m.changes = tree_changes;
            m.found = var_lookup(fixed_name, var_tree);
        }
        return m.found;
    }
    return var_lookup(fixed_name, var_tree);
}

// A missing variable and an empty list both give the empty string. The result is borrowed from the
// tree and must be copied if it has to outlive the next assignment to that variable.
const qchar *var_value(const qchar *name, var_node *head) {
    if (!head)
        head = var_tree;
    var_node *n = var_lookup(name, head);
    if (!n || !n->value || !n->value[0])
        return STR_empty;
    return n->value[0];
}

// Takes ownership of vec but copies name. The old vector is freed before the new one is stored, so
// vec must not be the variable's present value or share words with it.
void set_var_vec(const qchar *name, qchar **vec, var_node *head, int flags) {
    var_node *parent = head;
    int side = -1;
    var_node *n = head->left;
    while (n) {
        int d = compare_names(name, n->name);
        if (d == 0) {
            free_vec(n->value);
            n->value = vec;
            n->flags = flags;
            clear_vec_marks(vec);
            return;
        }
        parent = n;
        side = d < 0 ? -1 : 1;
        n = d < 0 ? n->left : n->right;
    }
    auto *node = static_cast<var_node *>(xcalloc(1, sizeof(var_node)));
    ++tree_changes;
    node->name = qstr_dup(name);
    node->value = vec;
    node->flags = flags;
    node->parent = parent;
    if (side < 0)
        parent->left = node;
    else
        parent->right = node;
    // The first node of an empty tree hangs directly below the head, and there is nothing to
    // balance.
    if (parent != head)
        rebalance_after_insert(parent, side);
    clear_vec_marks(vec);
}

// Takes ownership of vec. When a pattern matches nothing, vec is already freed as the error is
// raised, and the variable keeps its former value.
void set_var_globbed(const qchar *name, qchar **vec, var_node *head, int flags) {
    if (scan_glob_chars(vec)) {
        qchar **expanded = glob_words(vec);
        free_vec(vec);
        // Only a pattern that matched nothing fails; a command substitution may give no words.
        if (!expanded)
            raise_error(e_no_match | RAISE_WITH_NAME);
        vec = expanded;
    }
    set_var_vec(name, vec, head, flags);
}

// Takes ownership of word, which must come from the allocator that free serves. The temporary
// vector on the stack only lends it to the glob scan.
void set_var(const qchar *name, qchar *word, int flags) {
    qchar *alone[2] = {word, nullptr};
    if (!scan_glob_chars(alone)) {
        // A variable that holds one word keeps its vector: only the word changes.
        var_node *n = var_lookup(name, var_tree);
        if (n && n->value && n->value[0] && !n->value[1]) {
            free(n->value[0]);
            n->value[0] = word;
            n->flags = flags;
            clear_vec_marks(n->value);
            return;
        }
    }
    set_var_globbed(name, one_word_vec(word), var_tree, flags);
}

// Stores one empty word and not an empty list, so subscript 1 is valid afterwards.
void set_var_empty(const qchar *name) { set_var_vec(name, one_word_vec(qstr_dup(STR_empty)), var_tree, VAR_READWRITE); }

// The node must be linked in a tree. Pointers to other nodes may also go stale, because a node
// with two children is kept and its predecessor is freed in its place.
void remove_var_node(var_node *node) {
    ++tree_changes;
    free_vec(node->value);
    free(node->name);
    node->value = nullptr;
    node->name = nullptr;
    var_node *victim = node;
    if (node->left && node->right) {
        // The predecessor is the largest name in the left subtree, so it has no right child and
        // can be unlinked easily. Its name, flags and value move into the kept node, which
        // preserves the order, and only its empty shell is freed.
        var_node *pred = node->left;
        while (pred->right)
            pred = pred->right;
        node->name = pred->name;
        node->flags = pred->flags;
        node->value = pred->value;
        victim = pred;
        var_node *p = pred->parent;
        // The side must be taken before unlinking, since side_of looks for the node in its
        // parent's links. It may be the left side of the kept node itself, when the predecessor is
        // its direct child.
        int side = side_of(pred);
        replace_child(p, pred, pred->left);
        free(victim);
        rebalance_after_remove(p, side);
        return;
    }
    var_node *p = node->parent;
    int side = side_of(node);
    replace_child(p, node, node->left ? node->left : node->right);
    free(victim);
    // If the root was removed, p is the head, which has no balance to maintain.
    if (p->parent)
        rebalance_after_remove(p, side);
}

void remove_var(const qchar *name) {
    var_node *n = var_lookup(name, var_tree);
    if (!n)
        raise_undefined_variable(name);
    remove_var_node(n);
}

// Gives the first match in name order, or null. The walk cannot be stopped early, so later nodes
// are visited but ignored.
var_node *find_var_matching(const qchar *pattern, var_node *head) {
    struct search {
        const qchar *pattern;
        var_node *found;
    } s{pattern, nullptr};
    walk(head->left, [](var_node *n, void *data) {
        auto *sp = static_cast<search *>(data);
        if (!sp->found && match_pattern(n->name, sp->pattern))
            sp->found = n;
    }, &s);
    return s.found;
}

void unset_matching(qchar **words, var_node *head) {
    for (qchar **w = words + 1; *w; ++w) {
        bool matched = false;
        // Builtin words keep their quoted marks; a pattern quoted against
        // file-name expansion still works as a pattern here.
        strip_marks(*w);
        // The search starts afresh after each removal, because the removal reshapes the tree and
        // may free a node other than the one found.
        while (var_node *n = find_var_matching(*w, head)) {
            remove_var_node(n);
            matched = true;
        }
        if (!matched)
            set_command_name(narrow_qstr(*w));
    }
}

// Shows the variables whose flags share a bit with mask. A single word is printed bare, while an
// empty list or several words get parentheses, as in "()" or "(a b)".
void list_vars(var_node *head, int mask) {
    if (catch_interrupts)
        unblock_sigint();
    struct ctx {
        int mask;
    } c{mask};
    auto print_one = [](var_node *n, void *data) {
        if (!(n->flags & static_cast<ctx *>(data)->mask))
            return;
        check_signals();
        std::size_t count = vec_len(n->value);
        print_formatted("%S\t", n->name);
        if (count != 1)
            print_formatted("(");
        for (std::size_t i = 0; i < count; ++i)
            print_formatted(i ? " %S" : "%S", n->value[i]);
        if (count != 1)
            print_formatted(")");
        print_formatted("\n");
    };
    // The signal check in the callback can raise in the middle of the listing, so the interrupt
    // signal is blocked again on that way out as well.
    try {
        walk(head->left, print_one, &c);
    } catch (...) {
        if (catch_interrupts)
            block_sigint();
        throw;
    }
    if (catch_interrupts)
        block_sigint();
}

void list_all_vars() { list_vars(var_tree, VAR_ALL); }

void walk_vars(var_node *head, void (*fn)(var_node *, void *), void *data) { walk(head->left, fn, data); }

bool check_var_tree(var_node *head) {
    bool ok = true;
    if (head->left && head->left->parent != head)
        ok = false;
    check_subtree(head->left, head, ok);
    const qchar *last = nullptr;
    check_order(head->left, last, ok);
    return ok;
}

// Fills the buffer from its end and returns a pointer into it, so the result lives only as long as
// the buffer. For -42 it writes 2, 4 and then the sign. Negating as unsigned also handles the
// smallest value, whose magnitude 2147483648 does not fit a signed int; its text needs 12 places
// with the terminator.
char *decimal_text(std::int32_t n, char (&buffer)[DECIMAL_ROOM]) {
    std::uint32_t u = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    std::size_t i = DECIMAL_ROOM - 1;
    buffer[i] = 0;
    do {
        buffer[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (n < 0)
        buffer[--i] = '-';
    return buffer + i;
}

std::basic_string<qchar> decimal_qtext(std::int32_t n) {
    char digits[DECIMAL_ROOM];
    qchar text[DECIMAL_ROOM];
    std::size_t length = 0;
    for (const char *c = decimal_text(n, digits); *c; ++c) text[length++] = static_cast<qchar>(*c);
    return std::basic_string<qchar>(text, length);
}

qchar *num_to_str(std::int32_t n) {
    char digits[DECIMAL_ROOM];
    return qstr_from_text(decimal_text(n, digits));
}

// An empty string gives 0, while a lone sign is an error. The sum is unsigned, so large numbers
// wrap modulo 2^32 without undefined behaviour: 4294967297 gives 1.
std::int32_t qstr_to_num(const qchar *text) {
    if (!text)
        raise_error(e_badly_formed_number | RAISE_WITH_NAME);
    bool negative = false;
    if (*text == '+' && text[1])
        ++text;
    else if (*text == '-') {
        if (!unquoted_is(text[1], CC_DIGIT))
            raise_error(e_badly_formed_number | RAISE_WITH_NAME);
        negative = true;
        ++text;
    }
    std::uint32_t n = 0;
    for (; *text; ++text) {
        if (!unquoted_is(*text, CC_DIGIT))
            raise_error(e_badly_formed_number | RAISE_WITH_NAME);
        n = n * 10u + static_cast<std::uint32_t>(*text - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<std::int32_t>(n);
}

void path_to_env(qchar **vec) {
    constexpr std::size_t room = 1024;
    qchar buffer[room + 1];
    std::size_t len = 0;
    buffer[0] = 0;
    if (vec) {
        for (qchar **w = vec; *w; ++w) {
            // A word that is just a closing parenthesis ends the list.
            if ((*w)[0] == ')' && (*w)[1] == 0)
                break;
            std::size_t wl = qstr_len(*w);
            // The 2 allows for a colon and the terminator. A first word of 1022 characters still
            // fits and one of 1023 does not. Words are dropped whole, so no directory name is cut
            // in the middle.
            if (len + wl + 2 > room) {
                print_formatted("%s", "Warning: ridiculously long PATH truncated\n");
                break;
            }
            if (w != vec)
                buffer[len++] = ':';
            for (std::size_t i = 0; i < wl; ++i)
                buffer[len++] = (*w)[i];
            buffer[len] = 0;
        }
    }
    put_env_var(STR_PATH, buffer);
}

namespace {

// Keeps its own copy, because the variable's string is freed at the next assignment while
// word_chars goes on being read.
void set_word_chars(const qchar *text) {
    free(owned_word_chars);
    owned_word_chars = qstr_dup(text);
    word_chars = owned_word_chars;
}

}  // namespace

namespace {
// Whether name may be one of the variables var_side_effects acts on, by its first letter alone:
// every assignment asks, and most names are not among them.
bool may_have_side_effects(const qchar *name) {
    // A name that merely shares a first letter passes here and then fails the full comparisons in
    // var_side_effects. A variable given a new side effect there must be added to this table too,
    // or its branch may not be reached.
    static const qchar *const watched[] = {STR_path, STR_histchars, STR_user,  STR_wordchars,
                                           STR_term, STR_home,      STR_filec};
    for (const qchar *w : watched)
        if (w[0] == name[0])
            return true;
    return false;
}
}  // namespace

// To be called after the assignment, since it reads the new value from the tree. Only the first
// word counts, except for path, where the whole list is used.
void var_side_effects(const qchar *name) {
    if (!may_have_side_effects(name))
        return;
    apply_sigint_hold();  // some reach the terminal or the file system
    var_node *n = var_lookup(name, var_tree);
    if (!n)
        return;
    const qchar *first = n->value && n->value[0] ? n->value[0] : STR_empty;
    if (!qstr_compare(name, STR_path)) {
        path_to_env(n->value);
        rehash_default();
    } else if (!qstr_compare(name, STR_histchars)) {
        history_char = first[0];
        // The second character is read only when there is a first, as an empty string ends at
        // index 0.
        quick_subst_char = first[0] ? first[1] : 0;
    } else if (!qstr_compare(name, STR_user)) {
        put_env_var(STR_USER, first);
        put_env_var(STR_LOGNAME, first);
    } else if (!qstr_compare(name, STR_wordchars)) {
        set_word_chars(first);
    } else if (!qstr_compare(name, STR_term)) {
        put_env_var(STR_TERM, first);
    } else if (!qstr_compare(name, STR_home)) {
        // Component by component (".", "..", repeated "/"), as cd makes its names.
        qchar *copy = (first[0] & CHAR_MASK) == '/' ? canon_new_home(qstr_dup(first)) : qstr_dup(first);
        // This frees the vector that first points into, so the copy had to be made before it and
        // first must not be read after it. The tree now owns copy, which remains valid for the
        // environment call below.
        set_var_vec(STR_home, one_word_vec(copy), var_tree, VAR_READWRITE);
        put_env_var(STR_HOME, copy);
        dirstack_rebuild_names();
    } else if (!qstr_compare(name, STR_filec)) {
        filec_flag = 1;
    }
}

// Subscripts count from 1, so the word itself is at value[n - 1]. Returning normally guarantees
// that this word exists.
var_node *get_var_element(const qchar *name, int n) {
    var_node *v = var_lookup(name, var_tree);
    if (!v)
        raise_undefined_variable(name);
    if (n < 1 || static_cast<std::size_t>(n) > vec_len(v->value))
        raise_error(e_subscript_out_of_range | RAISE_WITH_NAME);
    return v;
}

void set_var_element(const qchar *name, int n, const qchar *word) {
    var_node *v = get_var_element(name, n);
    // The new word is made before the old one is freed, so an error during expansion leaves the
    // element intact.
    qchar *replacement = glob_word(word, 2);
    free(v->value[n - 1]);
    v->value[n - 1] = strip_marks(replacement);
}

// set [name[[n]][=value | =(words)] ...]
void bi_set(qchar **words, cmd_node *) {
    int flags = VAR_READWRITE;
    qchar **w = words + 1;
    if (!*w) {
        list_vars(var_tree, flags);
        return;
    }
    // Each round consumes one assignment and applies its effects at once, so assignments before a
    // faulty word remain in force. The accepted shapes are "a", "a=b", "a = b" and "a=" or "a ="
    // followed by a list in parentheses.
    while (*w) {
        qchar name[MAX_NAME + 1];
        bool subscripted = false;
        int index = 0;
        const qchar *q = read_assign_target(*w++, name, subscripted, index);
        qchar c = *q;
        const qchar *value;
        if (c) {
            value = q + 1;
            if (!*value && *w && (*w)[0] == '(')
                value = *w++;
        } else if (*w && qstr_equal_text(*w, "=") && !((*w)[0] & CHAR_QUOTED)) {
            c = '=';
            ++w;
            value = *w ? *w++ : STR_empty;
        } else {
            value = STR_empty;
        }
        if (c && c != '=')
            raise_error(e_syntax_error | RAISE_WITH_NAME);
        if (value[0] == '(' && value[1] == 0) {
            if (subscripted)
                raise_error(e_syntax_error | RAISE_WITH_NAME);
            qchar **end = w;
            while (*end && **end != ')')
                ++end;
            if (!*end)
                raise_error(e_missing_char | RAISE_WITH_NAME, ')');
            // For "x=(a b)" the words between the parentheses are a and b, so three slots are
            // made, the last for the null. The words are copied because the variable will own and
            // free them.
            qchar **list = vec_new(static_cast<std::size_t>(end - w) + 1);
            for (std::size_t i = 0; w + i < end; ++i)
                list[i] = qstr_dup(w[i]);
            w = end + 1;
            set_var_globbed(name, list, var_tree, flags);
        } else if (subscripted) {
            set_var_element(name, index, value);
        } else {
            set_var(name, qstr_dup(value), flags);
        }
        var_side_effects(name);
    }
}

// unset pattern ...
void bi_unset(qchar **words, cmd_node *) {
    unset_matching(words, var_tree);
    // Patterns may have removed any variable, so the state tied to these three is reset by testing
    // whether each still exists and not by comparing the words given.
    if (!var_lookup(STR_histchars, var_tree)) {
        history_char = '!';
        quick_subst_char = '^';
    }
    if (!var_lookup(STR_wordchars, var_tree)) {
        free(owned_word_chars);
        owned_word_chars = nullptr;
        word_chars = default_word_chars;
    }
    if (!var_lookup(STR_filec, var_tree))
        filec_flag = 0;
}

// shift [variable]
void bi_shift(qchar **words, cmd_node *) {
    // Without an argument the shell's own argument list is shifted. An empty list is an error, not
    // a silent no-op.
    const qchar *name = STR_argv;
    if (words[1])
        name = strip_marks(words[1]);
    var_node *v = var_lookup(name, var_tree);
    if (!v)
        raise_undefined_variable(name);
    if (!v->value || !v->value[0])
        raise_error(e_no_more_words | RAISE_WITH_NAME);
    vec_drop_front(v->value, 1);
}

// setenv [name [value]]
void bi_setenv(qchar **words, cmd_node *) {
    if (!words[1]) {
        if (catch_interrupts) unblock_sigint();
        print_environment();
        if (catch_interrupts) block_sigint();
        return;
    }
    const qchar *name = strip_marks(words[1]);
    // An empty name, or one holding "=", would make an entry that reads back as another name.
    if (!*name || qstr_chr(name, '=')) raise_error(e_syntax_error | RAISE_WITH_NAME);
    qchar *value = glob_word(words[2] ? words[2] : STR_empty, 2);
    strip_marks(value);
    put_env_var(name, value);
    if (qstr_equal_text(name, "PATH")) {
        split_path_env(value);
        rehash_default();
    } else if (is_locale_var(name)) {
        // The empty locale name makes the C library read the environment, so the new entry has to
        // be stored first.
        std::setlocale(LC_ALL, "");
    }
    free(value);
}

namespace {

// The name part of an environment entry "name=value", as a new string.
qchar *env_entry_name(const qchar *entry) {
    std::size_t len = 0;
    while (entry[len] && entry[len] != '=')
        ++len;
    auto *name = static_cast<qchar *>(xmalloc((len + 1) * sizeof(qchar)));
    qstr_ncopy(name, entry, len);
    name[len] = 0;
    return name;
}


}  // namespace

// unsetenv pattern ...
void bi_unsetenv(qchar **words, cmd_node *) {
    for (qchar **w = words + 1; *w; ++w) {
        strip_marks(*w);
        // Dropping an entry changes the environment array, so the scan starts again from its
        // beginning. Each pass removes one match, and the loop ends when a full scan finds none.
        for (;;) {
            qchar *found = nullptr;
            for (qchar **e = shell_environment; e && *e; ++e) {
                qchar *n = env_entry_name(*e);
                if (match_pattern(n, *w)) {
                    found = n;
                    break;
                }
                free(n);
            }
            if (!found)
                break;
            drop_env_var(found);
            if (is_locale_var(found))
                std::setlocale(LC_ALL, "");
            free(found);
        }
    }
}

// ---- @ and its arithmetic ---------------------------------------------------------
//
// `@` assigns the value of an arithmetic expression read by the expression unit.

namespace {

using qtext = std::basic_string<qchar>;


[[noreturn]] void expression_syntax() { raise_error(e_expression_syntax | RAISE_WITH_NAME); }

// old op value, evaluated; words left over are a syntax error.
std::int32_t apply_assign_op(qchar op, const qchar *old, const qchar *value) {
    qchar op_word[2] = {op, 0};
    qchar *words[4];
    int n = 0;
    if (old && old[0])
        words[n++] = const_cast<qchar *>(old);
    words[n++] = op_word;
    words[n++] = const_cast<qchar *>(value);
    words[n] = nullptr;
    qchar **pos = words;
    std::int32_t result = eval_expr(pos);
    if (*pos)
        expression_syntax();
    return result;
}

}  // namespace

// Two of the slots go to the rest of the operator word and the closing null, so up to 14 following
// words fit without a heap allocation.
constexpr std::size_t INLINE_EXPRESSION_WORDS = 16;

// @ [name[[n]] op [expression] ...]
void bi_at(qchar **words, cmd_node *) {
    qchar **w = words + 1;
    if (!*w) {
        list_all_vars();
        return;
    }
    while (*w) {
        qchar name[MAX_NAME + 1];
        bool subscripted = false;
        int index = 0;
        const qchar *q = read_assign_target(*w++, name, subscripted, index);
        // The operator may be attached to the name, as in "x+=2", or stand in the next word, as in
        // "x += 2".
        if (!*q && *w)
            q = *w++;
        qchar op = *q & CHAR_MASK;
        if (!op || (!q[1] && !*w))
            raise_error(e_assignment_missing_expression | RAISE_WITH_NAME);
        const qchar *after = q + 1;
        qchar c = *after & CHAR_MASK;
        // The right-hand side: "1" for ++ and --, else an expression read from
        // the rest of this word (when any) followed by the next words.
        qtext value;
        // Moves w past the words the evaluator used, so the loop can go on with a further
        // assignment. It must run once per assignment for that reason.
        auto evaluate_rest = [&](const qchar *rest) {
            // The words to evaluate: a short expression's fit on the stack.
            std::size_t count = 0;
            while (w[count]) ++count;
            qchar *inline_words[INLINE_EXPRESSION_WORDS];
            std::vector<qchar *> heap_words;
            qchar **vec = inline_words;
            if (count + 2 > INLINE_EXPRESSION_WORDS) {
                heap_words.resize(count + 2);
                vec = heap_words.data();
            }
            std::size_t filled = 0;
            malloc_ptr<qchar> first(*rest ? qstr_dup(rest) : nullptr);
            if (first)
                vec[filled++] = first.get();
            for (qchar **r = w; *r; ++r)
                vec[filled++] = *r;
            vec[filled] = nullptr;
            qchar **pos = vec;
            std::int32_t result = eval_expr(pos);
            std::size_t used = static_cast<std::size_t>(pos - vec);
            if (first)
                used = used ? used - 1 : 0;
            w += used;
            return result;
        };
        std::int32_t assigned = 0;
        // Plain assignment is tested first, so that "=-5" is read as a negative value and not as a
        // mismatched pair of operators.
        if (op == '=') {
            assigned = evaluate_rest(after);
        } else if (c == '+' || c == '-') {
            // Both characters must agree and nothing may follow, so "+-" and "++3" are rejected.
            if (c != op || after[1])
                raise_error(e_unknown_operator | RAISE_WITH_NAME);
            value = qtext(1, '1');
        } else if (op == '<' || op == '>') {
            raise_error((c == op ? e_syntax_error : e_unknown_operator) | RAISE_WITH_NAME);
        } else {
            if (c != '=')
                raise_error(e_unknown_operator | RAISE_WITH_NAME);
            // The right-hand side is reduced to one number before the operator is applied. With x
            // at 4, "x *= 2 + 3" becomes 4 * 5 and gives 20, not 11.
            value = decimal_qtext(evaluate_rest(after + 1));
        }
        qchar *stored;
        if (op == '=') {
            stored = num_to_str(assigned);
        } else {
            // An element must already exist, or an error is raised. A missing plain variable reads
            // as empty. Plain assignment skips this step, so it can create a variable.
            const qchar *old = subscripted ? get_var_element(name, index)->value[index - 1] : var_value(name, var_tree);
            stored = num_to_str(apply_assign_op(op, old, value.c_str()));
        }
        if (subscripted) {
            // set_var_element only borrows the text, so it is freed here, even if the call raises.
            // set_var in the other branch takes ownership instead.
            malloc_ptr<qchar> owned(stored);
            set_var_element(name, index, owned.get());
        } else {
            set_var(name, stored, VAR_READWRITE);
        }
        if (!qstr_compare(name, STR_path))
            var_side_effects(name);
    }
}

}  // namespace kelm
