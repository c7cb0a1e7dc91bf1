// MorlLexer.h -- the class behind every C++ scanner that morl writes.
//
// A generated C++ scanner defines the members of yyMorlLexer (its yylex() and the buffer
// machinery come from morl's run time); programs include this header to make and drive scanners.
// A scanner made with a prefix other than "yy" renames the class: define yyMorlLexer to the
// renamed class (for example "#define yyMorlLexer aaMorlLexer") before including this header;
// the header may be included once per class name in one translation unit.

#ifndef MORL_LEXER_SHARED_PART
#define MORL_LEXER_SHARED_PART

#include <iostream>

struct yy_buffer_state
	{
	std::istream* yy_input_file;

	char* yy_ch_buf;		// input buffer, size + 2 bytes
	char* yy_buf_pos;		// current position in input buffer
	int yy_buf_size;		// size not counting the two end markers
	int yy_n_chars;			// characters in the buffer
	int yy_is_our_buffer;		// the buffer array was allocated here
	int yy_is_interactive;
	int yy_at_bol;			// at the beginning of a line
	int yy_fill_buffer;		// refill from the stream at its end
	int yy_buffer_status;		// new, normal, end of file pending
	};

typedef struct yy_buffer_state* YY_BUFFER_STATE;
typedef int yy_state_type;

#endif // MORL_LEXER_SHARED_PART

// One class per name: yyMorlLexer, or the name it is defined to.
#if defined(yyMorlLexer) || ! defined(MORL_LEXER_CLASS_yyMorlLexer)
#ifndef yyMorlLexer
#define MORL_LEXER_CLASS_yyMorlLexer
#endif

class yyMorlLexer
	{
public:
	// Reads from arg_yyin (standard input when null) and echoes to arg_yyout (standard
	// output when null).
	yyMorlLexer( std::istream* arg_yyin = 0, std::ostream* arg_yyout = 0 );
	virtual ~yyMorlLexer();

	const char* YYText() const	{ return yytext; }
	int YYLeng() const		{ return yyleng; }
	int lineno() const		{ return yylineno; }

	int debug() const		{ return yy_morl_debug; }
	void set_debug( int flag )	{ yy_morl_debug = flag; }

	// The next token: the value an action returns, 0 at the end of the input.
	virtual int yylex();

	// Switches to new streams, then scans.
	int yylex( std::istream* new_in, std::ostream* new_out = 0 )
		{
		switch_streams( new_in, new_out );
		return yylex();
		}

	void yy_switch_to_buffer( YY_BUFFER_STATE new_buffer );
	YY_BUFFER_STATE yy_create_buffer( std::istream* s, int size );
	void yy_delete_buffer( YY_BUFFER_STATE b );
	void yyrestart( std::istream* s );

	// A fresh buffer on new_in (when given) and output to new_out (when given).
	void switch_streams( std::istream* new_in, std::ostream* new_out = 0 );

protected:
	// Input, output and fatal errors: override to scan from or to other places.
	virtual int LexerInput( char* buf, int max_size );
	virtual void LexerOutput( const char* buf, int size );
	virtual void LexerError( const char* msg );

	void yyunput( int c, char* buf_ptr );
	int yyinput();

	void yy_load_buffer_state();
	void yy_init_buffer( YY_BUFFER_STATE b, std::istream* s );
	void yy_flush_buffer( YY_BUFFER_STATE b );

	void yy_push_state( int new_state );
	void yy_pop_state();
	int yy_top_state();

	yy_state_type yy_get_previous_state();
	yy_state_type yy_try_NUL_trans( yy_state_type current_state );
	int yy_get_next_buffer();
	unsigned int yy_seven_bit_char( unsigned int c );

	std::istream* yyin;	// input source for default LexerInput
	std::ostream* yyout;	// output sink for default LexerOutput

	char* yytext;
	int yyleng;
	int yylineno;		// counted only with %option yylineno
	int yy_morl_debug;	// debug trace on or off (only with -d)

	YY_BUFFER_STATE yy_current_buffer;

	char yy_hold_char;	// the character replaced by the NUL after yytext
	int yy_n_chars;		// characters read into the current buffer
	char* yy_c_buf_p;	// current position in the buffer
	int yy_init;		// the first call of yylex is still to come
	int yy_start;		// start state number
	int yy_did_buffer_switch_on_eof;

	int yy_start_stack_ptr;
	int yy_start_stack_depth;
	int* yy_start_stack;

	// Backing up, REJECT and yymore.
	yy_state_type yy_last_accepting_state;
	char* yy_last_accepting_cpos;

	yy_state_type* yy_state_buf;
	yy_state_type* yy_state_ptr;

	char* yy_full_match;
	int* yy_full_state;
	int yy_full_lp;

	int yy_lp;
	int yy_looking_for_trail_begin;

	int yy_more_flag;
	int yy_more_len;
	int yy_more_offset;
	int yy_prev_more_offset;
	};

#endif
