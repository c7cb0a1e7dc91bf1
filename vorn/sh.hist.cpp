// History. Every line the interactive shell reads (and every line of a history file being
// loaded) becomes a numbered event with its words, its time and the line as typed; the list is
// trimmed to the size in `history`, listed by the history builtin and written to the history
// file as a replay that `source -h` reads back. History substitution finds an earlier event for
// a "!" reference or the "^old^new" quick form, selects and modifies its words and feeds them to
// the lexer as if typed.
#include "sh.hist.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sh.char.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.glob.h"
#include "sh.misc.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.prompt.h"

namespace vorn {

// Kept newest first and linked through "older", so the head is the event entered last. Numbers
// fall strictly along the chain, and "use" is never below "number"; hist_check_invariants tests
// both.
hist_event *history_list = nullptr;
// The last number handed out. hist_save_line raises it before entering an event, so while a line
// is still being read the newest stored event is the line before it.
int current_event = 0;
// Each "!#" takes one off and fails when the result reaches 0: starting from 11, ten references
// pass and the eleventh reports a loop. This stops a line that keeps inserting itself from growing
// without end.
int history_loop_count = 11;
bool alias_context = false;
int hist_print_only = 0;

namespace {

constexpr std::size_t SUBST_SIDE_MAX = 1020;  // room of each side of ":s" and of its result
constexpr std::size_t LISTING_BUFFER = 2048;
const char DEFAULT_LISTING_FORMAT[] = "%h\t%T\t%R\n";

// ---- the list ----

// The number in `history`'s first word (digits only), else 0.
int history_size() {
    // An unset variable or a first word that is not a number, such as "ten", gives 0, and
    // bi_history then returns before looking at its options.
    var_node *v = var_lookup(STR_history, var_tree);
    if (!v || !v->value || !v->value[0] || !all_digits(v->value[0]))
        return 0;
    return qstr_to_num(v->value[0]);
}

// The event owns its word list and its raw line. "raw" is null when no raw line was available,
// which free accepts. The caller must unlink the event first.
void free_event(hist_event *e) {
    free_words(&e->words);
    std::free(e->raw);
    std::free(e);
}

// Both lists are circular and the head carries no word of its own. The loop stops when either list
// is back at its head, and the lists are equal only if both are, so "ls" does not match the longer
// "ls -l".
bool same_words(const word_node *a, const word_node *b) {
    const word_node *p = a->next, *q = b->next;
    for (; p != a && q != b; p = p->next, q = q->next)
        if (qstr_compare(p->word, q->word))
            return false;
    return p == a && q == b;
}

// Walking the address of each link rather than the event lets the newest event be unlinked the
// same way as any other. An event that is not in the list is left untouched.
void remove_event(hist_event *gone) {
    for (hist_event **link = &history_list; *link; link = &(*link)->older) {
        if (*link == gone) {
            *link = gone->older;
            free_event(gone);
            return;
        }
    }
}

// Age is judged by "use", not "number", so an event that was listed or referenced lately outlives
// its neighbours. With current_event 50 and size 10, events whose use is 40 or less go and those
// with 41 or more stay.
void trim_history(int size) {
    hist_event **link = &history_list;
    while (*link) {
        hist_event *e = *link;
        // Events that were used again can sit behind ones due to go, so the walk covers the whole
        // list instead of cutting it at the first old event.
        if (e->use <= current_event - size) {
            *link = e->older;
            free_event(e);
        } else {
            link = &e->older;
        }
    }
}

// Copies the words, so the caller keeps its own list. The new event is not linked in yet;
// hist_enter either links it or frees it.
hist_event *make_event(int number, word_node *head) {
    auto *e = static_cast<hist_event *>(xcalloc(1, sizeof(hist_event)));
    init_word_list(&e->words);
    copy_words(&e->words, head);
    e->number = e->use = number;
    // A waiting history_stamp takes the place of the clock, which lets a loaded line keep its
    // recorded time. It is cleared once used so that the next event does not inherit it.
    e->time = history_stamp ? history_stamp : static_cast<long>(std::time(nullptr));
    history_stamp = 0;
    if (raw_line_ok)
        e->raw = qstr_dup(raw_line);
    return e;
}

// Puts a new event among the others by its time, newest first, passing the numbers along so that
// they still fall toward older events. False when an event of the same time and words exists.
bool place_by_time(hist_event *e) {
    // The duplicate check comes before any number is swapped, so a refusal leaves the list exactly
    // as it was and the caller still owns the event.
    for (hist_event *p = history_list; p; p = p->older)
        if (p->time == e->time && same_words(&p->words, &e->words))
            return false;
    hist_event **link = &history_list;
    while (*link && (*link)->time > e->time) {
        // Say events 7 (time 300) and 6 (time 200) exist and event 8 arrives with time 250. The
        // first swap makes the newest one 8 and the arrival 7, which then goes in before 6, so the
        // numbers still fall 8, 7, 6.
        std::swap((*link)->number, e->number);
        // "use" moves together with "number", otherwise an event could end up with a use below its
        // number and break the list's rule.
        std::swap((*link)->use, e->use);
        link = &(*link)->older;
    }
    e->older = *link;
    *link = e;
    return true;
}

// "histdup" decides what happens to a repeated line: "erase" drops the newest equal event and
// enters a fresh one, "all" reuses the newest equal event wherever it is, and "prev" reuses only
// the newest event. Any other value enters every line.
void hist_enter(int number, word_node *head, bool merge) {
    const qchar *dup = var_value(STR_histdup, var_tree);
    hist_event *reuse = nullptr;
    if (qstr_equal_text(dup, "erase")) {
        for (hist_event *p = history_list; p; p = p->older)
            if (same_words(&p->words, head)) {
                // The loop must end here, because p has just been freed and its "older" link can
                // no longer be read.
                remove_event(p);
                break;
            }
    } else if (qstr_equal_text(dup, "all")) {
        for (hist_event *p = history_list; p && !reuse; p = p->older)
            if (same_words(&p->words, head))
                reuse = p;
    } else if (qstr_equal_text(dup, "prev")) {
        if (history_list && same_words(&history_list->words, head))
            reuse = history_list;
    }
    if (reuse) {
        // A reused event keeps its number and place; only its time is renewed, again taking a
        // waiting history_stamp first.
        reuse->time = history_stamp ? history_stamp : static_cast<long>(std::time(nullptr));
        history_stamp = 0;
        return;
    }
    hist_event *e = make_event(number, head);
    if (!merge) {
        e->older = history_list;
        history_list = e;
    } else if (!place_by_time(e)) {
        free_event(e);
        // hist_save_line had already counted this event, so the number is given back and the next
        // line gets it.
        --current_event;
    }
}

// ---- the listing ----

std::string words_text(const hist_event *e) {
    std::string text;
    for (const word_node *p = e->words.next; p != &e->words; p = p->next) {
        // The newline word marks the end of the command and is not part of the text, so words are
        // joined with single spaces up to it.
        if (qstr_equal_text(p->word, "\n"))
            break;
        if (!text.empty())
            text += ' ';
        text += narrow_qstr(p->word);
    }
    return text;
}

bool literal_wanted(const hist_event *e) { return histlit_flag && e->raw; }

// The listing format, expanded for one event by the prompt expander in history mode: %h and %!
// the number, %R the text, the time escapes the event's time.
void print_listing_line(const hist_event *e, const char *format) {
    std::string text = literal_wanted(e) ? std::string(narrow_qstr(e->raw)) : words_text(e);
    malloc_ptr<qchar> wide_text(qstr_from_text(text.c_str()));
    malloc_ptr<qchar> wide_format(qstr_from_text(format));
    // The record only points at wide_text, so that buffer has to stay alive until the expansion
    // below is done.
    prompt_history_record record{e->number, wide_text.get()};
    static qchar out[LISTING_BUFFER];
    expand_prompt_escapes(PROMPT_MODE_HISTORY, out, wide_format.get(), LISTING_BUFFER - 1, nullptr, e->time, &record);
    for (const qchar *p = out; *p; ++p) emit_char(*p);
}

// In file format each event is a time line followed by its text; a time of 86400 is written as
// "#+0000086400". Otherwise the second word of "history", when there is one, serves as the listing
// format.
void print_event(const hist_event *e, bool file_format) {
    if (file_format) {
        print_formatted("#+%010lu\n", static_cast<unsigned long>(e->time));
        if (literal_wanted(e)) {
            emit_qstr(e->raw);
            emit_char('\n');
        } else {
            print_words(&e->words);
        }
        return;
    }
    var_node *v = var_lookup(STR_history, var_tree);
    std::string format = v && v->value && v->value[0] && v->value[1] ? std::string(narrow_qstr(v->value[1]))
                                                                     : std::string(DEFAULT_LISTING_FORMAT);
    print_listing_line(e, format.c_str());
}

// Picks up to count events starting from the newest, then reverses them unless newest_first is
// set. Oldest first is also the order a saved file needs, since loading enters lines from top to
// bottom. A count of zero or less lists nothing.
void list_history(int count, bool file_format, bool newest_first) {
    std::vector<hist_event *> chosen;
    for (hist_event *e = history_list; e && static_cast<int>(chosen.size()) < count; e = e->older)
        if (e->number > 0)
            chosen.push_back(e);
    if (!newest_first)
        std::reverse(chosen.begin(), chosen.end());
    for (hist_event *e : chosen) {
        // Being listed postpones trimming by one line: an event numbered 40 gets use 41, so with
        // size 10 it survives the trim at current_event 50 that would have removed it.
        ++e->use;
        print_event(e, file_format);
    }
    flush_output();
}

// The history file's name: the given word expanded, else histfile, else ~/.history.
std::string history_file_name(const qchar *name) {
    if (name && *name) {
        malloc_ptr<qchar> expanded(glob_word(name, 0));
        return narrow_qstr(expanded.get());
    }
    var_node *file = var_lookup(STR_histfile, var_tree);
    if (file && file->value && file->value[0] && file->value[0][0])
        return narrow_qstr(file->value[0]);
    return std::string(narrow_qstr(var_value(STR_home, var_tree))) + "/.history";
}

}  // namespace

// Trims first and then enters the line, so right after a save the list can hold one event more
// than "history" asks for. A null head only trims.
void hist_save_line(word_node *head, bool merge) {
    // A line whose first word is the newline is blank; it takes no number and does not trim.
    if (head && head->next != head && qstr_equal_text(head->next->word, "\n"))
        return;
    trim_history(history_size());
    if (!head)
        return;
    ++current_event;
    hist_enter(current_event, head, merge);
}

// Checks that numbers fall strictly toward older events and that no event has a use below its
// number. Code that inserts or renumbers events has to keep both true.
bool hist_check_invariants() {
    for (hist_event *e = history_list; e; e = e->older) {
        if (e->older && e->older->number >= e->number)
            return false;
        if (e->use < e->number)
            return false;
    }
    return true;
}

// Options may be combined and act in a fixed order: clearing first, then either loading or saving,
// or else listing. Loading wins over saving when both are given, and "M" implies loading.
void bi_history(qchar **words, cmd_node *) {
    int size = history_size();
    if (size == 0)
        return;
    // Lets an interrupt through while the builtin runs, so that a long listing can be stopped.
    if (catch_interrupts)
        unblock_sigint();
    bool file_format = false, newest_first = false, save = false, load = false, merge = false, clear = false;
    ++words;
    for (; *words && ((*words)[0] & CHAR_MASK) == '-'; ++words) {
        for (const qchar *c = *words + 1; *c; ++c) {
            switch (*c & CHAR_MASK) {
            case 'h': file_format = true; break;
            case 'r': newest_first = true; break;
            case 'S': save = true; break;
            case 'L': load = true; break;
            case 'M': load = merge = true; break;
            case 'c': clear = true; break;
            default: raise_error(e_usage_history, "chrSLM");
            }
        }
    }
    if (clear) {
        // The head moves on before its event is freed, so the list is valid at every step.
        // current_event is not reset, so numbering carries on after a clear.
        while (history_list) {
            hist_event *e = history_list;
            history_list = e->older;
            free_event(e);
        }
    }
    if (load) {
        hist_load_file(*words, merge);
    } else if (save) {
        // The forced save makes a missing name fall back to the default history file instead of
        // returning at once.
        hist_save_file(*words ? *words : STR_empty, true);
    } else if (!clear || *words) {
        // "history -c" alone prints nothing, but a word after it still asks for a listing. Without
        // a word the count is the size in "history".
        int count = *words ? qstr_to_num(*words) : size;
        list_history(count, file_format, newest_first);
    }
}

// Writes the events by running the history builtin itself with "-h" and a count, its output turned
// into a temporary file. Without force, an empty name means there is nothing to save.
void hist_save_file(const qchar *name, bool force) {
    if ((!name || !*name) && !force)
        return;
    var_node *savehist = var_lookup(STR_savehist, var_tree);
    // An empty first word counts as none: `set savehist` keeps as many events as `history`.
    bool own_count = savehist && savehist->value && savehist->value[0] && savehist->value[0][0];
    // The count is copied, so the list passed to the builtin below does not point into the
    // variable's own storage during the merge load.
    malloc_ptr<qchar> count(qstr_dup(own_count ? savehist->value[0] : var_value(STR_history, var_tree)));
    std::string file = history_file_name(name);
    int saved_fds_on_std = fds_on_std;
    fds_on_std = 0;
    // With "set savehist = (500 merge)" the existing file is first loaded into the list by time,
    // so lines another shell saved there are written out again instead of being lost in the
    // rename.
    if (savehist && savehist->value && savehist->value[0] && savehist->value[1] &&
        qstr_equal_text(savehist->value[1], "merge")) {
        qchar *wide = qstr_from_text(file.c_str());
        hist_load_file(wide, true);
        std::free(wide);
    }
    // A temporary file beside the old one, renamed over it: a hang-up mid-write loses nothing.
    std::string temp = file + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back(0);
    // mkstemp fills in the X's of the pattern in place, so it needs a writable, zero-terminated
    // buffer, and the pattern then holds the real name for rename and unlink.
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        fds_on_std = saved_fds_on_std;
        return;
    }
    fchmod(fd, 0600);
    // Output still pending belongs to the old descriptor and must leave before shell_output
    // changes, or it would end up in the history file. The flush inside the try block does the
    // same for the temporary file's text.
    flush_output();
    int saved_output = shell_output, saved_error = had_error;
    shell_output = fd;
    had_error = 0;
    bool ok = true;
    try {
        qchar *list[] = {const_cast<qchar *>(STR_history), widen_str("-h"), count.get(), nullptr};
        malloc_ptr<qchar> option(qstr_dup(list[1]));
        list[1] = option.get();
        // The builtin skips its first word, so the list begins with a command name. An error
        // thrown on the way is caught below, so that the saved output state is always restored.
        bi_history(list, nullptr);
        flush_output();
    } catch (...) {
        ok = false;
    }
    shell_output = saved_output;
    had_error = saved_error;
    fds_on_std = saved_fds_on_std;
    // The tests run in this order: the descriptor is closed in every case, a failed close counts
    // as a failed write, and the rename is reached only if all went well. On any failure the
    // temporary file is removed and the old history file stays.
    if (::close(fd) != 0 || !ok || rename(pattern.data(), file.c_str()) != 0)
        unlink(pattern.data());
}

void hist_load_file(const qchar *name, bool merge) {
    std::string file = history_file_name(name);
    source_named_file(file.c_str(), false, merge ? 2 : 1, nullptr);
}

// ---- substitution ----

bool hist_feeding = false;

namespace {

hist_text fed_text;           // the substituted words being fed to the lexer
std::size_t fed_at = 0;
// The event that "!$", "!*" or "!:2" refers to. found_event updates it, so in "!cc !$" the second
// reference takes the last word of the event that "!cc" found.
int last_event = 0;
// Position of the word that matched "!?text?", for the "%" selector; -1 when the current reference
// did not search.
int search_word_index = -1;
hist_text last_lhs, last_rhs, last_search;
bool have_substitute = false;

hist_text text_of_word(const qchar *w) {
    hist_text t;
    for (; w && *w; ++w)
        t.push_back(*w);
    return t;
}

// Gives the words an index: 0 is the command, and the last index is what "$" stands for. The
// newline word and anything after it is left out so that "$" names a real word.
std::vector<hist_text> event_words(const word_node *head) {
    std::vector<hist_text> words;
    for (const word_node *p = head->next; p != head; p = p->next) {
        if (qstr_equal_text(p->word, "\n"))
            break;
        words.push_back(text_of_word(p->word));
    }
    return words;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int getch() { return next_input_char(false); }

hist_event *event_numbered(int n) {
    for (hist_event *e = history_list; e; e = e->older)
        if (e->number == n)
            return e;
    return nullptr;
}

// Ends the designator of "!text": blanks, quotes, word breaks, backslash and "${}:#".
bool ends_designator(int c) {
    // Both end of input and quoted characters end the designator. strchr also matches the string's
    // own terminator, so a zero character ends it too.
    int b = c & CHAR_MASK;
    return c == ' ' || c == '\t' || c == '\n' || c < 0 || (c & CHAR_QUOTED) ||
           (b < 0x100 && char_is(b, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK)) || b == '\\' ||
           std::strchr("${}:#", b) != nullptr;
}

std::string narrow_text(const hist_text &t) {
    std::string s;
    for (qchar c : t)
        s += static_cast<char>(c & 0xff);
    return s;
}

void found_event(hist_event *e, std::vector<hist_text> &words) {
    words = event_words(&e->words);
    last_event = e->number;
    // A referenced event counts as fresh as the newest one, so trimming spares it for as many
    // further lines as "history" holds.
    e->use = std::max(e->use, current_event);
}

// Defers the error of a reference that found no event: nothing is substituted.
template <class... Args>
bool reference_error(bool &error, int id, Args... args) {
    defer_error(id, args...);
    error = true;
    return false;
}

// The event of that number, or "n: Event not found".
bool numbered_event(long number, std::vector<hist_text> &words, bool &error) {
    // The range test comes before the cast to int. It turns away zero and negative results, such
    // as "!-50" with only 10 lines so far, and the 1000000000 that designated_event uses for
    // overlong numbers.
    hist_event *e = number > 0 && number < 1000000000L ? event_numbered(static_cast<int>(number)) : nullptr;
    if (!e)
        return reference_error(error, e_event_not_found, std::to_string(number).c_str());
    found_event(e, words);
    return true;
}

// "!?text?": the newest event with a word holding the text; c is at the "?".
bool search_event(int &c, std::vector<hist_text> &words, bool &error) {
    hist_text text;
    // The text also ends at the newline, so "!?text" works without a closing mark. The newline is
    // left in c as the lookahead, while a closing "?" is consumed.
    for (c = getch(); c != '?' && c != '\n' && c >= 0; c = getch())
        text.push_back(static_cast<qchar>(c));
    if (c == '?')
        c = getch();
    if (text.empty()) {
        if (last_search.empty())
            return reference_error(error, e_no_prev_search);
        text = last_search;
    }
    last_search = text;
    for (hist_event *e = history_list; e; e = e->older) {
        std::vector<hist_text> w = event_words(&e->words);
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Characters are compared without their quoting bits, so a quoted word in the event
            // still matches text typed plainly.
            if (std::search(w[i].begin(), w[i].end(), text.begin(), text.end(), [](qchar a, qchar b) {
                    return (a & CHAR_MASK) == (b & CHAR_MASK);
                }) != w[i].end()) {
                found_event(e, words);
                search_word_index = static_cast<int>(i);
                return true;
            }
        }
    }
    return reference_error(error, e_event_not_found, narrow_text(text).c_str());
}

// "!n", "!-n" or "!text" (the newest event whose first word begins with the text).
bool designated_event(int &c, std::vector<hist_text> &words, bool &error) {
    hist_text designator;
    while (!ends_designator(c)) {
        designator.push_back(static_cast<qchar>(c));
        c = getch();
    }
    // Nothing usable follows the history character, as in "! " with a blank. No error is set, so
    // the character stays literal.
    if (designator.empty())
        return false;
    std::string text = narrow_text(designator);
    bool minus = text[0] == '-';
    std::string digits = minus ? text.substr(1) : text;
    // A lone "-" or a mix such as "-2x" is not numeric and is looked up as the beginning of a
    // command name instead.
    bool numeric = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char d) { return is_digit(d); });
    if (numeric) {
        // More than nine digits are replaced by a number that numbered_event rejects, which keeps
        // std::stol from overflowing.
        long n = digits.size() > 9 ? 1000000000L : std::stol(digits);
        // The command being expanded is already the newest event, so inside its alias "!-1" is
        // the line before it.
        long number = minus ? current_event + (alias_context ? 0 : 1) - n : n;
        return numbered_event(number, words, error);
    }
    for (hist_event *e = history_list; e; e = e->older) {
        std::vector<hist_text> w = event_words(&e->words);
        if (w.empty())
            continue;
        std::string first = narrow_text(w[0]);
        if (first.compare(0, text.size(), text) == 0) {
            found_event(e, words);
            return true;
        }
    }
    return reference_error(error, e_event_not_found, text.c_str());
}

// Finds the event after the history character; c is the lookahead (updated). False when the
// character stays literal, or when an error was deferred (then error is set).
bool find_event(int &c, std::vector<hist_text> &words, bool &error) {
    search_word_index = -1;
    if (c == history_char) {
        c = getch();
        return numbered_event(current_event, words, error);
    }
    if (c == '#') {
        c = getch();
        if (--history_loop_count <= 0)
            return reference_error(error, e_history_loop);
        // "!#" stands for the words of the line read so far, or for none when no line is being
        // lexed. It does not go through found_event, so last_event stays as it was.
        words = lexing_line ? event_words(lexing_line) : std::vector<hist_text>();
        return true;
    }
    // The character is not consumed: it selects words from the last referenced event, and
    // hist_substitute reads it next as the selector.
    if (c == '$' || c == '%' || c == '*' || c == ':' || c == '^')
        return numbered_event(last_event, words, error);
    if (c == '?')
        return search_event(c, words, error);
    if (c == '(' || c == '=' || c == '~')
        return false;
    return designated_event(c, words, error);
}

// A word number at c: digits, "^" (1), "$" (last); -1 when none.
int read_word_number(int &c, int last) {
    if (c == '^') {
        c = getch();
        return 1;
    }
    if (c == '$') {
        c = getch();
        return last;
    }
    if (!is_digit(c))
        return -1;
    int n = 0;
    while (is_digit(c)) {
        // Digits past the limit are still read but no longer counted, so the value stays at 999999
        // or below and cannot overflow. A number that large then fails the selector's range check.
        if (n < 100000)
            n = n * 10 + (c - '0');
        c = getch();
    }
    return n;
}

// The word selector starting at c; false after a deferred error.
bool read_selector(int &c, int last, int &lo, int &hi) {
    // Returns before the range check on purpose: for a command without arguments the range is 1 to
    // 0, which selects no words instead of raising an error.
    if (c == '*') {
        c = getch();
        lo = 1;
        hi = last;
        return true;
    }
    if (c == '%') {
        c = getch();
        if (search_word_index < 0) {
            defer_error(e_bad_bang_arg_selector);
            return false;
        }
        lo = hi = search_word_index;
        return true;
    }
    if (c == '-') {
        c = getch();
        lo = 0;
        hi = read_word_number(c, last);
        // An open range stops before the last word. For words 0 to 5, "-" selects 0 to 4, "2-"
        // selects 2 to 4 and "2*" selects 2 to 5.
        if (hi < 0)
            hi = last - 1;
    } else {
        int first = read_word_number(c, last);
        if (first < 0)
            return true;  // nothing recognisable: every word
        lo = hi = first;
        if (c == '*') {
            c = getch();
            hi = last;
        } else if (c == '-') {
            c = getch();
            hi = read_word_number(c, last);
            if (hi < 0)
                hi = last - 1;
        }
    }
    if (lo < 0 || hi > last || lo > hi) {
        defer_error(e_bad_bang_arg_selector);
        return false;
    }
    return true;
}

// One side of ":s" up to the delimiter or the end of the line; false when it does not fit.
bool read_side(int &c, int delimiter, hist_text &side) {
    side.clear();
    for (c = getch(); c != delimiter && c != '\n' && c >= 0; c = getch()) {
        if (c == '\\') {
            int next = getch();
            // An escaped delimiter loses its backslash; any other escaped character keeps it. With
            // "/" as delimiter, "a\/b" becomes "a/b", while "\&" stays as it is for
            // apply_history_modifier to interpret.
            if (next == delimiter) {
                side.push_back(static_cast<qchar>(delimiter));
                continue;
            }
            side.push_back('\\');
            c = next;
            if (c == '\n' || c < 0)
                break;
        }
        side.push_back(static_cast<qchar>(c));
    }
    // A delimiter is consumed but a newline is not, since it still ends the command line. The
    // length is tested only now, so an overlong side is read to its end before it is refused.
    if (c == delimiter)
        c = getch();
    return side.size() <= SUBST_SIDE_MAX;
}

// Reads ":s" after its letter (c holds the delimiter) and applies it.
bool substitute_modifier(int &c, std::vector<hist_text> &words, bool global, bool repeat) {
    int delimiter = c;
    int b = delimiter & CHAR_MASK;
    if (delimiter < 0 || b == '_' || b == ' ' || b == '\t' || b == '\n' || (b < 0x100 && char_is(b, CC_LETTER | CC_DIGIT))) {
        defer_error(e_bad_substitute);
        return false;
    }
    hist_text lhs, rhs;
    if (!read_side(c, delimiter, lhs)) {
        defer_error(e_bad_substitute);
        return false;
    }
    // The right side ends at the delimiter too; c was left after the first one.
    unread_input_char(c);
    if (!read_side(c, delimiter, rhs)) {
        defer_error(e_rhs_too_long);
        return false;
    }
    if (lhs.empty()) {
        if (!have_substitute) {
            defer_error(e_no_previous_lhs);
            return false;
        }
        lhs = last_lhs;
    }
    // Stored before the substitution is applied, so ":&" can repeat it on another event even when
    // it matches nothing here.
    last_lhs = lhs;
    last_rhs = rhs;
    have_substitute = true;
    if (!apply_history_modifier(words, 's', global, repeat, lhs, rhs)) {
        defer_error(e_modifier_failed);
        return false;
    }
    return true;
}

// The ":" modifiers while c is ":"; false after a deferred error.
bool read_modifiers(int &c, std::vector<hist_text> &words, bool already_in) {
    // already_in means the caller has consumed the colon and c is at the modifier itself; this
    // holds for the first round only.
    while (already_in || c == ':') {
        if (!already_in)
            c = getch();
        already_in = false;
        bool global = false, repeat = false;
        // "g" and "a" may come in either order, each once. A second "g" is taken as the modifier
        // letter and rejected below.
        for (;;) {
            if (c == 'g' && !global)
                global = true;
            else if (c == 'a' && !repeat)
                repeat = true;
            else
                break;
            c = getch();
        }
        int letter = c;
        c = getch();
        if (letter == 's') {
            if (!substitute_modifier(c, words, global, repeat))
                return false;
            continue;
        }
        if (letter == '&') {
            if (!have_substitute) {
                defer_error(e_no_previous_substitute);
                return false;
            }
            if (!apply_history_modifier(words, 's', global, repeat, last_lhs, last_rhs)) {
                defer_error(e_modifier_failed);
                return false;
            }
            continue;
        }
        if (letter == 'p') {
            // Only sets the flag; the words stay unchanged and further modifiers may follow.
            hist_print_only = 1;
            continue;
        }
        if (letter < 0 || letter == '\n' || !std::strchr("htreluqx", letter & 0x7f) || (letter & ~0x7f)) {
            defer_error(e_bad_bang_modifier, letter < 0 ? '\n' : letter & 0xff);
            return false;
        }
        if (!apply_history_modifier(words, static_cast<qchar>(letter), global, repeat, {}, {})) {
            defer_error(e_modifier_failed);
            return false;
        }
    }
    return true;
}

// Joins the selected words with blanks into the buffer that hist_feed_char empties, replacing
// whatever was left there. hist_feeding is set even when no words were chosen, and the next
// hist_feed_char call then clears it.
void feed_words(const std::vector<hist_text> &words, int lo, int hi) {
    fed_text.clear();
    fed_at = 0;
    hist_feeding = true;
    for (int i = lo; i <= hi && i < static_cast<int>(words.size()); ++i) {
        if (!fed_text.empty())
            fed_text.push_back(' ');
        fed_text.insert(fed_text.end(), words[i].begin(), words[i].end());
    }
}

}  // namespace

// Makes references such as "!$" start out from the newest event on each line, until another
// reference in that line changes last_event.
void hist_line_start() { last_event = current_event; }

bool last_substitute(hist_text &lhs, hist_text &rhs) {
    if (!have_substitute)
        return false;
    lhs = last_lhs;
    rhs = last_rhs;
    return true;
}

void remember_substitute(const hist_text &lhs, const hist_text &rhs) {
    last_lhs = lhs;
    last_rhs = rhs;
    have_substitute = true;
}

// Returns 0 once the text is used up and only then clears hist_feeding, so the reader makes one
// call more than there are characters.
int hist_feed_char() {
    if (fed_at < fed_text.size())
        return fed_text[fed_at++];
    if (!fed_text.empty()) {
        fed_text.clear();
        fed_at = 0;
    }
    hist_feeding = false;
    return 0;
}

// Handles a reference when first is 0; otherwise first is the delimiter of the quick form, applied
// to the newest event. False means the history character stays literal; true means it was
// consumed, with the words now being fed or an error deferred.
bool hist_substitute(int first) {
    std::vector<hist_text> words;
    int c = getch();
    bool braced = false;
    if (!first) {
        if (c == '{') {
            braced = true;
            c = getch();
        }
        bool error = false;
        if (!find_event(c, words, error)) {
            unread_input_char(c);
            // No reference after all: the brace stays with the history character, as typed.
            if (braced && !error) {
                static const qchar brace[] = {'{', 0};
                push_lookahead(brace);
            }
            return error;
        }
    } else {
        hist_event *e = event_numbered(current_event);
        if (!e) {
            unread_input_char(c);
            defer_error(e_event_not_found, std::to_string(current_event).c_str());
            return true;
        }
        found_event(e, words);
    }
    hist_substituted = 1;
    int last = static_cast<int>(words.size()) - 1;
    int lo = 0, hi = last;
    bool ok = true;
    if (first) {
        unread_input_char(c);
        // Puts the delimiter where substitute_modifier expects it, so "^old^new" runs through the
        // same code as "!!:s^old^new".
        c = first;
        ok = substitute_modifier(c, words, false, false);
    } else if (c == ':' || c == '^' || c == '$' || c == '*' || c == '-' || c == '%') {
        bool modifiers_now = false;
        if (c == ':') {
            c = getch();
            int b = c & CHAR_MASK;
            // After a colon, a letter, "_" or "&" begins a modifier, as in "!!:h", while anything
            // else is read as a word selector, as in "!!:2".
            modifiers_now = c >= 0 && !(c & CHAR_QUOTED) && (b == '_' || b == '&' || (b < 0x100 && char_is(b, CC_LETTER)));
        }
        if (modifiers_now) {
            std::vector<hist_text> chosen = words;
            ok = read_modifiers(c, chosen, true);
            words = chosen;
        } else {
            ok = read_selector(c, last, lo, hi);
        }
    }
    // The selection is cut out before the modifiers run, so in "!!:2:s/a/b/" only word 2 is
    // searched and changed.
    if (ok && (lo > 0 || hi < last)) {
        std::vector<hist_text> chosen;
        for (int i = lo; i <= hi && i <= last; ++i)
            chosen.push_back(words[i]);
        words = chosen;
        lo = 0;
        hi = static_cast<int>(words.size()) - 1;
    }
    if (ok)
        ok = read_modifiers(c, words, false);
    // Braces separate a reference from the text after it: in "!{cc}x" the "x" follows the fed
    // words. The missing brace is reported only if no earlier error was deferred.
    if (braced) {
        if (c == '}')
            c = getch();
        else if (ok) {
            defer_error(e_bad_bang_form);
            ok = false;
        }
    }
    unread_input_char(c);
    if (ok)
        feed_words(words, 0, static_cast<int>(words.size()) - 1);
    return true;
}

// Without global only the first word that changes is altered; with it every word is tried. With
// repeat a word is worked on until it stops changing: replacing "a" by "b" in "banana" gives
// "bbnana", then "bbnbna", then "bbnbnb". Returns false when no word changed, which callers report
// as a failed modifier.
bool apply_history_modifier(std::vector<hist_text> &words, qchar letter, bool global, bool repeat,
                            const hist_text &lhs, const hist_text &rhs) {
    bool any = false;
    for (hist_text &w : words) {
        bool changed_word = false;
        // The limit ends repeats that never settle, such as replacing "a" by "aa", where each
        // round leaves a new match.
        for (int rounds = 0; rounds < 100; ++rounds) {
            hist_text out;
            if (letter == 's') {
                auto at = std::search(w.begin(), w.end(), lhs.begin(), lhs.end());
                if (lhs.empty() || at == w.end())
                    break;
                out.assign(w.begin(), at);
                for (std::size_t i = 0; i < rhs.size(); ++i) {
                    // A plain "&" on the right side stands for the matched text and "\&" for the
                    // character itself: matching "ab" with "<&>" gives "<ab>".
                    if (rhs[i] == '\\' && i + 1 < rhs.size() && rhs[i + 1] == '&') {
                        out.push_back('&');
                        ++i;
                    } else if (rhs[i] == '&') {
                        out.insert(out.end(), lhs.begin(), lhs.end());
                    } else {
                        out.push_back(rhs[i]);
                    }
                }
                out.insert(out.end(), at + static_cast<std::ptrdiff_t>(lhs.size()), w.end());
                // The oversized result is dropped and the word keeps the text it had after the
                // previous round.
                if (out.size() > SUBST_SIDE_MAX) {
                    defer_error(e_substitution_buffer_overflow);
                    break;
                }
            } else {
                // apply_modifier takes a zero-terminated string, so the terminator is added for
                // the call and removed again. Its result belongs to this function and is freed
                // once copied; null means the modifier does not apply to the word.
                w.push_back(0);
                qchar *result = apply_modifier(w.data(), letter);
                w.pop_back();
                if (!result)
                    break;
                out = text_of_word(result);
                std::free(result);
            }
            // A result equal to the word does not count as a change, so without global the search
            // for a word to alter moves on to the next one.
            if (out == w)
                break;
            w = out;
            changed_word = true;
            if (!repeat)
                break;
        }
        if (changed_word) {
            any = true;
            if (!global)
                break;
        }
    }
    return any;
}

}  // namespace vorn
