// Spelling correction: the closeness of a typed name to a candidate, the component-by-component
// correction of a word through the completion engine's spelling search, and the editor's
// correction of every word (or every command word) of the line.
#include <algorithm>
#include <string>

#include "ed.h"
#include "sh.char.h"
#include "sh.h"
#include "sh.lex.h"
#include "tw.comp.h"
#include "tw.init.h"
#include "tw.parse.h"

#include <sys/stat.h>

namespace vorn {

namespace {

constexpr std::size_t SPELL_ROOM = 512;
constexpr std::size_t SLASH_PATH_ROOM = 1025;
constexpr int NO_CANDIDATE = 3;  // a class above this: nothing close enough

bool same_rest(const qchar *a, const qchar *b) {
    for (; *a && *b; ++a, ++b)
        if ((*a & CHAR_MASK) != (*b & CHAR_MASK)) return false;
    return !*a && !*b;
}

}  // namespace

// 0 equal, 1 two characters swapped or one missing, 2 one extra character typed, 3 one character
// different, 4 farther apart.
int name_closeness(const qchar *s, const qchar *t) {
    while (*s && *t && (*s & CHAR_MASK) == (*t & CHAR_MASK)) ++s, ++t;
    if (!*s && !*t) return 0;
    if (*s && *t && s[1] && t[1] && (s[0] & CHAR_MASK) == (t[1] & CHAR_MASK) &&
        (s[1] & CHAR_MASK) == (t[0] & CHAR_MASK) && same_rest(s + 2, t + 2))
        return 1;
    if (*s && *t && same_rest(s + 1, t + 1)) return 3;
    if (*s && same_rest(s + 1, t)) return 2;
    if (*t && same_rest(s, t + 1)) return 1;
    return 4;
}

// Reading the typed character after the candidate as "/": 1 when that names an existing path.
int try_slash_for_char(qstring &result, const qstring &directory, const qstring &candidate, const qstring &typed) {
    if (candidate == qstring(1, '.') || candidate == qstring(2, '.')) return 0;
    if (typed.size() < candidate.size() + 2) return 0;
    for (std::size_t i = 0; i < candidate.size(); ++i)
        if ((typed[i] & CHAR_MASK) != (candidate[i] & CHAR_MASK)) return 0;
    qstring slashed = typed;
    slashed[candidate.size()] = '/';
    std::string path = narrow_qstr(directory.c_str());
    if (!path.empty() && path.back() != '/') path += '/';
    path += narrow_qstr(slashed.c_str());
    if (path.size() >= SLASH_PATH_ROOM) return 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    result = slashed;
    return 1;
}

int spell_word(qstring &word, int kind, const qstring &pattern, int suffix) {
    qstring result;
    std::size_t i = 0;
    while (i < word.size()) {
        while (i < word.size() && (word[i] & CHAR_MASK) == '/') result.push_back(word[i++]);
        if (i >= word.size()) break;
        // A one-letter name is never corrected; a one-letter directory before more of the path is.
        if (i + 1 == word.size()) {
            result.push_back(word[i++]);
            break;
        }
        std::size_t end = word.find('/', i);
        if (end == qstring::npos) end = word.size();
        qstring guess = result + word.substr(i, end - i);
        // A rule's search directory (ITEM_PATH) holds for every component.
        int component_kind = kind;
        if ((kind & ~ITEM_PATH) == ITEM_COMMAND && (guess.find('/') != qstring::npos || end < word.size()))
            component_kind = (end < word.size() ? ITEM_DIRECTORY : ITEM_COMMAND) | (kind & ITEM_PATH);
        else if (end < word.size())
            component_kind = ITEM_DIRECTORY | (kind & ITEM_PATH);
        int closeness = search_completions(guess, component_kind, CC_SPELL, false, pattern, suffix);
        if (closeness < 0 || closeness > NO_CANDIDATE) return -1;
        if (result.size() + (guess.size() - result.size()) > SPELL_ROOM) return -1;
        result = guess;
        i = end;
    }
    bool changed = result != word;
    if (changed) word = result;
    return changed ? 1 : 0;
}

namespace {

// Walks the words of the edit line, calling the engine with the cursor at each word's end.
template <typename Visit>
void walk_line_words(bool command_words_only, Visit visit) {
    int saved_cursor = static_cast<int>(edline.cursor - edline.buffer);
    int i = 0;
    auto separator = [](qchar c) {
        c &= CHAR_MASK;
        return (char_is(c, CC_WORDBREAK) && c != '#') || char_is(c, CC_CMDSEP);
    };
    while (edline.buffer + i < edline.end) {
        while (edline.buffer + i < edline.end && separator(edline.buffer[i])) ++i;
        if (edline.buffer + i >= edline.end) break;
        int start = i;
        while (edline.buffer + i < edline.end &&
               !(separator(edline.buffer[i]) && !(i > 0 && (edline.buffer[i - 1] & CHAR_MASK) == '\\')))
            ++i;
        qchar first = edline.buffer[start] & CHAR_MASK;
        if (first == history_char || first == quick_subst_char) continue;
        int before = line_length();
        edline.cursor = edline.buffer + i;
        if (!visit(start, i, command_words_only)) break;
        int change = line_length() - before;
        i += change;
        if (change && start < saved_cursor) saved_cursor += change;
    }
    // The user's cursor, moved with the text that a correction before it changed.
    edline.cursor = edline.buffer + std::clamp(saved_cursor, 0, line_length());
}

bool is_command_word(int start) {
    // The engine's own test: the kind it starts from is a command.
    int backquotes = 0;
    for (int k = 0; k < start; ++k)
        if ((edline.buffer[k] & CHAR_MASK) == '`') ++backquotes;
    for (int k = start - 1; k >= 0; --k) {
        qchar c = edline.buffer[k] & CHAR_MASK;
        if (c == ' ' || c == '\t') continue;
        return c == ';' || c == '|' || c == '&' || c == '(' || (c == '`' && backquotes % 2);
    }
    return true;
}

}  // namespace

int spell_correct_line(int command_words_only) {
    bool corrected = false, failed = false;
    walk_line_words(command_words_only != 0, [&](int start, int end, bool only_commands) {
        if (only_commands && !is_command_word(start)) return true;
        int r = complete_or_list(edline.buffer, end, CC_SPELL);
        if (r == 1) corrected = true;
        if (r < 0) failed = true;
        return true;
    });
    return corrected ? 1 : failed ? -1 : 0;
}

int correct_command_names() {
    int answer = 1;
    unique_only = true;
    walk_line_words(true, [&](int start, int end, bool) {
        if (!is_command_word(start)) return true;
        int r = complete_or_list(edline.buffer, end, CC_RECOGNIZE);
        if (r <= 0) {
            answer = 0;
            return false;
        }
        if (r > 1) {
            answer = 2;
            return false;
        }
        return true;
    });
    unique_only = false;
    return answer;
}

}  // namespace vorn
