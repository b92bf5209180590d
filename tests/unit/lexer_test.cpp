// Source reader, include files, lexer and compile-time reports, driven
// in-process on small files written to a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/diagnostics.h"
#include "driver/driver.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace fs = std::filesystem;

namespace {

struct Lexed {
    TokenKind kind;
    KeywordCode keyword;
    double value;
    std::string text;
    int line;  // number of the token's line, 0 for none
};

// What one lex() call saw: the tokens read, everything printed to stdout meanwhile, and the RunEnd
// status if an error stopped the run.
struct LexResult {
    std::vector<Lexed> tokens;  // up to, not including, the first TK_EOF
    std::string out;            // console text
    int status = -1;            // status of an ended run, -1 when it went on
};

// One source-line record copied out of the run's linked list, so it can be compared after the list
// changes.
struct LineRecord {
    int number;
    std::string text;
};

class SourceTest : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // The serial, together with the process id, keeps folder names apart between tests in one
        // process and between processes running at once; for example, the third test in process
        // 4242 uses "lumo-source-4242-3".
        static int serial = 0;
        dir = fs::temp_directory_path() /
              ("lumo-source-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir);
        // Starting from cleared globals makes counters such as run.error_count and
        // run.compile_error_count begin at zero in every test.
        reset_run_state();
    }

    // State is reset before the folder is removed; removal errors are swallowed so cleanup can
    // never fail a test.
    void TearDown() override {
        reset_run_state();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Binary mode writes "\r\n", lone CRs and NUL bytes byte for byte; the temporary stream is
    // destroyed at the end of the statement, so the file is complete and closed before the caller
    // opens it.
    std::string write(const std::string& name, const std::string& content) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Quoted absolute name of a file in the test folder, for #include.
    std::string quoted(const std::string& name) { return "\"" + (dir / name).string() + "\""; }

    // Reads the whole file through next_token, capturing the console.
    LexResult lex(const std::string& content) {
        source_open(std::fopen(write("main.lmo", content).c_str(), "r"));
        LexResult result;
        // Lexer reports go to stdout, so capture starts before the first token is read.
        testing::internal::CaptureStdout();
        try {
            // The guard stops a lexer that never yields TK_EOF from hanging the test; ten thousand
            // tokens is far beyond any input here.
            for (int guard = 0; guard < 10000; guard++) {
                TokenRef t = next_token();
                if (t->kind == TK_EOF) break;
                result.tokens.push_back({t->kind, t->keyword, t->value, t->text ? t->text : "",
                                         t->line ? t->line->number : 0});
            }
        } catch (const RunEnd& end) {
            result.status = end.status;
        }
        // Reached on both the normal and the RunEnd path, so the capture is always ended.
        result.out = testing::internal::GetCapturedStdout();
        return result;
    }

    // Kinds alone, so a whole token sequence can be compared in one expectation.
    static std::vector<TokenKind> kinds(const LexResult& r) {
        std::vector<TokenKind> k;
        for (const Lexed& t : r.tokens) k.push_back(t.kind);
        return k;
    }

    // Walks the doubly linked record list from head, checking that each prev link points at the
    // record before it and that the last record is the tail, so a broken link fails the test while
    // the records are still returned.
    static std::vector<LineRecord> lines() {
        std::vector<LineRecord> all;
        const SourceLine* prev = nullptr;
        for (SourceLine* l = run.source_lines_head; l; l = l->next) {
            EXPECT_EQ(l->prev, prev);
            all.push_back({l->number, l->text()});
            prev = l;
        }
        EXPECT_EQ(prev, run.source_lines_tail);
        return all;
    }
};

// ---- operators and punctuation ----

struct KindCase {
    // Input text, which is also printed when a case fails.
    const char* source;
    std::vector<TokenKind> expected;
};

TEST_F(SourceTest, OperatorsAndPunctuation) {
    const KindCase cases[] = {
        {"a*=2", {TK_IDENT, TK_STAR_ASSIGN, TK_NUMBER}},
        {"a**2", {TK_IDENT, TK_POWER, TK_NUMBER}},
        {"a^2", {TK_IDENT, TK_POWER, TK_NUMBER}},
        {"x+++y", {TK_IDENT, TK_INCREMENT, TK_PLUS, TK_IDENT}},
        {"x---y", {TK_IDENT, TK_DECREMENT, TK_MINUS, TK_IDENT}},
        {"a+=b-=c/=d", {TK_IDENT, TK_PLUS_ASSIGN, TK_IDENT, TK_MINUS_ASSIGN, TK_IDENT, TK_SLASH_ASSIGN, TK_IDENT}},
        {"a/b*c", {TK_IDENT, TK_SLASH, TK_IDENT, TK_STAR, TK_IDENT}},
        {"== = != ! >= > <= < && ||",
         {TK_EQ, TK_ASSIGN, TK_NE, TK_NOT, TK_GE, TK_GT, TK_LE, TK_LT, TK_AND, TK_OR}},
        {"a==b=c", {TK_IDENT, TK_EQ, TK_IDENT, TK_ASSIGN, TK_IDENT}},
        {"!!x", {TK_NOT, TK_NOT, TK_IDENT}},
        {";%(),[]{}",
         {TK_SEMICOLON, TK_PERCENT, TK_LPAREN, TK_RPAREN, TK_COMMA, TK_LBRACKET, TK_RBRACKET, TK_LBRACE,
          TK_RBRACE}},
        {"a<\n=b", {TK_IDENT, TK_LT, TK_ASSIGN, TK_IDENT}},  // a line end splits an operator
        {"x /* c */ y", {TK_IDENT, TK_IDENT}},
        {"/***/ y", {TK_IDENT}},
        {"/* * / **/ y", {TK_IDENT}},
        {"/*/ still open */ y", {TK_IDENT}},
        {"x // note * / ;\ny", {TK_IDENT, TK_IDENT}},
        {"x //\ny//", {TK_IDENT, TK_IDENT}},
        {"x/ /y", {TK_IDENT, TK_SLASH, TK_SLASH, TK_IDENT}},
        {"x//=y\n/=", {TK_IDENT, TK_SLASH_ASSIGN}},
        // inside a block comment "//" is comment like the rest: the comment ends at its "*/"
        {"/* see http://x */ a = 1;", {TK_IDENT, TK_ASSIGN, TK_NUMBER, TK_SEMICOLON}},
        {"/* a // */ b\n c */ d", {TK_IDENT, TK_IDENT, TK_STAR, TK_SLASH, TK_IDENT}},
    };
    for (const KindCase& c : cases) {
        LexResult r = lex(c.source);
        EXPECT_EQ(kinds(r), c.expected) << c.source;
        EXPECT_EQ(r.out, "") << c.source;
        // Each case reopens main.lmo, so tokens, line records and counters from the previous case
        // are cleared first.
        reset_run_state();
    }
}

TEST_F(SourceTest, CommentsKeepTheLinesOfTokens) {
    LexResult r = lex("a /* one\ntwo\n*/ b\n// three\nc");
    ASSERT_EQ(r.tokens.size(), 3u);
    EXPECT_EQ(r.tokens[0].line, 1);
    EXPECT_EQ(r.tokens[1].line, 3);
    EXPECT_EQ(r.tokens[2].line, 5);
    EXPECT_EQ(r.tokens[2].text, "c");
}

// A lone "&" or "|" is reported as a run error, not a compile error, yet is still lexed as TK_AND
// or TK_OR so parsing can continue.
TEST_F(SourceTest, SingleAmpersandAndBarAreReportedButKept) {
    LexResult r = lex("a & b | c");
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_AND, TK_IDENT, TK_OR, TK_IDENT}));
    EXPECT_EQ(r.out, "--> Error: Invalid operator: &\n--> Error: Invalid operator: |\n");
    EXPECT_EQ(run.error_count, 2);
    EXPECT_EQ(run.compile_error_count, 0);
}

// ---- numbers ----

struct NumberCase {
    const char* source;
    double value;
};

// A colon multiplies everything before it by 60: "1:30" is 1*60+30 = 90, "2:00:00" is
// (2*60+0)*60+0 = 7200, "1.5:30" is 90+30 = 120. The exponent applies to the whole value, so
// "1:30e1" is 90*10 = 900. An "e" with no digits is ignored ("1e" is 1), "d" works like "e", and
// an underflow such as "1e-400" quietly gives 0.
TEST_F(SourceTest, Numbers) {
    const NumberCase cases[] = {
        {"12", 12},       {".5", 0.5},         {"5.", 5},          {"1.5e2", 150},    {"1.5E+2", 150},
        {"1.5d2", 150},   {"1.5D2", 150},      {"2e-3", 0.002},    {"1e", 1},         {"25e-1", 2.5},
        {"0.125", 0.125}, {"1:30", 90},        {"2:00:00", 7200},  {"1:", 60},        {"1:30.5", 90.5},
        {"1.5:30", 120},  {"0:1.25", 1.25},    {"1:30e1", 900},    {"1:30e-1", 9},    {"007", 7},
        {"0e400", 0},     {"1e-400", 0},       {"1e308", 1e308},
    };
    for (const NumberCase& c : cases) {
        LexResult r = lex(c.source);
        ASSERT_EQ(r.tokens.size(), 1u) << c.source;
        EXPECT_EQ(r.tokens[0].kind, TK_NUMBER) << c.source;
        EXPECT_DOUBLE_EQ(r.tokens[0].value, c.value) << c.source;
        EXPECT_EQ(r.out, "") << c.source;
        reset_run_state();
    }
}

TEST_F(SourceTest, NumberBeyondTheRangeOfADoubleEndsTheRun) {
    // The lexer does not evaluate "1.5e308 * 2"; only the literal 1e309 overflows. Nine tokens
    // come before it: a, b, =, 1.5e308, *, 2, ;, c and =. The error ends the run with status 1,
    // and the quoted line has its leading blanks removed.
    LexResult r = lex("a\n  b = 1.5e308 * 2; c = 1e309;");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.tokens.size(), 9u);  // the run ends at the second number
    EXPECT_EQ(r.out,
              "\n   2: b = 1.5e308 * 2; c = 1e309;\n"
              "--> Error: Floating point error: overflow\n"
              "--> Error occurred on line 2\n"
              "\nEnd of run.\n");
}

TEST_F(SourceTest, NumberStopsAtTheFirstForeignCharacter) {
    // An exponent with no digits is eaten along with its sign: "2e+" gives 2 and no "+" token,
    // while "1ex" gives 1 followed by the identifier "x".
    LexResult r = lex("1ex 2e+ 3x .x");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_NUMBER, TK_IDENT, TK_NUMBER, TK_NUMBER, TK_IDENT, TK_IDENT}));
    EXPECT_EQ(r.tokens[0].value, 1);
    EXPECT_EQ(r.tokens[1].text, "x");
    EXPECT_EQ(r.tokens[2].value, 2);
    EXPECT_EQ(r.tokens[3].value, 3);
    // a point without a digit after it is no number
    EXPECT_EQ(r.out, "--> Error: Invalid character in program: . (0x2E)\n");
}

TEST_F(SourceTest, SecondDecimalPointIsAnInvalidNumber) {
    // A second decimal point makes the number so far 0 and is reported as an invalid number;
    // lexing then resumes with the digit after the point, so "1.2.3" gives 0 then 3, and "1:2.3.4"
    // gives 0 then 4.
    LexResult r = lex("1.2.3 1:2.3.4");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>(4, TK_NUMBER)));
    // The second point is consumed; the lexer goes on with the digit after it.
    EXPECT_EQ(r.tokens[0].value, 0.0);
    EXPECT_EQ(r.tokens[1].value, 3);
    EXPECT_EQ(r.tokens[2].value, 0.0);
    EXPECT_EQ(r.tokens[3].value, 4);
    EXPECT_EQ(r.out, "--> Error: Invalid number\n--> Error: Invalid number\n");
    EXPECT_EQ(run.error_count, 2);
}

// ---- identifiers and keywords ----

TEST_F(SourceTest, IdentifiersAreCutToThirtyCharacters) {
    std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // Characters past the thirtieth are dropped without making a new token, so "...0123" followed
    // by "45678" or "99" stays one identifier; "$", "#" and a leading "_" are identifier
    // characters.
    LexResult r = lex(thirty + "45678 " + thirty + "99;$a#_9 _x");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_IDENT, TK_SEMICOLON, TK_IDENT, TK_IDENT}));
    EXPECT_EQ(r.tokens[0].text, thirty);
    EXPECT_EQ(r.tokens[1].text, thirty);
    EXPECT_EQ(r.tokens[3].text, "$a#_9");
    EXPECT_EQ(r.tokens[4].text, "_x");
}

// Keyword matching ignores case, and several words share a code: double, float, Int and var all
// give KW_VAR, and both epilog spellings give KW_EPILOG.
TEST_F(SourceTest, KeywordsInAnyCase) {
    const struct {
        const char* word;
        KeywordCode code;
    } cases[] = {
        {"bfile", KW_BFILE}, {"BREAK", KW_BREAK}, {"Continue", KW_CONTINUE}, {"do", KW_DO},
        {"double", KW_VAR},  {"else", KW_ELSE},   {"epilog", KW_EPILOG},     {"EPILOGUE", KW_EPILOG},
        {"float", KW_VAR},   {"for", KW_FOR},     {"Int", KW_VAR},           {"if", KW_IF},
        {"nextFrame", KW_NEXTFRAME}, {"ofile", KW_OFILE}, {"stop", KW_STOP}, {"subchar", KW_SUBCHAR},
        {"var", KW_VAR},     {"WHILE", KW_WHILE}, {"While", KW_WHILE},       {"while", KW_WHILE},
    };
    for (const auto& c : cases) {
        LexResult r = lex(c.word);
        ASSERT_EQ(r.tokens.size(), 1u) << c.word;
        EXPECT_EQ(r.tokens[0].kind, TK_KEYWORD) << c.word;
        EXPECT_EQ(r.tokens[0].keyword, c.code) << c.word;
        EXPECT_EQ(r.tokens[0].text, c.word);  // the word as written
        reset_run_state();
    }
    // Only whole words match, so "whiles", "iff" and "Var1" are plain identifiers whose keyword is
    // KW_NONE.
    LexResult r = lex("whiles iff Var1");
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_IDENT, TK_IDENT}));
    EXPECT_EQ(r.tokens[0].keyword, KW_NONE);
}

// ---- string literals ----

struct StringCase {
    const char* source;
    std::string text;
};

TEST_F(SourceTest, StringEscapes) {
    // A backslash before a letter with no escape meaning is dropped and the letter kept ("\d"
    // gives "d"). "\x" takes up to three hex digits and keeps the low 8 bits, so 0x414 becomes
    // 0x14. An "\x" with no digits yields code 0, which ends the text.
    const StringCase cases[] = {
        {R"("plain text")", "plain text"},
        {R"("a\tb")", "atb"},  // no tab escape
        {R"("a\\b")", "a\\b"},
        {R"("c:\dir")", "c:dir"},
        {R"("\x41")", "A"},
        {R"("\x414")", "\x14"},
        {R"("\x4a\x4A")", "JJ"},
        {R"("\x41g")", "Ag"},
        {R"("\x1FF")", "\xFF"},  // low 8 bits of three digits
        {R"("ab\xg")", "ab"},    // code 0 ends the text
        {R"("\n\r\a\b\f")", "\n\r\a\b\f"},
        {R"("\'\N\?")", "'N?"},
        {R"("say \"hi\"")", "say \"hi\""},
        {R"("")", ""},
        {"\"caf\xC3\xA9 \xFF\"", "caf\xC3\xA9 \xFF"},  // bytes above 0x7F are kept
    };
    for (const StringCase& c : cases) {
        LexResult r = lex(c.source);
        ASSERT_EQ(r.tokens.size(), 1u) << c.source;
        EXPECT_EQ(r.tokens[0].kind, TK_STRING) << c.source;
        EXPECT_EQ(r.tokens[0].text, c.text) << c.source;
        EXPECT_EQ(r.out, "") << c.source;
        reset_run_state();
    }
}

// Unlike identifiers, string literals are not cut; all 150 characters survive.
TEST_F(SourceTest, LongStringLiteralIsKeptWhole) {
    std::string body(150, 'q');
    LexResult r = lex("\"" + body + "\" x");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_STRING, TK_IDENT}));
    EXPECT_EQ(r.tokens[0].text, body);
}

TEST_F(SourceTest, MissingQuoteEndsTheLiteralAtTheLineEnd) {
    LexResult r = lex("x = \"abc\ny");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_ASSIGN, TK_STRING, TK_IDENT}));
    EXPECT_EQ(r.tokens[2].text, "abc");
    EXPECT_EQ(r.out,
              "\n   1: x = \"abc\n"
              "--> Error: Missing quote at end of string\n"
              "--> Error occurred on line 1\n");
    EXPECT_EQ(run.compile_error_count, 1);
    EXPECT_EQ(run.error_count, 0);
}

TEST_F(SourceTest, DoubleSlashInsideALiteralIsText) {
    // A "//" after the semicolon is a comment, so its quote opens no literal. On the next line a
    // backslash at the line end continues "a//" onto the following line, and the continuation
    // counts as one compile error.
    LexResult r = lex("s = \"http://host\"; // c \"x\nt \"a//\\\nb//\" //");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_ASSIGN, TK_STRING, TK_SEMICOLON, TK_IDENT, TK_STRING}));
    EXPECT_EQ(r.tokens[2].text, "http://host");
    EXPECT_EQ(r.tokens[5].text, "a//\"b//");  // across a continued line too
    EXPECT_EQ(run.compile_error_count, 1);           // the continuation's missing quote
}

TEST_F(SourceTest, DoubledBackslashBeforeTheQuoteDoesNotEndTheLiteral) {
    LexResult r = lex("\"ab\\\\\" ;\nz");
    // The quote takes the second backslash's place and the literal runs to the line end.
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_STRING, TK_IDENT}));
    // No backslash survives, and the literal takes the rest of the line, including the space and
    // semicolon, as text.
    EXPECT_EQ(r.tokens[0].text, "ab\" ;");
    EXPECT_EQ(run.compile_error_count, 1);
}

TEST_F(SourceTest, BackslashAtTheLineEndContinuesTheLiteral) {
    LexResult r = lex("\"abc\\\ndef\" g");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_STRING, TK_IDENT}));
    EXPECT_EQ(r.tokens[0].text, "abc\"def");
    EXPECT_EQ(r.tokens[1].line, 2);
    EXPECT_EQ(run.compile_error_count, 1);
}

TEST_F(SourceTest, EndOfInputInsideAContinuedLiteralEndsIt) {
    // Ending the input inside a continued literal adds a second compile error but does not end the
    // run, unlike an open block comment.
    LexResult r = lex("x = \"abc\\\n");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_ASSIGN, TK_STRING}));
    EXPECT_EQ(r.tokens[2].text, "abc\"");
    EXPECT_EQ(run.compile_error_count, 2);
    EXPECT_EQ(r.status, -1);
}

TEST_F(SourceTest, BackquoteOutsideAStringIsReportedAsAString) {
    // Each backquote becomes a one-character TK_STRING and is reported, with the x between the two
    // lexed as an identifier; the leading tab and space are left out of the quoted line.
    LexResult r = lex("\t print(`x`);");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_LPAREN, TK_STRING, TK_IDENT, TK_STRING, TK_RPAREN,
                                                 TK_SEMICOLON}));
    EXPECT_EQ(r.tokens[2].text, "`");
    const std::string report =
        "\n   1: print(`x`);\n"
        "--> Error: Invalid character \"`\" in string. Missing quotes?\n"
        "--> Error occurred on line 1\n";
    EXPECT_EQ(r.out, report + report);
    EXPECT_EQ(run.compile_error_count, 2);
}

// ---- characters with no meaning ----

TEST_F(SourceTest, InvalidCharactersAreReportedAndDropped) {
    // A form feed is not whitespace here. Each character with no meaning is printed as the raw
    // byte plus its hex code, counted as a run error and dropped, so only the five identifiers
    // remain.
    LexResult r = lex("a @ b\f c \xE9 d \xFF e ? '");
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>(5, TK_IDENT)));
    EXPECT_EQ(r.tokens[4].text, "e");
    EXPECT_EQ(r.out,
              "--> Error: Invalid character in program: @ (0x40)\n"
              "--> Error: Invalid character in program: \f (0x0C)\n"
              "--> Error: Invalid character in program: \xE9 (0xE9)\n"
              "--> Error: Invalid character in program: \xFF (0xFF)\n"
              "--> Error: Invalid character in program: ? (0x3F)\n"
              "--> Error: Invalid character in program: ' (0x27)\n");
    EXPECT_EQ(run.error_count, 6);
    EXPECT_EQ(run.compile_error_count, 0);
}

TEST_F(SourceTest, HighBytesInCommentsDoNotEndTheInput) {
    // Bytes above 0x7F inside block and line comments are skipped like any comment text: reading
    // continues to c and nothing is reported.
    LexResult r = lex("a /* caf\xC3\xA9 \xFF */ b // \xE2\x82\xAC\nc");
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_IDENT, TK_IDENT}));
    EXPECT_EQ(r.out, "");
}

TEST_F(SourceTest, EndOfInputInsideABlockCommentEndsTheRun) {
    LexResult r = lex("a\n/* open\n\n");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.out, "--> Error: Hit end of file while processing comment that started on line 2\n\n");
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(SourceTest, EndOfInputKeepsGivingEndTokens) {
    // On empty input there are no line records, and every further next_token call still returns
    // TK_EOF with no line.
    LexResult r = lex("");
    EXPECT_TRUE(r.tokens.empty());
    for (int i = 0; i < 3; i++) {
        TokenRef t = next_token();
        EXPECT_EQ(t->kind, TK_EOF);
        EXPECT_EQ(t->line, nullptr);
    }
    EXPECT_TRUE(lines().empty());
}

// ---- line records ----

TEST_F(SourceTest, LongLinesAreSplitAt199Characters) {
    // The 250-character line becomes two records (199 a's, then 51 b's) with consecutive numbers.
    // A line of exactly 199 characters ended by LF, by CR LF or by the end of input gives no extra
    // empty record.
    std::string a199(199, 'a'), b51(51, 'b'), c199(199, 'c');
    lex(a199 + b51 + "\n" + c199 + "\n" + "x\r\n" + c199 + "\r\n" + "y\n" + c199);
    std::vector<LineRecord> all = lines();
    ASSERT_EQ(all.size(), 7u);
    const std::string expected[] = {a199, b51, c199, "x", c199, "y", c199};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(all[i].number, i + 1);
        EXPECT_EQ(all[i].text, expected[i]) << "record " << i + 1;
    }
}

// LF, CR LF and a lone CR each end a line; nothing after a CR is lost.
TEST_F(SourceTest, EveryLineEndEndsALine) {
    LexResult r = lex("a = 1;\r\n\nb\rkept\r\rc\n\rd");
    std::vector<LineRecord> all = lines();
    ASSERT_EQ(all.size(), 8u);
    const char* expected[] = {"a = 1;", "", "b", "kept", "", "c", "", "d"};
    for (int i = 0; i < 8; i++) EXPECT_EQ(all[i].text, expected[i]) << "record " << i + 1;
    ASSERT_EQ(r.tokens.size(), 8u);
    EXPECT_EQ(r.tokens[5].text, "kept");
    EXPECT_EQ(r.tokens[5].line, 4);
    EXPECT_EQ(r.tokens[7].text, "d");
    EXPECT_EQ(r.tokens[7].line, 8);
    EXPECT_EQ(r.out, "");
}

// A lone CR right after a full line belongs to that line, as LF and CR LF do.
TEST_F(SourceTest, LoneCarriageReturnAfterAFullLine) {
    std::string a199(199, 'a');
    lex(a199 + "\rb\n");
    std::vector<LineRecord> all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].text, "b");
}

// A NUL byte is a character with no meaning, not the end of its line.
TEST_F(SourceTest, NulByteIsAnInvalidCharacter) {
    // The explicit length of 35 keeps the embedded NULs, which a plain C string would cut off. A
    // NUL inside the string is dropped, leaving "xy".
    LexResult r = lex(std::string("a\0 = 1; b = 2;\n\"x\0y\" /* \0 */ // \0\nc", 35));
    ASSERT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_ASSIGN, TK_NUMBER, TK_SEMICOLON, TK_IDENT, TK_ASSIGN,
                                                 TK_NUMBER, TK_SEMICOLON, TK_STRING, TK_IDENT}));
    EXPECT_EQ(r.tokens[8].text, "xy");
    // The length of 50 keeps the NUL inside the expected message.
    const std::string report = std::string("--> Error: Invalid character in program: \0 (0x00)\n", 50);
    EXPECT_EQ(r.out, report + report);
    EXPECT_EQ(run.error_count, 2);
}

TEST_F(SourceTest, EchoPrintsEveryLineAsItIsRead) {
    write("inc.lmo", "i;\n");
    run.options.echo_source = true;
    LexResult r = lex("a;\n#include " + quoted("inc.lmo") + "\n  b \"open\n");
    EXPECT_EQ(r.out,
              "   1: a;\n"
              "   2: #include " + quoted("inc.lmo") + "\n"
              "   3: i;\n"
              "   4:   b \"open\n"
              "--> Error: Missing quote at end of string\n"
              "--> Error occurred on line 4\n");
}

// ---- include files ----

TEST_F(SourceTest, IncludeLinesAreNumberedInReadingOrder) {
    // Numbering runs on across files: the directive itself is record 2, the included lines are 3
    // to 7, and m3 is 8.
    write("inc.lmo", "i1\ni2\ni3\ni4\ni5\n");
    LexResult r = lex("m1\n#include " + quoted("inc.lmo") + "\nm3\n");
    ASSERT_EQ(r.tokens.size(), 7u);
    const char* texts[] = {"m1", "i1", "i2", "i3", "i4", "i5", "m3"};
    const int numbers[] = {1, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(r.tokens[i].text, texts[i]);
        EXPECT_EQ(r.tokens[i].line, numbers[i]);
    }
    std::vector<LineRecord> all = lines();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[1].text, "#include " + quoted("inc.lmo"));
    EXPECT_EQ(all[6].text, "i5");
    EXPECT_EQ(all[7].number, 8);
    EXPECT_EQ(r.out, "");
}

TEST_F(SourceTest, IncludeDirectiveInAnyCase) {
    // The directive is recognised in any case. "#includex" is not a directive but an identifier,
    // since "#" is an identifier character, followed by the name as a plain string.
    write("inc.lmo", "inner");
    for (const char* directive : {"#include", "#INCLUDE", "#Include"}) {
        LexResult r = lex(std::string(directive) + " " + quoted("inc.lmo") + "\nouter");
        ASSERT_EQ(r.tokens.size(), 2u) << directive;
        EXPECT_EQ(r.tokens[0].text, "inner");
        EXPECT_EQ(r.tokens[1].text, "outer");
        reset_run_state();
    }
    LexResult r = lex("#includex " + quoted("inc.lmo"));
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_STRING}));
    EXPECT_EQ(r.tokens[0].text, "#includex");
}

TEST_F(SourceTest, TextAfterTheIncludeNameComesFirst) {
    write("inc.lmo", "i");
    // Tokens after the name on the directive's line are read before the included file starts.
    LexResult r = lex("#include " + quoted("inc.lmo") + " a b\nc");
    ASSERT_EQ(r.tokens.size(), 4u);
    EXPECT_EQ(r.tokens[0].text, "a");
    EXPECT_EQ(r.tokens[1].text, "b");
    EXPECT_EQ(r.tokens[2].text, "i");
    EXPECT_EQ(r.tokens[3].text, "c");
}

TEST_F(SourceTest, IncludeNameMustBeAString) {
    // A name that is not a string is reported and dropped; the semicolon and x after it are still
    // lexed. A directive with nothing after it gets the same report. Both count as run errors.
    LexResult r = lex("#include name; x\n#include\n");
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_SEMICOLON, TK_IDENT}));
    EXPECT_EQ(r.out,
              "--> Error: Include file name must be in quotes after '#include'\n"
              "--> Error: Include file name must be in quotes after '#include'\n");
    EXPECT_EQ(run.error_count, 2);
    EXPECT_EQ(run.compile_error_count, 0);
}

TEST_F(SourceTest, MissingIncludeFileIsReportedAndReadingGoesOn) {
    // The name is reported as written and reading resumes with the next line of the including
    // file.
    LexResult r = lex("a\n#include \"no/such.lmo\"\nb");
    EXPECT_EQ(kinds(r), (std::vector<TokenKind>{TK_IDENT, TK_IDENT}));
    EXPECT_EQ(r.out, "--> Error: Unable to open include file: no/such.lmo\n");
    EXPECT_EQ(run.error_count, 1);
}

TEST_F(SourceTest, IncludeNameIsUsedUnchanged) {
    // The name is opened exactly as given: no extension is added to "noext", and "noext.lmo" is
    // not found.
    write("noext", "found");
    LexResult r = lex("#include " + quoted("noext") + "\n#include " + quoted("noext.lmo") + "\n");
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].text, "found");
    EXPECT_EQ(r.out, "--> Error: Unable to open include file: " + (dir / "noext.lmo").string() + "\n");
}

TEST_F(SourceTest, IncludesNestTenDeep) {
    // f1 includes f2 ... up to f<depth>, each holding its own name as a word.
    for (int depth : {10, 11}) {
        // Files are rewritten for each depth, so at depth 11 f10 now includes f11.
        for (int i = 1; i <= depth; i++) {
            std::string body = "w" + std::to_string(i) + "\n";
            if (i < depth) body += "#include " + quoted("f" + std::to_string(i + 1)) + "\n";
            write("f" + std::to_string(i), body);
        }
        LexResult r = lex("#include " + quoted("f1") + "\nend");
        // At depth 10, w1 to w10 plus "end" make 11 tokens; at depth 11 the eleventh include ends
        // the run with status 1 after w1 to w10.
        if (depth == 10) {
            EXPECT_EQ(r.status, -1);
            ASSERT_EQ(r.tokens.size(), 11u);
            EXPECT_EQ(r.tokens[9].text, "w10");
            EXPECT_EQ(r.tokens[10].text, "end");
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.tokens.size(), 10u);
            EXPECT_EQ(r.out, "--> Error: Include files are nested too deeply\n");
        }
        reset_run_state();
    }
}

TEST_F(SourceTest, EndOfInputInsideACommentOfAnIncludeFile) {
    write("inc.lmo", "x\n/* never closed\n");
    LexResult r = lex("a\n#include " + quoted("inc.lmo") + "\n*/ b");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--> Error: Hit end of file while processing comment that started on line 4\n\n");
}

// ---- token push-back ----

TEST_F(SourceTest, PushBackOverAPushedBackToken) {
    // Lexing empty input opens a source whose reader yields only TK_EOF once the pushed-back token
    // is used.
    lex("");
    Token* first = heap_new<Token>(MEM_TOKEN);
    first->kind = TK_COMMA;
    Token* second = heap_new<Token>(MEM_TOKEN);
    second->kind = TK_SEMICOLON;
    testing::internal::CaptureStdout();
    // Pushing back while a token is already saved prints the message and keeps only the newer
    // token; the first is never returned, and the next read is TK_EOF.
    push_back_token(TokenRef(first));
    push_back_token(TokenRef(second));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lipush over saved li\n");
    EXPECT_EQ(next_token().get(), second);
    TokenRef t = next_token();
    EXPECT_EQ(t->kind, TK_EOF);
}

// ---- compile-time reports ----

class DiagnosticsTest : public SourceTest {
protected:
    std::string listing_path;

    // An ASSERT here returns only from this helper, and the calling test then continues.
    void open_listing() {
        listing_path = (dir / "t.LST").string();
        run.listing_file = std::fopen(listing_path.c_str(), "w");
        ASSERT_NE(run.listing_file.get(), nullptr);
    }

    std::string listing_text() {
        // Closing the listing flushes its buffer before the file is read back.
        run.listing_file.reset();
        std::ifstream in(listing_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Reads the file's lines through the lexer, so that line records exist.
    SourceLine* line_of(const std::string& content, int number) {
        lex(content);
        for (SourceLine* l = run.source_lines_head; l; l = l->next)
            if (l->number == number) return l;
        return nullptr;
    }
};

TEST_F(DiagnosticsTest, QuotesTheLineWithoutLeadingBlanks) {
    // Blanks and tabs at the start of the line are left out of the quote; the listing gets exactly
    // the console text, and the report counts as a compile error, not a run error.
    SourceLine* line = line_of("a;\n \t\t x = 1 + ;\n", 2);
    ASSERT_NE(line, nullptr);
    open_listing();
    testing::internal::CaptureStdout();
    report_line_error(line, "Syntax error");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n   2: x = 1 + ;\n--> Error: Syntax error\n--> Error occurred on line 2\n");
    EXPECT_EQ(listing_text(), out);
    EXPECT_EQ(run.compile_error_count, 1);
    EXPECT_EQ(run.error_count, 0);
}

TEST_F(DiagnosticsTest, QuotesAtMostSeventyCharacters) {
    std::string text;
    // Ten 9-character groups make 90 characters. After the four leading spaces are removed, only
    // the first 70 are quoted.
    for (int i = 0; i < 10; i++) text += std::to_string(i) + "xxxxxxxx,";
    SourceLine* line = line_of("    " + text + "\n", 1);
    ASSERT_NE(line, nullptr);
    testing::internal::CaptureStdout();
    // The message is printed as is, so "%d" is never read as a format. A report with no token
    // prints no quote and no line number, yet still counts, giving two compile errors.
    report_line_error(line, "Message with %d kept as is");
    report_token_error(nullptr, "No line");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n   1: " + text.substr(0, 70) +
                  "\n--> Error: Message with %d kept as is\n--> Error occurred on line 1\n"
                  "--> Error: No line\n");
    EXPECT_EQ(run.compile_error_count, 2);
}

TEST_F(DiagnosticsTest, EchoOptionSuppressesTheQuote) {
    SourceLine* line = line_of("x\n", 1);
    // With echo on, the line was already printed, so no quote appears; a report with a null line
    // prints no "occurred on line" text.
    run.options.echo_source = true;
    open_listing();
    testing::internal::CaptureStdout();
    report_line_error(line, "Syntax error");
    report_line_error(nullptr, "The open brace on line 1 is not properly matched");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "--> Error: Syntax error\n--> Error occurred on line 1\n"
              "--> Error: The open brace on line 1 is not properly matched\n");
    EXPECT_EQ(listing_text(), out);
}

}  // namespace
