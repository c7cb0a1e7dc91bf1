// The key maps and the multi-key sequence tree: decoding the key escapes users type, shorter
// sequences replacing longer ones, deletion of whole branches, the end of input inside a
// sequence, the meta keys under each locale rule, the vi set-up, and the bounded listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_session.h"
#include "ed.screen.h"
#include "sh.print.h"

using namespace vorn;

namespace {

// Going through unsigned char keeps a byte such as 0xe2 from turning negative where char is
// signed. No closing 0 is added: callers that hand the keys on as a terminated string push one
// themselves, the others pass the length.
std::vector<qchar> keys_of(const std::string &text) {
    std::vector<qchar> k;
    for (unsigned char c : text) k.push_back(c);
    return k;
}

// Looks a sequence up, its later keys taken as typed input.
int lookup(const std::string &text, binding_value &value) {
    // The text must hold at least one key, as substr(1) throws on an empty string. For "\x1b[A"
    // the key 27 goes in as the argument while "[A" waits on the macro stack as if typed next.
    std::vector<qchar> rest = keys_of(text.substr(1));
    rest.push_back(0);
    // A one-key text stacks nothing, so a key that leads longer sequences meets the end of input.
    if (text.size() > 1) stack_input_macro(rest.data());
    qchar first = static_cast<unsigned char>(text[0]);
    int kind = lookup_key_sequence(first, value);
    // A lookup can stop before it has read all the stacked keys; whatever is left must go, or the
    // next lookup would read it as its own input.
    empty_macro_stack();
    return kind;
}

void add_command(const std::string &text, int command) {
    std::vector<qchar> k = keys_of(text);
    add_key_sequence({k.data(), static_cast<int>(k.size())}, command_binding_value(command), XK_COMMAND);
}

// The first flush throws away what earlier steps printed, so the result holds the listing alone.
std::string listing_of(edit_session &session, const std::string &text) {
    session.out.flushed();
    std::vector<qchar> k = keys_of(text);
    key_text keys{k.data(), static_cast<int>(k.size())};
    show_key_sequences(&keys);
    return session.out.flushed();
}

struct escape_case {
    const char *text;
    int value;
    int used;  // characters of the text the escape took
};

class KeyEscapes : public ::testing::TestWithParam<escape_case> {};

// The closing 0 is what tells the decoder that nothing follows a lone backslash or caret.
TEST_P(KeyEscapes, Decode) {
    const escape_case &c = GetParam();
    captured_output out;
    std::vector<qchar> text = keys_of(c.text);
    text.push_back(0);
    const qchar *p = text.data();
    EXPECT_EQ(decode_key_escape(p), c.value);
    // The decoder leaves p on the last character it took, not behind it: after "\033" p stands at
    // offset 3, and adding 1 gives the 4 characters used. A caller's loop has to step on by one
    // itself.
    EXPECT_EQ(p - text.data() + 1, c.used);
}

// "\7x" ends its octal digits at the x and gives 7. "\400" is 256, too large for a char, so it
// gives 0 although its four characters are consumed. "^1" is no control character: the caret
// stands for itself and the 1 is left for the next call. A lone backslash or caret gives -1.
const escape_case escape_cases[] = {
    {"\\033", 27, 4}, {"\\e", 27, 2},   {"^[", 27, 2},    {"^?", 127, 2},  {"^a", 1, 2},
    {"^A", 1, 2},     {"\\n", 10, 2},   {"\\t", 9, 2},    {"\\7x", 7, 2},  {"\\377", 255, 4},
    {"\\400", 0, 4},  {"\\q", 'q', 2},  {"^1", '^', 1},   {"\\", -1, 1},   {"^", -1, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyEscapes, ::testing::ValuesIn(escape_cases));

TEST(KeyEscapes, RefusalsSayWhy) {
    captured_output out;
    std::vector<qchar> big = keys_of("\\400");
    big.push_back(0);
    const qchar *p = big.data();
    decode_key_escape(p);
    std::vector<qchar> lone = keys_of("^");
    lone.push_back(0);
    p = lone.data();
    decode_key_escape(p);
    EXPECT_EQ(out.flushed(), "Octal constant does not fit in a char.\nSomething must follow: ^\n");
}

// Binding ESC [ A turns ESC [ into a mere prefix, so its own command is lost. Binding ESC [ again
// cuts off what hung below it, which is why the last listing no longer finds ESC [ A.
TEST(KeySequences, LongerSequenceHidesTheShorterOneUntilItIsBoundAgain) {
    edit_session session;
    binding_value v;
    add_command("\x1b[", F_YANK_KILL);
    add_command("\x1b[A", F_TOBEG);
    EXPECT_EQ(lookup("\x1b[A", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_TOBEG);
    // A failed match is reported as a string binding with a null pointer, so the kind alone does
    // not tell whether something was found.
    EXPECT_EQ(lookup("\x1b[x", v), XK_STRING);
    EXPECT_EQ(v.string, nullptr);
    add_command("\x1b[", F_YANK_KILL);
    EXPECT_EQ(lookup("\x1b[", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_YANK_KILL);
    EXPECT_EQ(listing_of(session, "\x1b[A"), "Unbound extended key \"^[[A\"\n");
}

TEST(KeySequences, DeletingTheOnlySequenceRemovesItsBranch) {
    edit_session session;
    // The literal is split because a hex escape takes as many hex digits as follow it, and a and b
    // are hex digits.
    add_command("\x07" "ab", F_TOBEG);
    std::vector<qchar> k = keys_of("\x07" "ab");
    EXPECT_EQ(delete_key_sequence({k.data(), 3}), 0);
    // Asking for the first key, not the whole sequence, shows that the nodes leading to the
    // deleted end are gone too.
    EXPECT_EQ(listing_of(session, "\x07"), "Unbound extended key \"^G\"\n");
}

TEST(KeySequences, EndOfInputInsideASequenceIsEndOfFile) {
    edit_session session;
    add_command("\x07" "ab", F_TOBEG);
    binding_value v;
    // With no second key stacked, the result is a real command, unlike the null string that a
    // wrong second key gives.
    EXPECT_EQ(lookup("\x07", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_SEND_EOF);
}

TEST(KeySequences, EmptyKeysAndLeadInCommandsAreRefused) {
    edit_session session;
    session.out.flushed();
    add_key_sequence({nullptr, 0}, command_binding_value(F_TOBEG), XK_COMMAND);
    qchar k = 7;
    // F_XKEY is the key map's mark for a key that leads sequences, so it cannot also be the
    // command at the end of one.
    add_key_sequence({&k, 1}, command_binding_value(F_XKEY), XK_COMMAND);
    EXPECT_EQ(delete_key_sequence({nullptr, 0}), -1);
    EXPECT_EQ(session.out.flushed(),
              "AddXkey: Null extended-key not allowed.\n"
              "AddXkey: sequence-lead-in command not allowed\n"
              "DeleteXkey: Null extended-key not allowed.\n");
}

// Sixty control characters print as two each, 120 in all; with the 55 characters of the message
// before them an uncut listing would pass the limit of 160.
TEST(KeySequences, ListingStopsAtTheEndOfItsPrintBuffer) {
    edit_session session;
    add_command(std::string(60, '\x01'), F_TOBEG);
    std::string listing = listing_of(session, "\x01");
    std::string expected = "Some extended keys too long for internal print buffer \"";
    // This has to stop the test on failure: a listing shorter than five characters would make the
    // size minus 5 below wrap round and substr throw.
    ASSERT_EQ(listing.compare(0, expected.size(), expected), 0) << listing;
    EXPECT_LT(listing.size(), 160u);
    EXPECT_EQ(listing.substr(listing.size() - 5), "...\"\n");
}

// Nine bytes hold the opening quote, three "^A" pairs, the closing quote and the terminator: 1 + 6
// + 1 + 1. A fourth pair is left out whole, not split, so that the closing quote still fits.
TEST(KeySequences, FormattingNeverPassesTheBuffer) {
    std::vector<qchar> k(40, 1);
    char buffer[9];
    format_key_string({k.data(), 40}, buffer, sizeof buffer, "\"\"");
    EXPECT_EQ(std::string(buffer), "\"^A^A^A\"");
}

// 0xe2 is the letter b with the top bit set. Once such bytes can be displayed they insert
// themselves, and ESC b remains as the way to the same command.
TEST(MetaKeys, AsciiOnlyDisplayKeepsTheMetaBindings) {
    ascii_only_display = 1;
    bind_emacs_keys();
    EXPECT_EQ(main_key_map[0xe2], F_WORDBACK);
    ascii_only_display = 0;
    norebind_flag = 0;
    bind_emacs_keys();
    EXPECT_EQ(main_key_map[0xe2], F_INSERT);
    edit_session session;
    binding_value v;
    EXPECT_EQ(lookup("\x1b" "b", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_WORDBACK);
    ascii_only_display = 1;
}

TEST(MetaKeys, NoRebindKeepsTheMetaBindingsWhateverTheLocale) {
    ascii_only_display = 0;
    norebind_flag = 1;
    bind_emacs_keys();
    EXPECT_EQ(main_key_map[0xe2], F_WORDBACK);
    // Both flags go back before the last binding, so the shared map is not left as this case made
    // it.
    norebind_flag = 0;
    ascii_only_display = 1;
    bind_emacs_keys();
}

TEST(ViKeys, EscapeEntersCommandModeWhereItLeadsSequences) {
    bind_vi_keys();
    EXPECT_EQ(main_key_map[27], F_V_CMD_MODE);
    EXPECT_EQ(alternative_key_map[27], F_XKEY);
    EXPECT_EQ(alternative_key_map['['], F_XKEY);
    edit_session session(true);
    binding_value v;
    // An arrow key sends ESC [ A. In insert mode the ESC already switches to command mode, so the
    // remaining "[A" must work as a sequence of its own there.
    EXPECT_EQ(lookup("[A", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_UP_HIST);
    EXPECT_EQ(lookup("\x1b?", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_HELPME);
}

TEST(CommandNames, EveryRowNamesAKnownCommandAndSharedNamesShareIt) {
    init_editor_command_names();
    int rows = 0;
    // The table ends at a row with a null name, and the count must agree with EDITOR_NAME_ROWS, so
    // a new row needs the constant changed too.
    for (const editor_command_row *row = editor_command_names; row->name; ++row, ++rows) {
        EXPECT_GT(row->index, 0) << row->name;
        EXPECT_LT(row->index, EDITOR_COMMAND_COUNT) << row->name;
        EXPECT_NE(row->index, 62) << row->name;
    }
    EXPECT_EQ(rows, EDITOR_NAME_ROWS);
    auto index_of = [](const char *name) {
        for (const editor_command_row *row = editor_command_names; row->name; ++row)
            if (std::string(row->name) == name) return row->index;
        return -1;
    };
    EXPECT_EQ(index_of("transpose-gosling"), index_of("gosmacs-transpose-chars"));
    EXPECT_EQ(index_of("vi-chg-case"), index_of("change-case"));
    EXPECT_EQ(index_of("vi-chg-to-eol"), index_of("change-till-end-of-line"));
}

}  // namespace

namespace {

// The terminal's own arrow strings, set for the test and cleared after it.
struct arrow_capabilities {
    // The initializer runs before the constructor's body sets the flag, so it keeps the old value.
    bool saved_loaded = capabilities_loaded;
    arrow_capabilities(const char *left, const char *up) {
        store_capability_string(CAP_kl, left);
        store_capability_string(CAP_ku, up);
        capabilities_loaded = true;
    }
    // Binding reads the stored strings, so they are cleared and the flag is restored before the
    // keys are bound again; otherwise the test's arrows would stay in the maps.
    ~arrow_capabilities() {
        store_capability_string(CAP_kl, nullptr);
        store_capability_string(CAP_ku, nullptr);
        capabilities_loaded = saved_loaded;
        bind_emacs_keys();
    }
};

TEST(TerminalArrows, OneCharacterArrowOnAnUnboundKeyIsBoundDirectly) {
    // The strings must be in place before the keys are bound.
    arrow_capabilities caps("\x07", "\x01");
    bind_emacs_keys();
    EXPECT_EQ(main_key_map[7], F_CHARBACK);
    EXPECT_EQ(main_key_map[1], F_TOBEG);  // bound already: left alone
}

TEST(TerminalArrows, LongerArrowStringBecomesASequence) {
    // The order of declaration counts: the session is set up with the arrow string stored and is
    // destroyed before the string is cleared.
    arrow_capabilities caps("\x1b[1D", nullptr);
    edit_session session;
    binding_value v;
    EXPECT_EQ(lookup("\x1b[1D", v), XK_COMMAND);
    EXPECT_EQ(v.command, F_CHARBACK);
}

}  // namespace
