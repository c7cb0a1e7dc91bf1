// The code generator: copies the skeleton (built in, or a -S file) section by section and writes,
// at each of its markers, the tables of the chosen representation, the state-machine fragments,
// the macros of the features in use and the user's definitions, prolog and actions, and finally
// has the rules scanner copy section 3 of the rules file.
#include "morl.h"
#include "ecs.h"
#include "misc.h"
#include "scan.h"
#include "sym.h"
#include "dfa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace morl {

// The built-in lines carry no newline; next_skeleton_line adds it. They are used when no
// skeleton_file is open.
extern const char *const skeleton_lines[];
extern const int skeleton_line_count;

namespace {

// Nesting depth of the generated code, in steps of 8 columns. The gen_ fragments write at whatever
// level their caller has set, so a marker writer that changes it must leave it at 0 for writers
// such as write_tables_and_definitions, which rely on that.
int indent_level = 0;
// Keeps its place between calls, so that each copied section starts just after the marker that
// ended the one before.
int skeleton_index = 0;  // next built-in skeleton line

// The option variables are on only when positive; 0 and negative values both count as off here.
bool compressed() { return full_table <= 0 && fast_table <= 0; }
bool use_ecs() { return equiv_classes > 0; }
// Meta classes serve the template rows of the compressed form, and yy_meta is written only with
// those tables, so the other two forms must not refer to it.
bool use_meta() { return meta_classes > 0 && compressed(); }

void do_indent()
{
    int columns = indent_level * 8;
    while (columns >= 8) {
        write_counted_char('\t');
        columns -= 8;
    }
    while (columns-- > 0)
        write_counted_char(' ');
}

void indent_puts(const std::string &text)
{
    do_indent();
    write_counted_line(text);
}

void indent_up() { ++indent_level; }
void indent_down() { --indent_level; }

// The three parts of the action text: section-1 definitions, section-2 prolog, rule actions.
enum action_part { DEFINITIONS_PART, PROLOG_PART, ACTIONS_PART };

// Writes one part of the action text.  A part ends at the NUL that closed it (or at the end of
// the text when it was never closed), so NULs inside user code are kept; a part never begun
// is empty.
void write_action_part(action_part part)
{
    size_t start = 0;
    size_t end = action_text.size();
    if (part == DEFINITIONS_PART) {
        // The offset points just past the NUL that closed the part before, so one less leaves the
        // NUL out: definitions of 2 characters put the prolog at offset 3, and end becomes 2.
        // Offset 0 stands for a part never begun.
        if (prolog_offset > 0)
            end = prolog_offset - 1;
    } else if (part == PROLOG_PART) {
        if (prolog_offset == 0)
            return;
        start = prolog_offset;
        if (actions_offset > prolog_offset)
            end = actions_offset - 1;
    } else {
        if (actions_offset == 0)
            return;
        start = actions_offset;
    }
    if (start < end)
        write_counted(action_text.substr(start, end - start));
}

// Table declarations: the element type follows the largest value stored (and -Ca).
void start_table(const char *type, const char *name, int size)
{
    write_counted_fmt("static yyconst %s %s[%d] =\n    {   0,\n", type, name, size);
}

const char *short_or_long(bool wide)
{
    return wide ? "long int" : "short int";
}

// Decides by magnitude for the table as a whole: a single entry of 32768 or -32768 makes every
// element long, while 32767 still fits a short. The hint is a lower bound for the largest value,
// and wide_tables skips the search.
bool needs_long(const std::vector<int> &values, long threshold_hint)
{
    if (wide_tables > 0)
        return true;
    long widest = threshold_hint;
    for (int v : values)
        widest = std::max(widest, static_cast<long>(std::abs(v)));
    return widest > 32767;
}

// The declared size counts slot 0, although whatever values[0] holds is not used: {0, 5, 7} is
// declared with size 3 and only 5 and 7 are emitted here. The vector must therefore have at least
// that first entry.
void write_int_table(const char *type, const char *name, const std::vector<int> &values)
{
    // values[0] is the leading 0 the declaration writes itself.
    start_table(type, name, static_cast<int>(values.size()));
    for (size_t i = 1; i < values.size(); ++i)
        emit_table_entry(values[i]);
    close_table_init();
}

// force_long can only widen the table; passing false still lets a large entry choose long.
void write_short_long_table(const char *name, const std::vector<int> &values, bool force_long)
{
    write_int_table(short_or_long(force_long || needs_long(values, 0)), name, values);
}

// Builds the C expression for the class of the current character. The advancing form moves yy_cp
// as a side effect, so it may stand only where the generated code evaluates it once per character,
// as in the step of the fast match loop.
std::string char_map(bool advance)
{
    const char *cp = advance ? "*++yy_cp" : "*yy_cp";
    if (use_ecs())
        return std::string("yy_ec[YY_SC_TO_UI(") + cp + ")]";
    return std::string("YY_SC_TO_UI(") + cp + ")";
}

// ---------------------------------------------------------------------------------------------
// State-machine fragments

void gen_backing_up()
{
    if (!need_last_accepting())
        return;
    // In the fast form a state is a pointer to its base slot, and gen_fast_tables puts the
    // accepting number in the slot just before it.
    if (fast_table > 0)
        indent_puts("if ( yy_current_state[-1].yy_nxt )");
    else
        indent_puts("if ( yy_accept[yy_current_state] )");
    indent_up();
    indent_puts("{");
    indent_puts("yy_last_accepting_state = yy_current_state;");
    indent_puts("yy_last_accepting_cpos = yy_cp;");
    indent_puts("}");
    indent_down();
}

// With REJECT the state stack does the backing up, and without backing-up states action 0 cannot
// arise from them, so both cases need no such action.
void gen_bu_action()
{
    if (reject_in_effect || backing_up_states == 0)
        return;
    indent_level = 3;
    indent_puts("case 0: /* must back up */");
    indent_puts("/* undo the effects of YY_DO_BEFORE_ACTION */");
    indent_puts("*yy_cp = yy_hold_char;");
    // Full and fast loops record the position after the transition but before ++yy_cp, so it names
    // the last character of the token and the end is one further. Compressed tables record before
    // the transition, when yy_cp already stands at the end.
    if (fast_table > 0 || full_table > 0)
        indent_puts("yy_cp = yy_last_accepting_cpos + 1;");
    else
        // Backing-up states in compressed tables back up before they match.
        indent_puts("yy_cp = yy_last_accepting_cpos;");
    indent_puts("yy_current_state = yy_last_accepting_state;");
    indent_puts("goto yy_find_action;");
    write_counted_char('\n');
    indent_level = 0;
}

// Every start condition has two start states side by side, the second for the beginning of a line;
// adding YY_AT_BOL() picks between them. The fast form needs the list because its states are
// pointers, whereas elsewhere yy_start is itself the state number.
void gen_start_state()
{
    if (fast_table > 0) {
        if (line_start_rules > 0)
            indent_puts("yy_current_state = yy_start_state_list[yy_start + YY_AT_BOL()];");
        else
            indent_puts("yy_current_state = yy_start_state_list[yy_start];");
        return;
    }
    indent_puts("yy_current_state = yy_start;");
    if (line_start_rules > 0)
        indent_puts("yy_current_state += YY_AT_BOL();");
    // The start state goes on the stack before any character is read, so the stack holds one state
    // more than the characters matched and popping can get back to the empty match.
    if (reject_in_effect) {
        indent_puts("yy_state_ptr = yy_state_buf;");
        indent_puts("*yy_state_ptr++ = yy_current_state;");
    }
}

// A token longer than the REJECT state buffer stops the scanner instead of overrunning it.
void gen_state_push()
{
    // The limit has to agree with the size YY_BUF_SIZE + 2 that write_tables_and_definitions gives
    // yy_state_buf.
    indent_puts("if ( yy_state_ptr >= yy_state_buf + YY_BUF_SIZE + 2 )");
    indent_up();
    indent_puts("YY_FATAL_ERROR( \"token too large for the REJECT state buffer\" );");
    indent_down();
    indent_puts("*yy_state_ptr++ = yy_current_state;");
}

// Wraps a fragment of the NUL transition so that it runs only when the NUL did not jam.
void gen_unless_jam(void (*fragment)())
{
    // The braces are needed because the fragments passed in write more than one statement.
    indent_puts("if ( ! yy_is_jam )");
    indent_up();
    indent_puts("{");
    fragment();
    indent_puts("}");
    indent_down();
}

// Writes a lookup along the default chain. For state 7 with base 40 and class 3, slot 43 belongs
// to the state only if yy_chk[43] is 7; otherwise the state becomes yy_def[7] and the test is
// repeated. The chain ends at the jam state at the latest, whose row has to answer for all
// classes.
void gen_next_compressed_state(const std::string &map)
{
    indent_puts("register YY_CHAR yy_c = " + map + ";");
    // The meta class is looked up with the class, before the default chain needs it: a step
    // into a template then waits for no further load, and the choice compiles without a jump.
    if (use_meta())
        indent_puts("register YY_CHAR yy_meta_c = yy_meta[(unsigned int) yy_c];");
    // This must precede the loop below, which overwrites yy_current_state with default states that
    // were never really entered.
    gen_backing_up();
    indent_puts("while ( yy_chk[yy_base[yy_current_state] + yy_c] != yy_current_state )");
    indent_up();
    indent_puts("{");
    indent_puts("yy_current_state = (int) yy_def[yy_current_state];");
    if (use_meta()) {
        // Templates never chain to templates, so the meta class is taken at most once.
        do_indent();
        // Template 1 is numbered dfa_count + 2, directly after the jam state, as
        // gen_compressed_tables translates it. With 100 states the test is therefore against 102.
        // Template rows are indexed by meta class, so yy_c has to change before the next yy_chk
        // test.
        write_counted_fmt("if ( yy_current_state >= %d )\n", dfa_count + 2);
        indent_up();
        indent_puts("yy_c = yy_meta_c;");
        indent_down();
    }
    indent_puts("}");
    indent_down();
    indent_puts("yy_current_state = yy_nxt[yy_base[yy_current_state] + (unsigned int) yy_c];");
}

// Writes one transition on the character at yy_cp without moving yy_cp. Text scanned again may
// hold real NULs, and worry_about_nuls asks for code that treats them as characters.
void gen_next_state(bool worry_about_nuls)
{
    std::string map;
    // Entry 0 of yy_ec is 0, not the class of NUL, so a NUL must be replaced by nul_ec before the
    // lookup. With the NUL table the character is tested separately and the plain map is enough.
    if (worry_about_nuls && !use_nul_table) {
        if (use_ecs())
            map = format_message("(*yy_cp ? yy_ec[YY_SC_TO_UI(*yy_cp)] : %d)", nul_ec);
        else
            map = format_message("(*yy_cp ? YY_SC_TO_UI(*yy_cp) : %d)", nul_ec);
    } else {
        map = char_map(false);
    }

    // In the compressed form the bookkeeping has to come before the test, since the yy_NUL_trans
    // branch writes none of its own. The other branch records the same state and position a second
    // time, which changes nothing.
    if (worry_about_nuls && use_nul_table) {
        if (compressed())
            gen_backing_up();
        indent_puts("if ( *yy_cp )");
        indent_up();
        indent_puts("{");
    }

    if (full_table > 0)
        indent_puts("yy_current_state = yy_nxt[yy_current_state][" + map + "];");
    else if (fast_table > 0)
        indent_puts("yy_current_state += yy_current_state[" + map + "].yy_nxt;");
    else
        gen_next_compressed_state(map);

    if (worry_about_nuls && use_nul_table) {
        indent_puts("}");
        indent_down();
        indent_puts("else");
        indent_up();
        indent_puts("yy_current_state = yy_NUL_trans[yy_current_state];");
        indent_down();
    }

    // These two forms record the state just entered, whereas the compressed step has recorded the
    // one it left. gen_bu_action's correction by one character depends on this difference.
    if (fast_table > 0 || full_table > 0)
        gen_backing_up();
    if (reject_in_effect)
        gen_state_push();
}

// Writes the loop that runs the automaton until it can go no further. How yy_cp and
// yy_current_state are left differs with the table form, and gen_find_action, gen_bu_action and
// write_nul_resume each count on the form's own convention.
void gen_next_match()
{
    std::string map = char_map(false);
    std::string map_advance = char_map(true);
    if (full_table > 0) {
        // A positive entry is a real target. Any other value ends the loop before yy_cp moves, and
        // its negation, written below, is the state from which the action is taken.
        indent_puts("while ( (yy_current_state = yy_nxt[yy_current_state][" + map + "]) > 0 )");
        indent_up();
        if (need_last_accepting()) {
            indent_puts("{");
            gen_backing_up();
            write_counted_char('\n');
        }
        indent_puts("++yy_cp;");
        if (need_last_accepting())
            indent_puts("}");
        indent_down();
        write_counted_char('\n');
        indent_puts("yy_current_state = -yy_current_state;");
    } else if (fast_table > 0) {
        indent_puts("{");
        indent_puts("register yyconst struct yy_trans_info *yy_trans_info;\n");
        indent_puts("register YY_CHAR yy_c;\n");
        // A slot belongs to the current state only if its yy_verify equals the class used to reach
        // it. The for step advances yy_cp, so the body needs no increment, and yy_cp stays on the
        // character that failed.
        indent_puts("for ( yy_c = " + map + ";");
        indent_puts("      (yy_trans_info = &yy_current_state[(unsigned int) yy_c])->");
        indent_puts("yy_verify == yy_c;");
        indent_puts("      yy_c = " + map_advance + " )");
        indent_up();
        // Braces are written only when the bookkeeping adds a second statement to the loop body;
        // the closing one below depends on the same condition.
        if (need_last_accepting())
            indent_puts("{");
        indent_puts("yy_current_state += yy_trans_info->yy_nxt;");
        if (need_last_accepting()) {
            write_counted_char('\n');
            gen_backing_up();
            indent_puts("}");
        }
        indent_down();
        indent_puts("}");
    } else {
        // The test comes after the step, so yy_cp has already moved past the character that led
        // into the jam state. The restoring lines below, or the popping of the state stack under
        // REJECT, undo that.
        indent_puts("do");
        indent_up();
        indent_puts("{");
        gen_next_state(false);
        indent_puts("++yy_cp;");
        indent_puts("}");
        indent_down();
        do_indent();
        // A base equal to jam_base marks a state from which there is nothing but the jam. Stopping
        // there spares an interactive scanner from asking for a character beyond the token, while
        // the other loop has to read one in order to jam.
        if (interactive > 0)
            write_counted_fmt("while ( yy_base[yy_current_state] != %d );\n", jam_base);
        else
            write_counted_fmt("while ( yy_current_state != %d );\n", jam_state);
        // The interactive loop may stop in an accepting state with nothing to undo, so
        // gen_find_action makes its backing up depend on the action number instead.
        if (!reject_in_effect && interactive <= 0) {
            // The match ran into the jam state: go back to the last accepting one.
            indent_puts("yy_cp = yy_last_accepting_cpos;");
            indent_puts("yy_current_state = yy_last_accepting_state;");
        }
    }
}

// The match REJECT returns to: where its text ends, its state stack and its accepting position.
void gen_remember_full_match()
{
    indent_puts("yy_full_match = yy_cp;");
    indent_puts("yy_full_state = yy_state_ptr;");
    indent_puts("yy_full_lp = yy_lp;");
}

// Turns the state left by the match loop into yy_act. Only the REJECT form searches: it walks the
// accepting list of a state and, when that is used up, gives back one character and tries the
// state before it.
void gen_find_action()
{
    if (fast_table > 0) {
        indent_puts("yy_act = yy_current_state[-1].yy_nxt;");
    } else if (full_table > 0) {
        indent_puts("yy_act = yy_accept[yy_current_state];");
    } else if (reject_in_effect) {
        // The top of the stack is the state in which the loop stopped. If that is the jam state,
        // its list is empty and the first round merely steps back one character.
        indent_puts("yy_current_state = *--yy_state_ptr;");
        indent_puts("yy_lp = yy_accept[yy_current_state];");
        write_counted_line("find_rule: /* we branch to this label when backing up */");
        indent_puts("for ( ; ; ) /* until we find what rule we matched */");
        indent_up();
        indent_puts("{");
        // A state's list runs from yy_accept[s] up to, but not including, yy_accept[s + 1]. The
        // REJECT macro jumps to find_rule after ++yy_lp, so it carries on with the next rule of
        // the same state.
        indent_puts("if ( yy_lp && yy_lp < yy_accept[yy_current_state + 1] )");
        indent_up();
        indent_puts("{");
        indent_puts("yy_act = yy_acclist[yy_lp];");
        // For rule 5 with variable trailing context, entry 0x2005 marks the end of the whole
        // pattern. The code then looks for 5 with the head mark, backing up until a state has it,
        // which leaves yy_cp at the end of the head. Ordinary entries met during the search are
        // passed over.
        if (variable_trail_seen > 0) {
            indent_puts("if ( yy_act & YY_TRAILING_HEAD_MASK ||");
            indent_puts("     yy_looking_for_trail_begin )");
            indent_up();
            indent_puts("{");
            indent_puts("if ( yy_act == yy_looking_for_trail_begin )");
            indent_up();
            indent_puts("{");
            indent_puts("yy_looking_for_trail_begin = 0;");
            indent_puts("yy_act &= ~YY_TRAILING_HEAD_MASK;");
            indent_puts("break;");
            indent_puts("}");
            indent_down();
            indent_puts("}");
            indent_down();
            indent_puts("else if ( yy_act & YY_TRAILING_MASK )");
            indent_up();
            indent_puts("{");
            indent_puts("yy_looking_for_trail_begin = yy_act & ~YY_TRAILING_MASK;");
            indent_puts("yy_looking_for_trail_begin |= YY_TRAILING_HEAD_MASK;");
            if (real_reject > 0) {
                // Remember the matched text in case REJECT backs up over it.
                gen_remember_full_match();
            }
            indent_puts("}");
            indent_down();
            indent_puts("else");
            indent_up();
            indent_puts("{");
            gen_remember_full_match();
            indent_puts("break;");
            indent_puts("}");
            indent_down();
            indent_puts("++yy_lp;");
            indent_puts("goto find_rule;");
        } else {
            // Only yy_full_match is saved here, because yy_full_state and yy_full_lp are declared
            // just for scanners with variable trailing context.
            indent_up();
            indent_puts("{");
            indent_puts("yy_full_match = yy_cp;");
            indent_puts("break;");
            indent_puts("}");
            indent_down();
        }
        indent_puts("}");
        indent_down();
        indent_puts("--yy_cp;");
        indent_puts("yy_current_state = *--yy_state_ptr;");
        indent_puts("yy_lp = yy_accept[yy_current_state];");
        indent_puts("}");
        indent_down();
    } else {
        indent_puts("yy_act = yy_accept[yy_current_state];");
        // The interactive loop can stop in a state that accepts nothing; 0 then means that the
        // last accepting state and position must be taken and the action looked up again.
        if (interactive > 0) {
            indent_puts("if ( yy_act == 0 )");
            indent_up();
            indent_puts("{ /* have to back up */");
            indent_puts("yy_cp = yy_last_accepting_cpos;");
            indent_puts("yy_current_state = yy_last_accepting_state;");
            indent_puts("yy_act = yy_accept[yy_current_state];");
            indent_puts("}");
            indent_down();
        }
    }
}

// Writes a single transition on NUL and sets yy_is_jam to tell whether it failed. Each form
// recognises failure in its own way: target 0 in the NUL table, a non-positive full entry, a
// verify mismatch, or the jam state.
void gen_nul_trans()
{
    // Compressed tables remember the state before the NUL here too: its match would be lost
    // otherwise, and backing up would return to an older position.
    if (need_last_accepting())
        indent_puts("register char *yy_cp = yy_c_buf_p;");
    write_counted_char('\n');
    if (use_nul_table) {
        if (compressed())
            gen_backing_up();
        indent_puts("yy_current_state = yy_NUL_trans[yy_current_state];");
        indent_puts("yy_is_jam = (yy_current_state == 0);");
        if (compressed() && reject_in_effect) {
            // The state stack keeps one state per character, the NUL's included.
            gen_unless_jam(gen_state_push);
        }
    } else if (full_table > 0) {
        do_indent();
        write_counted_fmt("yy_current_state = yy_nxt[yy_current_state][%d];\n", nul_ec);
        indent_puts("yy_is_jam = (yy_current_state <= 0);");
    } else if (fast_table > 0) {
        do_indent();
        write_counted_fmt("register int yy_c = %d;\n", nul_ec);
        indent_puts("register yyconst struct yy_trans_info *yy_trans_info;\n");
        indent_puts("yy_trans_info = &yy_current_state[(unsigned int) yy_c];");
        indent_puts("yy_current_state += yy_trans_info->yy_nxt;");
        // yy_trans_info still points at the slot looked up, so the test holds although
        // yy_current_state has been moved already.
        indent_puts("yy_is_jam = (yy_trans_info->yy_verify != yy_c);");
    } else {
        gen_next_compressed_state(format_message("%d", nul_ec));
        do_indent();
        write_counted_fmt("yy_is_jam = (yy_current_state == %d);\n", jam_state);
        if (reject_in_effect) {
            // Stack the state only for a transition really made, or the stack and the
            // buffer position part ways.
            gen_unless_jam(gen_state_push);
        }
    }
    // Full and fast forms record after the transition, so a NUL that jammed must be left out: no
    // state was entered and the old accepting position has to survive.
    if (need_last_accepting() && (fast_table > 0 || full_table > 0)) {
        write_counted_char('\n');
        gen_unless_jam(gen_backing_up);
    }
}

// ---------------------------------------------------------------------------------------------
// Tables

int accepting_number(int state)
{
    // The end-of-buffer state has no rule of its own. Its number, one past the last rule, must
    // equal the YY_END_OF_BUFFER that write_tables_and_definitions defines.
    if (state == end_of_buffer_state)
        return rule_count + 1;
    return dfa_accept_num[state];
}

void trace_accepts(int state, const std::vector<int> &list)
{
    if (trace_mode <= 0 || list.empty())
        return;
    std::fprintf(stderr, "state # %d accepts: ", state);
    for (size_t i = 0; i < list.size(); ++i)
        std::fprintf(stderr, i == 0 ? "[%d]" : ", [%d]", list[i]);
    std::fputc('\n', stderr);
}

// yy_accept without REJECT: each state's rule number, `slots` entries with the leading 0.
void write_plain_accept_table(int slots)
{
    // slots must be at least dfa_count + 1. Entries past the states stay 0, as do those of states
    // that accept nothing.
    std::vector<int> accept(static_cast<size_t>(slots), 0);
    for (int s = 1; s <= dfa_count; ++s) {
        accept[s] = accepting_number(s);
        if (accept[s] != 0)
            trace_accepts(s, {accept[s]});
    }
    write_short_long_table("yy_accept", accept, false);
}

void gen_ecs()
{
    std::vector<int> ec(static_cast<size_t>(char_set_size), 0);
    // Code 0 is left out because the table's leading 0 stands there; gen_fast_tables uses that
    // class 0 for the end of the buffer, and real NULs go through nul_ec.
    for (int c = 1; c < char_set_size; ++c) {
        int code = c;
        // Upper-case letters borrow the class of their lower-case partner, so 'A' gets the entry
        // of 'a' and both take the same transitions.
        if (caseless > 0 && c >= 'A' && c <= 'Z')
            code = c - 'A' + 'a';
        ec[c] = char_class(code);
    }
    write_int_table("int", "yy_ec", ec);
    if (trace_mode > 0) {
        std::fputs("\n\nEquivalence Classes:\n\n", stderr);
        // Prints eight columns read downwards: with 256 codes there are 32 rows, and the first
        // shows codes 0, 32, 64 and so on.
        int rows = char_set_size / 8;
        for (int j = 0; j < rows; ++j) {
            for (int i = j; i < char_set_size; i += rows) {
                std::string readable = printable_char(i);
                std::fprintf(stderr, "%4s = %-2d", readable.c_str(), char_class(i));
                std::fputc(' ', stderr);
            }
            std::fputc('\n', stderr);
        }
    }
}

// Writes the arrays that gen_next_compressed_state reads, turning the construction's marks for jam
// and templates into state numbers. It needs the final packed arrays, jam state and template
// count, and it also sets template_use_count and empty_entries for the statistics.
void gen_compressed_tables()
{
    if (reject_in_effect) {
        // Index 0 holds a dummy, so that yy_lp of 0 can mean no list. If state 1 accepts nothing
        // and state 2 accepts rules 3 and 7, yy_acclist starts 0, 3, 7 and yy_accept holds 1, 1, 3
        // for states 1 to 3.
        std::vector<int> acclist(1, 0);
        std::vector<int> accept(static_cast<size_t>(dfa_count) + 3, 0);
        for (int s = 1; s <= dfa_count; ++s) {
            accept[s] = static_cast<int>(acclist.size());
            std::vector<int> list;
            if (s == end_of_buffer_state)
                list.push_back(rule_count + 1);
            else
                list = dfa_accept_set[s];
            trace_accepts(s, list);
            for (int a : list) {
                // The head mark is stripped only to look up the rule type. A head entry keeps its
                // mark alone, while the entry for the whole pattern of a variable rule gains
                // TRAILING_MARK, so rule 5 is stored as 0x2005.
                int rule = a & ~TRAIL_HEAD_MARK;
                if (!(a & TRAIL_HEAD_MARK) && rule >= 1 && rule <= rule_count &&
                    rule_type[rule] == RULE_VARIABLE)
                    a += TRAILING_MARK;
                acclist.push_back(a);
            }
        }
        if (acclist.size() < 2)
            acclist.push_back(0);
        int end = static_cast<int>(acclist.size());
        // Equal start and end give the jam state an empty list. The REJECT search therefore passes
        // over it at once; the second slot exists because the search reads yy_accept one past the
        // current state.
        accept[dfa_count + 1] = end;
        accept[dfa_count + 2] = end;
        write_short_long_table("yy_acclist", acclist, false);
        write_short_long_table("yy_accept", accept, false);
    } else {
        // One more slot than the states: the lookup of the jam state reads it.
        write_plain_accept_table(dfa_count + 2);
    }

    if (use_ecs())
        gen_ecs();

    if (use_meta()) {
        if (trace_mode > 0)
            std::fputs("\n\nMeta-Equivalence Classes:\n", stderr);
        std::vector<int> meta(static_cast<size_t>(class_count) + 1, 0);
        for (int c = 1; c <= class_count; ++c) {
            // The sign only tells the representative from the others; the generated lookup needs
            // the bare meta class number.
            meta[c] = std::abs(meta_of_class[c]);
            if (trace_mode > 0)
                std::fprintf(stderr, "%d = %d\n", c, meta[c]);
        }
        write_int_table("int", "yy_meta", meta);
    }

    // template_count includes the jam row by now, so the numbering runs through the DFA states,
    // then the jam state, then the templates.
    int total = dfa_count + template_count;
    std::vector<int> base(static_cast<size_t>(total) + 1, 0);
    std::vector<int> def(static_cast<size_t>(total) + 1, 0);
    int template_uses = 0;
    for (int s = 1; s <= total; ++s) {
        int b = s < static_cast<int>(dfa_base.size()) ? dfa_base[s] : 0;
        base[s] = b == JAM_MARK ? jam_base : b;
        int d = s < static_cast<int>(dfa_def.size()) ? dfa_def[s] : 0;
        if (s <= dfa_count) {
            // JAM_MARK is negative too, so it must be tested before the template case. A default
            // of -1 means template 1 and becomes dfa_count + 2: with 100 states, -1 turns into 102
            // and -3 into 104.
            if (d == JAM_MARK) {
                d = jam_state;
            } else if (d < 0) {
                ++template_uses;
                d = dfa_count - d + 1;
            }
        } else if (s > jam_state) {
            // Templates fall back directly on the jam state, which bounds the default chain and
            // lets the generated code convert to a meta class just once.
            d = jam_state;
        }
        def[s] = d;
    }
    template_use_count = template_uses;
    write_short_long_table("yy_base", base, packed_end > 32699);
    write_short_long_table("yy_def", def, total > 32699);

    std::vector<int> nxt(static_cast<size_t>(packed_end) + 1, 0);
    std::vector<int> chk(static_cast<size_t>(packed_end) + 1, 0);
    empty_entries = 0;
    for (int i = 1; i <= packed_end; ++i) {
        // Free slots and entries without a target both lead to the jam state. A free slot keeps 0
        // in yy_chk, which no state number equals, so the lookup does not mistake it for an entry.
        nxt[i] = (packed_check[i] == 0 || packed_next[i] == 0) ? jam_state : packed_next[i];
        chk[i] = packed_check[i];
        if (chk[i] == 0)
            ++empty_entries;
    }
    // Both arrays take the same width: as soon as one of them needs long, the other is written as
    // long too.
    bool wide = total > 32699 || needs_long(nxt, 0) || needs_long(chk, 0);
    write_short_long_table("yy_nxt", nxt, wide);
    write_short_long_table("yy_chk", chk, wide);
}

// Only the accepting numbers and the class map are written here; the rows themselves are written
// at the end of the automaton's construction.
void gen_full_tables()
{
    write_plain_accept_table(dfa_count + 1);
    if (use_ecs())
        gen_ecs();
}

// Writes all states into one array of verify and offset pairs. A state is the address of its base
// slot: the slot before holds its action, the base itself is for the end of the buffer, and base +
// c holds the transition on class c.
void gen_fast_tables()
{
    const int n = class_count;
    int end = packed_end;
    // The final end-of-buffer state sits after everything: its action slot and its
    // end-of-buffer slot.
    int final_base = end + 2;
    std::vector<int> accept_of_slot;
    enum slot_kind : char { SLOT_FREE, SLOT_ACTION, SLOT_EOB, SLOT_TRANSITION };
    std::vector<char> kind(static_cast<size_t>(end) + 1, SLOT_FREE);
    std::vector<int> action(static_cast<size_t>(end) + 1, 0);
    // Slots whose check value is a class number are taken for transitions first; the state loop
    // after this then puts the two markers of every state, the zero row included, in their places.
    // Each base must be at least 1 so that its action slot exists.
    for (int i = 0; i <= end; ++i)
        if (packed_check[i] >= 1 && packed_check[i] <= n)
            kind[i] = SLOT_TRANSITION;
    for (int s = 0; s <= dfa_count; ++s) {
        int b = dfa_base[s];
        kind[b] = SLOT_EOB;
        kind[b - 1] = SLOT_ACTION;
        action[b - 1] = s == 0 ? 0 : dfa_accept_num[s];
        if (trace_mode > 0 && s > 0 && dfa_accept_num[s] != 0)
            trace_accepts(s, {dfa_accept_num[s]});
    }

    bool wide_next = wide_tables > 0 || end + n + 1 > 32699;
    write_counted_line("struct yy_trans_info");
    indent_up();
    indent_puts("{");
    indent_puts(wide_tables > 0 ? "long yy_verify;" : "short yy_verify;");
    indent_puts(std::string(wide_next ? "long" : "short") + " yy_nxt;");
    indent_puts("};");
    indent_down();

    // Room for every class past the final state, so that a lookup there reads a free slot.
    write_counted_fmt("static yyconst struct yy_trans_info yy_transition[%d] =\n", end + n + 3);
    write_counted_line("    {");
    int pairs = 0;
    auto pair = [&](int verify, int next) {
        emit_transition_pair(verify, next);
        ++pairs;
    };
    for (int i = 0; i <= end; ++i) {
        switch (kind[i]) {
        case SLOT_EOB:
            // Class 0 lands on the base slot itself and verifies there, so the end of the buffer
            // leads from any state to the final one.
            pair(0, final_base - i);
            break;
        case SLOT_ACTION:
            pair(0, action[i]);
            break;
        case SLOT_TRANSITION: {
            int c = packed_check[i];
            // The slot index less the class gives the base of the source state, so the entry is
            // the distance between two bases. From base 40 on class 3, slot 43 with a target at
            // base 100 stores 100 - (43 - 3) = 60.
            pair(c, dfa_base[packed_next[i]] - (i - c));
            break;
        }
        default:
            pair(0, 0);
            break;
        }
    }
    // The final end-of-buffer state: its action, then its end-of-buffer slot, which verifies
    // anything but the end of the buffer.
    pair(n + 1, rule_count + 1);
    // At the final state a second end-of-buffer character has class 0, which differs from this
    // verify of 1, so the match loop stops and finds the action written just before.
    pair(1, 0);
    if (pairs % 5 != 0)
        write_counted_char('\n');
    write_counted("    };\n\n");

    write_counted_fmt("static yyconst struct yy_trans_info *yy_start_state_list[%d] =\n",
                      2 * sc_count + 1);
    write_counted_line("    {");
    // Entry 0 points at the zero row; the rest follow the numbering of the start states, two for
    // each start condition, as gen_start_state indexes them.
    for (int s = 0; s <= 2 * sc_count; ++s)
        write_counted_fmt("    &yy_transition[%d],\n", dfa_base[s]);
    close_table_init();

    if (use_ecs())
        gen_ecs();
}

void gen_tables()
{
    if (fast_table > 0)
        gen_fast_tables();
    else if (full_table > 0)
        gen_full_tables();
    else
        gen_compressed_tables();
}

// ---------------------------------------------------------------------------------------------
// What each marker of the skeleton receives

// Where the text of this match starts in yytext: text kept by yymore came first and was counted
// with its own token.
const char *first_new_text()
{
    if (yymore_seen <= 0)
        return "0";
    return yytext_array > 0 ? "yy_prev_more_offset" : "YY_MORE_ADJ";
}

// The tables of the chosen form, the REJECT, yymore and yytext definitions, and the user's
// section-1 definitions.
void write_tables_and_definitions()
{
    write_counted_fmt("#define YY_NUM_RULES %d\n", rule_count);
    write_counted_fmt("#define YY_END_OF_BUFFER %d\n", rule_count + 1);
    if (char_set_size == 128)
        write_counted_line("#define YY_SEVEN_BIT_SCANNER 1");

    gen_tables();

    if (need_last_accepting() && cplusplus <= 0) {
        indent_puts("static yy_state_type yy_last_accepting_state;");
        indent_puts("static char *yy_last_accepting_cpos;\n");
    }

    if (use_nul_table) {
        std::vector<int> nul(static_cast<size_t>(dfa_count) + 1, 0);
        for (int s = 1; s <= dfa_count; ++s)
            nul[s] = nul_transition[s];
        write_int_table("yy_state_type", "yy_NUL_trans", nul);
    }

    if (debug_scanner > 0) {
        if (cplusplus <= 0) {
            indent_puts("extern int yy_morl_debug;");
            indent_puts("int yy_morl_debug = 1;\n");
        }
        // The default rule is number rule_count and has no entry, because the trace reports it
        // without a line. Slot 0 is always present, so the table is never empty.
        std::vector<int> lines(static_cast<size_t>(std::max(rule_count, 1)), 0);
        for (int r = 1; r < rule_count; ++r)
            lines[r] = rule_line[r];
        // The trace prints these with %d: a wide table is int, never long.
        write_int_table(needs_long(lines, 0) ? "int" : "short int", "yy_rule_linenum", lines);
    }

    if (reject_in_effect) {
        if (cplusplus <= 0) {
            write_counted_line("static yy_state_type yy_state_buf[YY_BUF_SIZE + 2], *yy_state_ptr;");
            write_counted_line("static char *yy_full_match;");
            write_counted_line("static int yy_lp;");
        }
        if (variable_trail_seen > 0) {
            if (cplusplus <= 0) {
                write_counted_line("static int yy_looking_for_trail_begin = 0;");
                write_counted_line("static int yy_full_lp;");
                write_counted_line("static int *yy_full_state;");
            }
            write_counted_fmt("#define YY_TRAILING_MASK 0x%x\n", TRAILING_MARK);
            write_counted_fmt("#define YY_TRAILING_HEAD_MASK 0x%x\n", TRAIL_HEAD_MARK);
        }
        // Each line but the last must end in a backslash to stay within the macro. The held
        // character goes back before yy_cp moves, since yy_cp still marks where it was taken from.
        write_counted_line("#define REJECT \\");
        write_counted_line("{ \\");
        write_counted_line("*yy_cp = yy_hold_char; /* undo effects of setting up yytext */ \\");
        if (track_lineno > 0)
            // The lines of the rejected text were counted; the next match counts its own.
            write_counted_line(std::string("{ int yyl; for ( yyl = ") + first_new_text() +
                               "; yyl < yyleng; ++yyl ) if ( yytext[yyl] == '\\n' ) "
                               "--yylineno; } \\");
        write_counted_line("yy_cp = yy_full_match; /* restore poss. backed-over text */ \\");
        // The search for the head has moved yy_lp and popped states since the full match was
        // noted, so both are restored. yy_state_ptr was saved after its decrement, which is why
        // *yy_state_ptr is the state wanted.
        if (variable_trail_seen > 0) {
            write_counted_line("yy_lp = yy_full_lp; /* restore orig. accepting pos. */ \\");
            write_counted_line("yy_state_ptr = yy_full_state; /* restore orig. state */ \\");
            write_counted_line("yy_current_state = *yy_state_ptr; /* restore curr. state */ \\");
        }
        write_counted_line("++yy_lp; \\");
        write_counted_line("goto find_rule; \\");
        write_counted_line("}");
    } else {
        write_counted_line("/* The intent behind this definition is that it'll catch");
        write_counted_line(" * any uses of REJECT which morl missed.");
        write_counted_line(" */");
        // The name is left undeclared, so a use of REJECT that was not noticed stops the
        // compilation of the scanner.
        write_counted_line("#define REJECT reject_used_but_not_detected");
    }

    // yyless gives back the end of the token; with yylineno its lines were counted already.
    if (track_lineno > 0)
        write_counted_line("#define YY_LESS_LINENO(n) { int yyl; for ( yyl = n; yyl < yyleng; "
                           "++yyl ) if ( yytext[yyl] == '\\n' ) --yylineno; }");
    else
        write_counted_line("#define YY_LESS_LINENO(n)");

    if (yymore_seen > 0) {
        // The array form keeps the length of the old text in yy_more_offset and appends the next
        // match there. The pointer form sets only a flag, and write_yymore_setup works out the
        // length when the next match starts.
        if (yytext_array > 0) {
            if (cplusplus <= 0) {
                indent_puts("static int yy_more_offset = 0;");
                indent_puts("static int yy_prev_more_offset = 0;");
            }
            indent_puts("#define yymore() (yy_more_offset = yy_morl_strlen( yytext ))");
            indent_puts("#define YY_NEED_STRLEN");
            indent_puts("#define YY_MORE_ADJ 0");
            // Reverses the last steps of write_yytext_copy, which added the offset to yyleng,
            // saved it and cleared it. A change to one needs the matching change to the other.
            indent_puts("#define YY_RESTORE_YY_MORE_OFFSET \\");
            indent_up();
            indent_puts("{ \\");
            indent_puts("yy_more_offset = yy_prev_more_offset; \\");
            indent_puts("yyleng -= yy_more_offset; \\");
            indent_puts("}");
            indent_down();
        } else {
            if (cplusplus <= 0) {
                indent_puts("static int yy_more_flag = 0;");
                indent_puts("static int yy_more_len = 0;");
            }
            indent_puts("#define yymore() (yy_more_flag = 1)");
            indent_puts("#define YY_MORE_ADJ yy_more_len");
            indent_puts("#define YY_RESTORE_YY_MORE_OFFSET");
        }
    } else {
        indent_puts("#define yymore() yymore_used_but_not_detected");
        indent_puts("#define YY_MORE_ADJ 0");
        indent_puts("#define YY_RESTORE_YY_MORE_OFFSET");
    }

    if (cplusplus <= 0) {
        if (yytext_array > 0) {
            write_counted_line("#ifndef YYLMAX");
            write_counted_line("#define YYLMAX 8192");
            write_counted_line("#endif\n");
            write_counted_line("char yytext[YYLMAX];");
            // The buffer pointer is no interface name: kept private so prefixed scanners link.
            write_counted_line("static char *yytext_ptr;");
        } else {
            write_counted_line("char *yytext;");
        }
    }

    write_action_part(DEFINITIONS_PART);
    emit_hash_line(output_file, false);
}

// The body of YY_INPUT: read() under -Cr, else a line at a time when interactive, or fread.
void write_input_macro()
{
    if (cplusplus > 0)
        return;
    if (read_input > 0) {
        write_counted_line("\tif ( (result = read( fileno(yyin), (char *) buf, max_size )) < 0 ) \\");
    } else {
        write_counted_line("\tif ( yy_current_buffer->yy_is_interactive ) \\");
        write_counted_line("\t\t{ \\");
        // c starts as something other than newline or EOF, so the tests after the loop are well
        // defined even if max_size is 0. When a newline ended the loop, n is still below max_size
        // and there is room to store it.
        write_counted_line("\t\tint c = '*', n; \\");
        write_counted_line("\t\tfor ( n = 0; n < max_size && \\");
        write_counted_line("\t\t\t     (c = getc( yyin )) != EOF && c != '\\n'; ++n ) \\");
        write_counted_line("\t\t\tbuf[n] = (char) c; \\");
        write_counted_line("\t\tif ( c == '\\n' ) \\");
        write_counted_line("\t\t\tbuf[n++] = (char) c; \\");
        write_counted_line("\t\tif ( c == EOF && ferror( yyin ) ) \\");
        write_counted_line("\t\t\tYY_FATAL_ERROR( \"input in morl scanner failed\" ); \\");
        write_counted_line("\t\tresult = n; \\");
        write_counted_line("\t\t} \\");
        write_counted_line("\telse if ( ((result = fread( buf, 1, max_size, yyin )) == 0) \\");
        write_counted_line("\t\t  && ferror( yyin ) ) \\");
    }
    // Completes the if left open by either branch above, so nothing may be written in between.
    // Having no backslash, it also ends the macro.
    write_counted_line("\t\tYY_FATAL_ERROR( \"input in morl scanner failed\" );");
}

// YY_RULE_SETUP: the beginning-of-line flag when rules anchor at line starts, then YY_USER_ACTION.
void write_rule_setup()
{
    indent_level = 0;
    indent_puts("#define YY_RULE_SETUP \\");
    indent_up();
    if (line_start_rules > 0) {
        // An empty match has no last character to look at and leaves the flag as it was.
        indent_puts("if ( yyleng > 0 ) \\");
        indent_up();
        indent_puts("yy_current_buffer->yy_at_bol = \\");
        indent_puts("\t\t(yytext[yyleng - 1] == '\\n'); \\");
        indent_down();
    }
    indent_puts("YY_USER_ACTION");
    indent_down();
}

// The yymore length taken before a match with a pointer yytext.
void write_yymore_setup()
{
    if (yymore_seen <= 0 || yytext_array > 0)
        return;
    // The length must be taken before the match, while yytext_ptr and yy_c_buf_p still enclose the
    // old token. Clearing the flag limits yymore to one following match.
    indent_level = 2;
    indent_puts("yy_more_len = 0;");
    indent_puts("if ( yy_more_flag )");
    indent_up();
    indent_puts("{");
    indent_puts("yy_more_len = yy_c_buf_p - yytext_ptr;");
    indent_puts("yy_more_flag = 0;");
    indent_puts("}");
    indent_down();
    indent_level = 0;
}

// yylineno counted over the matched text.
void write_lineno_count()
{
    if (track_lineno <= 0)
        return;
    indent_level = 2;
    // This action reports a buffer end or a NUL, not a rule, so its text is not counted. For real
    // tokens the count starts after any text that yymore kept.
    indent_puts("if ( yy_act != YY_END_OF_BUFFER )");
    indent_up();
    indent_puts("{");
    indent_puts("int yyl;");
    indent_puts(std::string("for ( yyl = ") + first_new_text() + "; yyl < yyleng; ++yyl )");
    indent_up();
    indent_puts("if ( yytext[yyl] == '\\n' )");
    indent_up();
    indent_puts("++yylineno;");
    indent_down();
    indent_down();
    indent_puts("}");
    indent_down();
    indent_level = 0;
}

// The -d trace of each accepted rule.
void write_debug_trace()
{
    if (debug_scanner <= 0)
        return;
    bool cxx = cplusplus > 0;
    indent_level = 2;
    indent_puts("if ( yy_morl_debug )");
    indent_up();
    indent_puts("{");
    indent_puts("if ( yy_act == 0 )");
    indent_up();
    indent_puts(cxx ? R"(cerr << "--scanner backing up\n";)"
                    : R"(fprintf( stderr, "--scanner backing up\n" );)");
    indent_down();

    do_indent();
    write_counted_fmt("else if ( yy_act < %d )\n", rule_count);
    indent_up();
    if (cxx) {
        indent_puts(R"(cerr << "--accepting rule at line " << yy_rule_linenum[yy_act] <<)");
        indent_puts(R"(         "(\"" << yytext << "\")\n";)");
    } else {
        indent_puts(R"(fprintf( stderr, "--accepting rule at line %d (\"%s\")\n",)");
        indent_puts("         yy_rule_linenum[yy_act], yytext );");
    }
    indent_down();

    do_indent();
    write_counted_fmt("else if ( yy_act == %d )\n", rule_count);
    indent_up();
    if (cxx) {
        indent_puts(R"(cerr << "--accepting default rule (\"" << yytext << "\")\n";)");
    } else {
        indent_puts(R"(fprintf( stderr, "--accepting default rule (\"%s\")\n",)");
        indent_puts("         yytext );");
    }
    indent_down();

    do_indent();
    write_counted_fmt("else if ( yy_act == %d )\n", rule_count + 1);
    indent_up();
    indent_puts(cxx ? R"(cerr << "--(end of buffer or a NUL)\n";)"
                    : R"(fprintf( stderr, "--(end of buffer or a NUL)\n" );)");
    indent_down();

    indent_puts("else");
    indent_up();
    indent_puts(cxx ? R"(cerr << "--EOF (start condition " << YY_START << ")\n";)"
                    : R"(fprintf( stderr, "--EOF (start condition %d)\n", YY_START );)");
    indent_down();

    indent_puts("}");
    indent_down();
    indent_level = 0;
}

// The backing-up action, the rules' actions, and yyterminate for conditions with no <<EOF>> rule.
void write_actions()
{
    gen_bu_action();
    write_action_part(ACTIONS_PART);
    emit_hash_line(output_file, false);
    indent_level = 1;
    // The labels are stacked on one shared yyterminate(), which is written only if at least one
    // label precedes it; otherwise it would become part of the last user action.
    bool any = false;
    for (int c = 1; c <= sc_count; ++c)
        if (!sc_has_eof[c]) {
            do_indent();
            write_counted_fmt("case YY_STATE_EOF(%s):\n", sc_name[c].c_str());
            any = true;
        }
    if (any) {
        indent_up();
        indent_puts("yyterminate();");
        indent_down();
    }
    indent_level = 0;
}

// Where the scan resumes after a NUL that was no end of buffer.
void write_nul_resume()
{
    indent_level = 4;
    // The else case must stay in step with gen_next_match: it covers exactly the form whose loop
    // is followed by the lines restoring the last accepting state.
    if (fast_table > 0 || full_table > 0 || reject_in_effect || interactive > 0) {
        indent_puts("yy_cp = yy_c_buf_p;");
    } else {
        // Compressed tables have already backed up past the NUL.
        indent_puts("yy_cp = yy_last_accepting_cpos;");
        indent_puts("yy_current_state = yy_last_accepting_state;");
    }
    indent_level = 0;
}

// unput of a newline takes a line back off yylineno.
void write_unput_lineno()
{
    if (track_lineno <= 0)
        return;
    indent_level = 1;
    indent_puts("if ( c == '\\n' )");
    indent_up();
    indent_puts("--yylineno;");
    indent_down();
    indent_level = 0;
}

// input(): the beginning-of-line flag and yylineno after the character read.
void write_input_line_state()
{
    indent_level = 1;
    if (line_start_rules > 0) {
        indent_puts("yy_current_buffer->yy_at_bol = (c == '\\n');");
        // The flag has just been set from the same comparison with newline, so the line count can
        // test it instead of c.
        if (track_lineno > 0) {
            indent_puts("if ( yy_current_buffer->yy_at_bol )");
            indent_up();
            indent_puts("++yylineno;");
            indent_down();
        }
    } else if (track_lineno > 0) {
        indent_puts("if ( c == '\\n' )");
        indent_up();
        indent_puts("++yylineno;");
        indent_down();
    }
    indent_level = 0;
}

// Reads the next skeleton line (newline included); false at the end.
bool next_skeleton_line(std::string &line)
{
    if (skeleton_file) {
        char buffer[2050];
        if (!std::fgets(buffer, 2049, skeleton_file))
            return false;
        line = buffer;
        return true;
    }
    if (skeleton_index >= skeleton_line_count)
        return false;
    // The index moves only for the built-in skeleton; a skeleton file keeps its own position and
    // its lines bring their own newline.
    line = skeleton_lines[skeleton_index++];
    line += '\n';
    return true;
}

}  // namespace

int template_use_count = 0;
int empty_entries = 0;

// Copies up to the next %% line or the end of the skeleton. Lines starting with % are commands and
// are not copied: %+ limits what follows to C++ output, %- to C output, and %* lifts the limit.
// The limit does not outlast the section, since mode starts afresh on each call.
void copy_skeleton_section()
{
    enum { COPY_BOTH, COPY_CXX, COPY_C } mode = COPY_BOTH;
    std::string line;
    while (next_skeleton_line(line)) {
        if (line[0] == '%') {
            char what = line.size() > 1 ? line[1] : '\n';
            if (what == '%')
                return;
            if (what == '+')
                mode = COPY_CXX;
            else if (what == '-')
                mode = COPY_C;
            else if (what == '*')
                mode = COPY_BOTH;
            else
                internal_fatal("bad line in skeleton file");
            continue;
        }
        bool cxx = cplusplus > 0;
        if (mode == COPY_BOTH || (mode == COPY_CXX && cxx) || (mode == COPY_C && !cxx))
            write_counted(line);
    }
}

namespace {

// yyleng, and yymore's adjustment of yytext, in the text-setting macro.
void write_yyleng_setup()
{
    indent_level = 1;
    // If yymore kept 2 characters and 3 new ones matched, yytext_ptr moves back by 2 and yyleng
    // becomes 5. With the array the old text is already in yytext, so only the new part is
    // measured here.
    if (yymore_seen > 0 && yytext_array <= 0) {
        indent_puts("yytext_ptr -= yy_more_len; \\");
        indent_puts("yyleng = (int) (yy_cp - yytext_ptr); \\");
    } else {
        indent_puts("yyleng = (int) (yy_cp - yy_bp); \\");
    }
    indent_level = 0;
}

// The copy into the yytext array, in the text-setting macro.
void write_yytext_copy()
{
    if (yytext_array > 0) {
        indent_level = 1;
        // The test uses >= because yyleng + 1 characters are copied: with a YYLMAX of 8192 the
        // longest token has 8191. Text kept by yymore uses up the same space, so its length is
        // added first.
        if (yymore_seen > 0)
            indent_puts("if ( yyleng + yy_more_offset >= YYLMAX ) \\");
        else
            indent_puts("if ( yyleng >= YYLMAX ) \\");
        indent_up();
        indent_puts("YY_FATAL_ERROR( \"token too large, exceeds YYLMAX\" ); \\");
        indent_down();
        if (yymore_seen > 0) {
            indent_puts("yy_morl_strncpy( &yytext[yy_more_offset], yytext_ptr, yyleng + 1 ); \\");
            // yyleng grows only after the copy, which needs the length of the new text alone. The
            // offset is saved before it is cleared so that YY_RESTORE_YY_MORE_OFFSET can bring it
            // back.
            indent_puts("yyleng += yy_more_offset; \\");
            indent_puts("yy_prev_more_offset = yy_more_offset; \\");
            indent_puts("yy_more_offset = 0; \\");
        } else {
            indent_puts("yy_morl_strncpy( yytext, yytext_ptr, yyleng + 1 ); \\");
        }
        indent_level = 0;
    }
}

// The user's declarations at the top of section 2.
void write_prolog()
{
    write_action_part(PROLOG_PART);
    emit_hash_line(output_file, false);
}

// The start state and the match loop.
void write_match_loop()
{
    indent_level = 2;
    gen_start_state();
    // The label follows the start-state code, so that a jump to it goes on from the state already
    // reached.
    write_counted_line("yy_match:");
    gen_next_match();
    indent_level = 0;
}

// The action number of the match.
void write_find_action()
{
    indent_level = 2;
    gen_find_action();
    indent_level = 0;
}

// The start state again, for yy_get_previous_state.
void write_previous_start_state()
{
    indent_level = 1;
    gen_start_state();
    indent_level = 0;
}

// One step of yy_get_previous_state, NULs included.
void write_previous_step()
{
    indent_level = 2;
    // The step has to follow the same transitions as the match loop, or the recomputed state would
    // differ from the one the scan had reached; under REJECT it rebuilds the state stack as well.
    gen_next_state(true);
    indent_level = 0;
}

// The NUL transition of yy_try_NUL_trans.
void write_nul_transition()
{
    indent_level = 1;
    gen_nul_trans();
    indent_level = 0;
}

// What the generator writes at each marker of the skeleton, in the skeleton's order.
void (*const marker_writers[])() = {
    write_yyleng_setup,         write_yytext_copy,  write_tables_and_definitions,
    write_input_macro,          write_rule_setup,   write_prolog,
    write_yymore_setup,         write_match_loop,   write_find_action,
    write_lineno_count,         write_debug_trace,  write_actions,
    write_nul_resume,           write_previous_start_state, write_previous_step,
    write_nul_transition,       write_unput_lineno, write_input_line_state,
};

}  // namespace

// Sections and writers alternate, with one section more than there are writers, so the %% lines of
// the skeleton must match marker_writers in number and order. A missing or extra one would put
// every later fragment in the wrong place.
void write_scanner()
{
    indent_level = 0;
    copy_skeleton_section();
    for (auto write_marker : marker_writers) {
        write_marker();
        copy_skeleton_section();
    }
    emit_hash_line(output_file, true);
    if (section_number == 3)
        rules_scan();
}

}  // namespace morl
