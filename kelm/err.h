// The error path of the shell: every failure is a numbered message of one table, raised by
// raise_error, which prints it, abandons the pending input and unwinds to the innermost saved
// jump target by throwing shell_jump. Errors found while a line is still being read are
// formatted at once (defer_error) and raised after the whole line is in. The table of signal
// names and texts lives here too.
#pragma once

#include <cstdint>

#include "str.h"

namespace kelm {

// Thrown to unwind to the innermost saved jump target. It carries nothing: had_error and
// input_done tell the catching command loop why it was thrown. A place that must clean up
// catches it, cleans up and rethrows (or calls raise_error(RAISE_SILENT) when the outer input
// must be skipped too).
struct shell_jump {};

// Unwinds to the innermost jump target without an error (end of an eval text, end of input).
[[noreturn]] void jump_to_top();

constexpr int RAISE_WITH_NAME = 0x10000000;  // print command_name and ": " first
constexpr int RAISE_SILENT = 0x20000000;     // print nothing
constexpr int RAISE_DEFERRED = 0x40000000;   // raise the message deferred earlier, if any
constexpr int RAISE_INDEX_MASK = 0x0fffffff;

enum error_id : int {
    e_syntax_error, e_not_allowed, e_word_too_long, e_dollar_lt_line_too_long,
    e_no_file_for_dollar0, e_dollar_q_not_allowed_here, e_incomplete_modifier,
    e_dollar_expansion_before_bracket, e_bad_colon_modifier, e_subscript_error,
    e_badly_formed_number, e_no_more_words, e_missing_file_name, e_internal_glob_error,
    e_command_not_found, e_too_few_arguments, e_too_many_arguments, e_too_dangerous_alias,
    e_empty_if, e_improper_then, e_words_not_parenthesized, e_name_not_found, e_improper_mask,
    e_no_such_limit, e_argument_too_large, e_improper_or_unknown_scale, e_undefined_variable,
    e_dirstack_not_that_deep, e_bad_signal_number, e_unknown_signal, e_variable_name_letter,
    e_variable_name_too_long, e_variable_name_alnum, e_no_job_control, e_expression_syntax,
    e_no_home_directory, e_cannot_change_to_home, e_invalid_null_command,
    e_assignment_missing_expression, e_unknown_operator, e_ambiguous, e_file_exists, e_interrupted,
    e_subscript_out_of_range, e_line_overflow, e_unknown_variable_modifier, e_no_such_job,
    e_cannot_from_terminal, e_not_while_foreach, e_no_more_processes, e_no_match, e_missing_char,
    e_unmatched_char, e_out_of_memory, e_cannot_make_pipe, e_name_system_text, e_text,
    e_usage_jobs, e_jobs_or_pids, e_no_current_job, e_no_previous_job, e_no_job_matches,
    e_fork_nesting, e_no_job_control_subshells, e_badly_placed_parens, e_suspended_jobs,
    e_no_other_directory, e_directory_stack_empty, e_bad_directory, e_usage_flags, e_no_operand_h,
    e_not_login_shell, e_division_by_zero, e_mod_by_zero, e_bad_scaling_did_you,
    e_cannot_suspend_login, e_unknown_user, e_no_home_variable, e_usage_history,
    e_dollar_bang_lt_not_allowed, e_newline_in_variable_name, e_star_not_allowed,
    e_dollar_digit_not_allowed, e_illegal_variable_name, e_newline_in_variable_index,
    e_expansion_buffer_overflow, e_variable_syntax, e_bad_bang_form, e_no_previous_substitute,
    e_bad_substitute, e_no_previous_lhs, e_rhs_too_long, e_bad_bang_modifier, e_modifier_failed,
    e_substitution_buffer_overflow, e_bad_bang_arg_selector, e_no_prev_search, e_event_not_found,
    e_too_many_rparens, e_too_many_lparens, e_badly_placed_lparen, e_missing_name_for_redirect,
    e_ambiguous_output_redirect, e_cannot_heredoc_in_parens, e_ambiguous_input_redirect,
    e_alias_loop, e_history_loop, e_wrong_architecture, e_malformed_file_inquiry,
    e_selector_overflow, e_invalid_error,
    ERROR_COUNT
};
static_assert(ERROR_COUNT == 111);

// Formats the table entry id (with flag bits) with printf-style arguments (see printf.h),
// prints it, skips the pending input, sets status to 1 and throws shell_jump; ends the shell with
// status 1 under -e or in a child. Indices outside 0 to 110 count as 110. RAISE_DEFERRED goes through
// raise_deferred_error, which returns when nothing is deferred.
[[noreturn]] void raise_error(int id, ...);
void raise_deferred_error(int flags = 0);
[[noreturn]] void raise_silent();  // raise_error(RAISE_SILENT)
// Keeps the first formatted message of a line, to be raised by raise_error(RAISE_DEFERRED).
void defer_error(int id, ...);
bool has_deferred_error();
const char *deferred_error_text();  // the held deferred message, or null
void drop_deferred_error();
// Sets command_name to the narrowed name and raises "Undefined variable" with the name prefix.
[[noreturn]] void raise_undefined_variable(const qchar *name);

// The prefix of errors raised with RAISE_WITH_NAME; set_command_name keeps its own copy.
extern const char *command_name;
void set_command_name(const char *name);

// The message texts, index 0 to 110, built into the program.
extern const char *const error_texts[ERROR_COUNT];

// Signal abbreviations and messages, slots 0 to 32 by the platform's numbers; a slot that no row
// fills has a null abbreviation and a null message.
struct signal_row {
    const char *name;
    const char *text;
};
constexpr int SIGNAL_ROWS = 33;
extern const signal_row *const signal_table;
// The message of a signal for job reports: the row's text, or "Signal N" (in a buffer the next
// call reuses) for a number that no row names.
const char *signal_message(int sig);

// Clears the shared expansion results and the here-document-reading flag on every raise; a weak
// empty default exists until the expansion unit defines it.
void release_expansion_results();

}  // namespace kelm
