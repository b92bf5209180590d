// Lexer: turns the reader's characters into tokens (identifiers, keywords,
// numbers, string literals, operators), skipping blanks and comments and
// reporting malformed input.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"
#include "source/source.h"

namespace {

struct KeywordEntry {
    std::string_view word;
    KeywordCode code;
};

// Searched in this order; the type words are synonyms, every variable holds a double.
constexpr KeywordEntry KEYWORDS[] = {
    {"bfile", KW_BFILE},   {"break", KW_BREAK},     {"continue", KW_CONTINUE},   {"do", KW_DO},
    {"double", KW_VAR},    {"else", KW_ELSE},       {"epilog", KW_EPILOG},       {"epilogue", KW_EPILOG},
    {"float", KW_VAR},     {"for", KW_FOR},         {"int", KW_VAR},             {"if", KW_IF},
    {"nextframe", KW_NEXTFRAME}, {"ofile", KW_OFILE}, {"stop", KW_STOP},         {"subchar", KW_SUBCHAR},
    {"var", KW_VAR},       {"while", KW_WHILE},
};

// Character classes are plain ASCII: bytes above 0x7F are never letters or digits.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool starts_identifier(int c) { return is_letter(c) || c == '_' || c == '#' || c == '$'; }
bool continues_identifier(int c) { return starts_identifier(c) || is_digit(c); }

int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The powers of ten and of a tenth that numbers use most, as the power
// function gives them: a literal or a record reads the same either way, and a
// big command file does not pay for a power per number.
struct PowersOfTen {
    static constexpr int COUNT = 32;
    double up[COUNT], down[COUNT];
    PowersOfTen() {
        for (int k = 0; k < COUNT; k++) {
            up[k] = std::pow(10.0, k);
            down[k] = std::pow(0.1, k);
        }
    }
};
const PowersOfTen powers_of_ten;

double scale_by_ten(double value, int exponent) {
    if (value == 0.0) return 0.0;  // 0e400 is 0, not 0 times infinity
    if (exponent > 0)
        return (exponent < PowersOfTen::COUNT ? powers_of_ten.up[exponent] : std::pow(10.0, exponent)) * value;
    if (exponent < 0)
        return (-exponent < PowersOfTen::COUNT ? powers_of_ten.down[-exponent] : std::pow(0.1, -exponent)) * value;
    return value;
}

// Reads the rest of a number whose first character (a digit or ".") is c.
void lex_number(int c, Token* token) {
    token->kind = TK_NUMBER;
    token->value = 0.0;
    NumberParts number;
    SourceLine* line = token->line;
    while (is_digit(c) || c == '.' || c == ':') {
        if (is_digit(c)) {
            number.add_digit(c - '0');
        } else if (c == '.') {
            if (!number.add_point()) {
                print_error("Invalid number");
                return;
            }
        } else {
            number.add_colon();
        }
        c = next_char(&line);
    }

    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        c = next_char(&line);
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            c = next_char(&line);
        }
        while (is_digit(c)) {
            number.add_exponent_digit(c - '0');
            c = next_char(&line);
        }
        if (negative) number.exponent = -number.exponent;
    }
    unget_char(c, line);

    // A literal beyond the range of a double (1e400) ends the run here, at its
    // own line, like a fault while folding; it must not become an infinity.
    clear_float_faults();
    token->value = number.value();
    check_float_faults();
}

// Rewrites the backslash escapes of a string literal in place.
void process_escapes(std::string& text) {
    size_t write = 0;
    for (size_t read = 0; read < text.size(); read++) {
        char c = text[read];
        if (c == '\\') {
            if (++read >= text.size()) break;
            c = text[read];
            switch (c) {
            case 'a': c = 7; break;
            case 'b': c = 8; break;
            case 'f': c = 12; break;
            case 'n': c = 10; break;
            case 'r': c = 13; break;
            case 'x': {
                int value = 0;
                int digits = 0;
                while (digits < 3 && read + 1 < text.size() && hex_digit_value(text[read + 1]) >= 0) {
                    value = value * 16 + hex_digit_value(text[++read]);
                    digits++;
                }
                c = static_cast<char>(value & 0xFF);
                break;
            }
            default: break;  // quote, apostrophe, backslash and any other character stand for themselves
            }
        }
        if (c == '\0') break;  // a code 0 ends the text
        text[write++] = c;
    }
    text.resize(write);
}

// Where the words of each first letter lie in KEYWORDS, which keeps the words
// of a letter together: every identifier is looked up, and most are ruled out
// by their first letter and length before any text is compared.
struct KeywordIndex {
    uint8_t begin[26] = {};
    uint8_t end[26] = {};
    bool grouped = true;
    constexpr KeywordIndex() {
        for (size_t i = 0; i < std::size(KEYWORDS); i++) {
            int letter = KEYWORDS[i].word[0] - 'a';
            if (begin[letter] == end[letter]) {  // the letter's first word
                begin[letter] = static_cast<uint8_t>(i);
            } else if (end[letter] != i) {
                grouped = false;
            }
            end[letter] = static_cast<uint8_t>(i + 1);
        }
    }
};
constexpr KeywordIndex KEYWORD_INDEX;
static_assert(KEYWORD_INDEX.grouped, "the keywords of a first letter must stand together");

void lookup_keyword(Token* token, size_t length) {
    int letter = (token->text[0] | 0x20) - 'a';  // lower case for a letter
    if (letter < 0 || letter >= 26) return;
    for (size_t i = KEYWORD_INDEX.begin[letter]; i < KEYWORD_INDEX.end[letter]; i++) {
        const KeywordEntry& entry = KEYWORDS[i];
        if (entry.word.size() == length && equals_ignoring_case(token->text, entry.word.data())) {
            token->kind = TK_KEYWORD;
            token->keyword = entry.code;
            return;
        }
    }
}

// Reads the rest of an identifier or keyword whose first character is c; its
// text goes into the token, cut to MAX_IDENT_LENGTH characters.
void scan_identifier(int c, Token* token) {
    char* text = token->name;
    size_t length = 0;
    SourceLine* line = token->line;
    while (continues_identifier(c)) {
        if (length < MAX_IDENT_LENGTH) text[length++] = static_cast<char>(c);
        c = next_char(&line);
    }
    unget_char(c, line);
    text[length] = '\0';
    token->kind = TK_IDENT;
    token->text = text;
    lookup_keyword(token, length);
}

// "Invalid character in program: %c (0x%02X)", put together by hand: a
// fuzzed or binary file reports at almost every byte.
void report_invalid_character(int c) {
    static const char HEX[] = "0123456789ABCDEF";
    char message[] = "Invalid character in program: ? (0x00)";
    const size_t at = sizeof "Invalid character in program: " - 1;
    unsigned byte = static_cast<unsigned>(c) & 0xFF;
    message[at] = static_cast<char>(byte);
    message[at + 5] = HEX[byte >> 4];
    message[at + 6] = HEX[byte & 0xF];
    print_error(std::string_view(message, sizeof message - 1));
}

void scan_string(Token* token) {
    std::string text;
    SourceLine* line = token->line;
    for (;;) {
        int c = next_char(&line);
        if (c == END_OF_INPUT) {
            // Only after a line ending in a backslash inside the literal.
            report_line_error(run.current_source_line, "Missing quote at end of string");
            unget_char(c, line);
            break;
        }
        if (c == END_OF_LINE) {
            report_line_error(run.current_source_line, "Missing quote at end of string");
            c = '"';
        } else if (c == 0) {
            // A code 0 would end the literal's text: it is reported, not kept.
            report_invalid_character(c);
            continue;
        }
        if (c == '"') {
            // A quote after a backslash does not end the literal: it takes the backslash's place.
            if (!text.empty() && text.back() == '\\') {
                text.back() = '"';
                continue;
            }
            break;
        }
        text += static_cast<char>(c);
    }
    process_escapes(text);
    token->kind = TK_STRING;
    token->text = heap_strdup(text.c_str());
}

// Skips a block comment whose "/*" has been read. False at the end of input.
bool skip_block_comment() {
    SourceLine* line = nullptr;
    for (;;) {
        int c = next_char(&line);
        if (c == END_OF_INPUT) return false;
        if (c != '*') continue;
        c = next_char(&line);
        if (c == '/') return true;
        unget_char(c, line);  // a run of stars before the slash still ends it
    }
}

// After a "/" whose next character is next: skips the comment they begin and
// returns true, or returns false (next untouched) when they begin none. A
// comment is recognised here, between tokens, and nowhere else: inside a
// string literal "//" is text, inside a block comment it is comment.
bool skip_comment(int next, int comment_line_number) {
    if (next == '*') {
        if (!skip_block_comment()) {
            print_error(strprintf("Hit end of file while processing comment that started on line %d\n",
                                  comment_line_number));
            abort_run(1);
        }
        return true;
    }
    if (next == '/') {
        SourceLine* line = nullptr;
        int c;
        do {
            c = next_char(&line);
        } while (c != END_OF_LINE && c != END_OF_INPUT);
        if (c == END_OF_INPUT) unget_char(c, line);
        return true;
    }
    return false;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == END_OF_LINE; }

// The first character that is not a blank or a line end; line is where it was read.
int next_nonblank_char(SourceLine** line) {
    int c;
    do {
        c = next_char(line);
    } while (is_blank(c));
    return c;
}

// The second character of a two-character operator: consumed when it is one
// of the wanted ones, else put back.
int peek_operator(int wanted1, int wanted2 = -1) {
    SourceLine* line = nullptr;
    int c = next_char(&line);
    if (c == wanted1 || c == wanted2) return c;
    unget_char(c, line);
    return -1;
}

}  // namespace

void NumberParts::add_colon() {
    total = (total + (point ? field / std::pow(10.0, decimals) : field)) * 60;
    field = 0.0;
    point = false;
    several_fields = true;
}

double NumberParts::value() const {
    if (several_fields) {
        double last = point ? field / std::pow(10.0, decimals) : field;
        return scale_by_ten(total + last, exponent);
    }
    // One field: the digits as an integer, scaled once by the exponent less
    // the count of decimals.
    return scale_by_ten(field, exponent - (point ? decimals : 0));
}

Token* scan_token() {
    Token* token = heap_new<Token>(MEM_TOKEN);
    for (;;) {
        SourceLine* line = nullptr;
        int c = next_nonblank_char(&line);
        token->line = run.current_source_line;

        if (c == END_OF_INPUT) {
            token->kind = TK_EOF;
            return token;
        }
        if (starts_identifier(c)) {
            scan_identifier(c, token);
            return token;
        }
        if (is_digit(c)) {
            lex_number(c, token);
            return token;
        }
        switch (c) {
        case '/': {
            int next = next_char(&line);
            if (skip_comment(next, token->line->number)) continue;
            if (next == '=') {
                token->kind = TK_SLASH_ASSIGN;
            } else {
                unget_char(next, line);
                token->kind = TK_SLASH;
            }
            return token;
        }
        case '.': {
            int next = next_char(&line);
            unget_char(next, line);
            if (is_digit(next)) {
                lex_number(c, token);
                return token;
            }
            break;  // a lone point has no meaning
        }
        case '"': scan_string(token); return token;
        case ';': token->kind = TK_SEMICOLON; return token;
        case '%': token->kind = TK_PERCENT; return token;
        case '(': token->kind = TK_LPAREN; return token;
        case ')': token->kind = TK_RPAREN; return token;
        case ',': token->kind = TK_COMMA; return token;
        case '[': token->kind = TK_LBRACKET; return token;
        case ']': token->kind = TK_RBRACKET; return token;
        case '^': token->kind = TK_POWER; return token;
        case '{': token->kind = TK_LBRACE; return token;
        case '}': token->kind = TK_RBRACE; return token;
        case '`':
            // The default substitution character, most likely a field written outside quotes.
            report_line_error(token->line, "Invalid character \"`\" in string. Missing quotes?");
            token->kind = TK_STRING;
            token->text = heap_strdup("`");
            return token;
        case '=': token->kind = peek_operator('=') < 0 ? TK_ASSIGN : TK_EQ; return token;
        case '+':
            switch (peek_operator('=', '+')) {
            case '=': token->kind = TK_PLUS_ASSIGN; break;
            case '+': token->kind = TK_INCREMENT; break;
            default: token->kind = TK_PLUS; break;
            }
            return token;
        case '-':
            switch (peek_operator('=', '-')) {
            case '=': token->kind = TK_MINUS_ASSIGN; break;
            case '-': token->kind = TK_DECREMENT; break;
            default: token->kind = TK_MINUS; break;
            }
            return token;
        case '*':
            switch (peek_operator('*', '=')) {
            case '*': token->kind = TK_POWER; break;
            case '=': token->kind = TK_STAR_ASSIGN; break;
            default: token->kind = TK_STAR; break;
            }
            return token;
        case '&':
            if (peek_operator('&') < 0) print_error("Invalid operator: &");
            token->kind = TK_AND;
            return token;
        case '|':
            if (peek_operator('|') < 0) print_error("Invalid operator: |");
            token->kind = TK_OR;
            return token;
        case '!': token->kind = peek_operator('=') < 0 ? TK_NOT : TK_NE; return token;
        case '<': token->kind = peek_operator('=') < 0 ? TK_LT : TK_LE; return token;
        case '>': token->kind = peek_operator('=') < 0 ? TK_GT : TK_GE; return token;
        default: break;
        }
        // Any other character (a NUL byte too) is dropped and the token is scanned anew.
        report_invalid_character(c);
    }
}

int peek_past_blank_space() {
    for (;;) {
        SourceLine* line = nullptr;
        int c = next_nonblank_char(&line);
        if (c != '/') {
            unget_char(c, line);
            return c;
        }
        SourceLine* slash_line = line;
        int next = next_char(&line);
        if (skip_comment(next, slash_line->number)) continue;
        unget_char(next, line);
        unget_char(c, slash_line);
        return c;
    }
}

void free_token(Token* token) {
    if (!token) return;
    if (token->text && token->text != token->name) heap_free(token->text);
    heap_free(token);
}

const char* keyword_word(size_t index) {
    return index < std::size(KEYWORDS) ? KEYWORDS[index].word.data() : nullptr;
}
