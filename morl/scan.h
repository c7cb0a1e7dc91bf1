// The rules-file scanner: the token source of the grammar, the section-3 copy, and the opening
// of the rules files one after the other.
#pragma once

#include <string>

namespace morl {

// Rules-file scanner (scan.cpp)
namespace tok {
enum : int {
    literal_char = 258, repeat_count, section_mark, inclusive_marker, exclusive_marker, ident,
    repeated_bracket, eof_rule, option_start, kw_outfile, kw_prefix, kw_yyclass,
    class_alnum, class_alpha, class_blank, class_cntrl, class_digit, class_graph, class_lower,
    class_print, class_punct, class_space, class_upper, class_xdigit,
};
}
extern int token_value;          // value of the last token
extern std::string name_buffer;  // last name, definition name or quoted option value
extern int pattern_open;         // set by the grammar at the start of every rule
extern int continued_action;     // the last action was "|"
int rules_scan();                // next token; after the parse, copies section 3 to the output
int rules_token();               // rules_scan plus end handling and the -T trace
void open_rules_input(const char *name);  // null or "-": standard input
int yywrap();                    // 0 when another rules file was opened

void reset_scanner();         // back to the start of a run (tests)

}  // namespace morl
