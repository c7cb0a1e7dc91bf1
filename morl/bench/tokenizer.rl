/* The same C tokenizer for ragel: a longest-match scanner over the whole input in memory. */
#include <stdio.h>
#include <stdlib.h>

static long counts[8];

%%{
    machine tokenizer;
    alphtype unsigned char;

    keyword = 'auto' | 'break' | 'case' | 'char' | 'const' | 'continue' | 'default' | 'do'
            | 'double' | 'else' | 'enum' | 'extern' | 'float' | 'for' | 'goto' | 'if' | 'int'
            | 'long' | 'register' | 'return' | 'short' | 'signed' | 'sizeof' | 'static'
            | 'struct' | 'switch' | 'typedef' | 'union' | 'unsigned' | 'void' | 'volatile'
            | 'while';
    number = [0-9]+ | '0' [xX] [0-9a-fA-F]+ | [0-9]+ '.' [0-9]* ([eE] [+\-]? [0-9]+)?;
    operator = '->' | '++' | '--' | '<<' | '>>' | '<=' | '>=' | '==' | '!=' | '&&' | '||'
             | [+\-*/%=<>!&|^~?:;,.(){}\[\]];

    main := |*
        keyword => { counts[0]++; };
        [a-zA-Z_] [a-zA-Z0-9_]* => { counts[1]++; };
        number => { counts[2]++; };
        '"' ( [^"\\\n] | '\\' [^\n] )* '"' => { counts[3]++; };
        "'" ( [^'\\\n] | '\\' [^\n] )+ "'" => { counts[3]++; };
        '/*' ( [^*] | '*'+ [^*/] )* '*'+ '/' => { counts[4]++; };
        '//' [^\n]* => { counts[4]++; };
        [ \t\n]+ => { counts[5]++; };
        operator => { counts[6]++; };
        [^\n] => { counts[7]++; };
    *|;

    write data nofinal noerror;
}%%

static void scan(const unsigned char *p, const unsigned char *pe)
{
    const unsigned char *eof = pe, *ts, *te;
    int cs, act;
    %% write init;
    %% write exec;
    (void)ts;
    (void)act;
    (void)tokenizer_en_main;
}

int main(void)
{
    size_t size = 0, room = 1 << 20;
    unsigned char *text = malloc(room + 1);
    size_t n;
    while (text && (n = fread(text + size, 1, room - size, stdin)) > 0) {
        size += n;
        if (size == room)
            text = realloc(text, (room *= 2) + 1);
    }
    if (!text)
        return 1;
    scan(text, text + size);
    printf("%ld %ld %ld %ld %ld %ld %ld %ld\n", counts[0], counts[1], counts[2], counts[3],
           counts[4], counts[5], counts[6], counts[7]);
    return 0;
}
