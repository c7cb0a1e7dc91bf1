/* The same C tokenizer for re2c: the whole input in memory, bounds-checked at its end. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long counts[8];

static void scan(const unsigned char *YYCURSOR, const unsigned char *YYLIMIT)
{
    const unsigned char *YYMARKER;
    for (;;) {
    /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:yyfill:enable = 0;
        re2c:eof = 0;

        $ { return; }
        "auto"|"break"|"case"|"char"|"const"|"continue"|"default"|"do"|"double"|"else"|"enum"
            |"extern"|"float"|"for"|"goto"|"if"|"int"|"long"|"register"|"return"|"short"
            |"signed"|"sizeof"|"static"|"struct"|"switch"|"typedef"|"union"|"unsigned"|"void"
            |"volatile"|"while" { counts[0]++; continue; }
        [a-zA-Z_][a-zA-Z0-9_]* { counts[1]++; continue; }
        [0-9]+|"0"[xX][0-9a-fA-F]+|[0-9]+"."[0-9]*([eE][-+]?[0-9]+)? { counts[2]++; continue; }
        ["]([^"\\\n]|[\\][^\n])*["] { counts[3]++; continue; }
        [']([^'\\\n]|[\\][^\n])+['] { counts[3]++; continue; }
        "/*"([^*]|"*"+[^*/])*"*"+"/" { counts[4]++; continue; }
        "//"[^\n]* { counts[4]++; continue; }
        [ \t\n]+ { counts[5]++; continue; }
        "->"|"++"|"--"|"<<"|">>"|"<="|">="|"=="|"!="|"&&"|"||"|[-+*/%=<>!&|^~?:;,.(){}[\]]
            { counts[6]++; continue; }
        [^\n] { counts[7]++; continue; }
        * { counts[7]++; continue; }
    */
    }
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
    text[size] = 0;
    scan(text, text + size);
    printf("%ld %ld %ld %ld %ld %ld %ld %ld\n", counts[0], counts[1], counts[2], counts[3],
           counts[4], counts[5], counts[6], counts[7]);
    return 0;
}
