// Source reader, include files and lexer: characters and tokens of the
// command file, and the permanent numbered record of every line read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "memory/heap.h"
#include "run/state.h"

enum TokenKind : uint8_t {
    TK_NONE = 0,
    TK_IDENT = 1,
    TK_NUMBER = 2,
    TK_STRING = 4,
    TK_SEMICOLON = 6,
    TK_EOF = 7,
    TK_PLUS = 8,
    TK_MINUS = 9,
    TK_SLASH = 10,
    TK_POWER = 11,
    TK_PERCENT = 12,
    TK_LPAREN = 13,
    TK_RPAREN = 14,
    TK_LBRACE = 15,
    TK_RBRACE = 16,
    TK_STAR = 17,
    TK_AND = 18,
    TK_OR = 19,
    TK_NE = 20,
    TK_NOT = 21,
    TK_GE = 22,
    TK_GT = 23,
    TK_LE = 24,
    TK_LT = 25,
    TK_EQ = 26,
    TK_ASSIGN = 27,
    TK_COMMA = 28,
    TK_PLUS_ASSIGN = 29,
    TK_STAR_ASSIGN = 30,
    TK_SLASH_ASSIGN = 31,
    TK_MINUS_ASSIGN = 32,
    TK_KEYWORD = 33,
    TK_INCREMENT = 34,
    TK_DECREMENT = 35,
    TK_LBRACKET = 36,
    TK_RBRACKET = 37,
};

enum KeywordCode : uint8_t {
    KW_NONE = 0,
    KW_BFILE = 1,
    KW_BREAK = 2,
    KW_ELSE = 4,
    KW_EPILOG = 5,
    KW_FOR = 7,
    KW_IF = 8,
    KW_NEXTFRAME = 9,
    KW_OFILE = 10,
    KW_STOP = 12,
    KW_SUBCHAR = 13,
    KW_VAR = 14,
    KW_WHILE = 15,
    KW_CONTINUE = 16,
    KW_DO = 17,
};

constexpr int MAX_IDENT_LENGTH = 30;

struct Token {
    TokenKind kind;
    KeywordCode keyword;
    double value;
    SourceLine* line;
    // A string's MEM_TEXT block (a string node takes it over), an identifier's
    // or keyword's name (pointing into the token itself: most tokens are names,
    // and a block of their own per name is most of the lexer's allocations),
    // or null.
    char* text;
    char name[MAX_IDENT_LENGTH + 1];
};
// Outside the byte range, so that a 0xFF byte in a file is an ordinary character
// and a NUL byte is not taken for the end of its line.
constexpr int END_OF_INPUT = 256;
constexpr int END_OF_LINE = 257;

// A line record holding text (length characters), linked to nothing yet.
SourceLine* new_source_line(int32_t number, const char* text, size_t length);

// Makes file the command file being read (the reader owns and closes it).
void source_open(std::FILE* file);
// Opens a command or include file for reading; null when it cannot be read
// (a folder opens on some systems, then fails at the first read).
std::FILE* open_source_file(const char* name);

// Characters for the lexer (0..255): END_OF_LINE at a line end, END_OF_INPUT at
// the end of the current file. The characters of the line being read come
// inline; everything else (put-back characters, the next line) from
// next_char_slow.
int next_char_slow(SourceLine** line);
inline int next_char(SourceLine** line) {
    ReaderState& reader = run.reader;
    if (reader.char_slot_count == 0 && !reader.need_line && reader.line_position < reader.line_length) {
        *line = run.current_source_line;
        return static_cast<unsigned char>(reader.line_buffer[reader.line_position++]);
    }
    return next_char_slow(line);
}
// Puts a character back; up to two may wait, the last one put back coming first.
void unget_char(int c, SourceLine* line);

void free_token(Token* token);
// A token with its one owner; it is freed when the owner is done with it.
using TokenRef = HeapRef<Token, free_token>;

// Tokens for the compilers.
TokenRef next_token();
// Takes the token back: the next next_token returns it.
void push_back_token(TokenRef token);

// Lexer.
Token* scan_token();
// The words of the lexer's keyword table in order, then null: what editor
// grammars are checked against.
const char* keyword_word(size_t index);
// Skips blank space (blanks, line ends and comments) and returns the character
// after it, which is put back for the lexer.
int peek_past_blank_space();

// One number as both number scanners (literals and data records) read it, so
// that a number in a data record means what the same text means in a program:
// fields separated by ":" combine by 60 (1:30 is 90), each field a decimal
// number of its own (1:30.5 is 90.5), and an exponent scales the whole value.
struct NumberParts {
    double total = 0.0;    // earlier fields, already combined
    double field = 0.0;    // digits of the current field, point ignored
    bool point = false;    // the current field has a decimal point
    int decimals = 0;      // digits since that point
    bool several_fields = false;
    int exponent = 0;

    void add_digit(int digit) {
        field = field * 10 + digit;
        decimals++;
    }
    // False for a second point in the same field.
    bool add_point() {
        if (point) return false;
        point = true;
        decimals = 0;
        return true;
    }
    void add_colon();
    // Exponent digits beyond the first few cannot change an overflow or an
    // underflow, so the exponent stops growing rather than wrap.
    void add_exponent_digit(int digit) {
        if (exponent < 100000) exponent = exponent * 10 + digit;
    }
    // The value; an overflow raises the floating-point fault flags.
    double value() const;
};
