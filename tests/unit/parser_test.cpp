// The expression compiler driven from real source text: tree shapes, node
// kinds and flags, calls against the function table, the symbol table, and the
// exact compile-time messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace fs = std::filesystem;

namespace {

// Builds the deeply nested sources used by the nesting-limit tests, e.g. repeat("(", 3) gives
// "(((".
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += text;
    return out;
}

// Cuts text into lines short enough for the reader (tokens never span the cut
// because every piece ends at a token boundary).
std::string wrapped(const std::string& pieces, size_t width = 150) {
    std::string out, line;
    for (char c : pieces) {
        line += c;
        // A line may grow past the width until a delimiter arrives, and the break goes right after
        // that delimiter. With the default width of 150 and pieces like " + x", the cut comes at
        // the first space or '+' reached at 150 characters or more.
        if (line.size() >= width && (c == ' ' || c == '(' || c == ')' || c == ',' || c == '[' || c == ']' ||
                                     c == '=' || c == '^' || c == '+')) {
            out += line + "\n";
            line.clear();
        }
    }
    return out + line;
}

// Returns nullptr for any kind with no operator spelling, so render shows such a node as "?" and
// its number instead of guessing a shape.
const char* kind_symbol(NodeKind kind) {
    switch (kind) {
    case ND_ADD: return "+";
    case ND_SUB: return "-";
    case ND_MUL: return "*";
    case ND_DIV: return "/";
    case ND_MOD: return "%";
    case ND_POW: return "^";
    case ND_COMMA: return ",";
    case ND_NEG: return "neg";
    case ND_LT: return "<";
    case ND_LE: return "<=";
    case ND_GT: return ">";
    case ND_GE: return ">=";
    case ND_EQ: return "==";
    case ND_NE: return "!=";
    case ND_AND: return "&&";
    case ND_OR: return "||";
    case ND_NOT: return "!";
    case ND_ASSIGN: return "=";
    case ND_ADD_ASSIGN: return "+=";
    case ND_SUB_ASSIGN: return "-=";
    case ND_MUL_ASSIGN: return "*=";
    case ND_DIV_ASSIGN: return "/=";
    case ND_PRE_INC: return "++pre";
    case ND_PRE_DEC: return "--pre";
    case ND_POST_INC: return "post++";
    case ND_POST_DEC: return "post--";
    default: return nullptr;
    }
}

// A compact picture of a tree: operators in prefix form, a trailing "&" on
// every node flagged as a store target.
std::string render(const ExprNode* n) {
    // A failed compile renders as "null", so a mismatch in the test output still shows what came
    // back.
    if (!n) return "null";
    std::string out;
    switch (n->kind) {
    // %g gives six significant digits, which is why pi shows as 3.14159 in the expected shapes.
    case ND_CONSTANT: out = strprintf("%g", n->value); break;
    case ND_VARIABLE: out = n->symbol->name; break;
    case ND_ELEMENT: out = std::string(n->symbol->name) + "[" + render(n->right) + "]"; break;
    case ND_STRING: out = std::string("\"") + n->text + "\""; break;
    case ND_END: out = "END"; break;
    case ND_CALL: {
        out = std::string(node_name(n)) + "(";
        // Arguments are walked through next_arg and separated by single spaces, e.g. "max(a, b)"
        // renders as "max(a b)".
        for (const ExprNode* a = n->args; a; a = a->next_arg) out += (a == n->args ? "" : " ") + render(a);
        out += ")";
        break;
    }
    default:
        // Unary nodes (neg, !, and the increments) have only a left child, so only the children
        // that are present get printed, e.g. "(neg a)" and "(post++ a&)".
        if (const char* op = kind_symbol(n->kind)) {
            out = std::string("(") + op;
            if (n->left) out += " " + render(n->left);
            if (n->right) out += " " + render(n->right);
            out += ")";
        } else {
            out = strprintf("?%d", n->kind);
        }
    }
    // The target flag is shown after the node's whole picture, e.g. "a = b" renders as "(= a& b)".
    if (n->flags & NF_TARGET) out += "&";
    return out;
}

// The report of one compile-time error at a quoted source line.
std::string report(int line, const std::string& text, const std::string& message) {
    return strprintf("\n%4d: ", line) + text + "\n--> Error: " + message + "\n" +
           strprintf("--> Error occurred on line %d\n", line);
}

// One compile's result: the released tree (null on failure), what it printed, and the first token
// the compiler left unread.
struct Parsed {
    ExprNode* tree = nullptr;
    std::string out;          // console text
    TokenKind next = TK_NONE; // the token the statement compiler reads next
    std::string next_text;
};

class Expressions : public testing::Test {
protected:
    fs::path dir;

    // The process id plus a per-process serial number gives each test its own folder, so tests
    // running in separate processes don't share source files.
    void SetUp() override {
        static int serial = 0;
        dir = fs::temp_directory_path() /
              ("lumo-expr-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir);
        // The symbol table is emptied first, so it holds only these names. Among them, only "arr"
        // is an array (three zeroed elements); "x" is a scalar, which the tests still subscript.
        reset_run_state();
        for (const char* name : {"a", "b", "c", "d", "x"}) create_symbol(name);
        Symbol* arr = create_symbol("arr");
        arr->element_count = 3;
        arr->elements = static_cast<double*>(heap_alloc(MEM_ARRAY, 3 * sizeof(double)));
        zero_fill(arr->elements, 3 * sizeof(double));
    }

    void TearDown() override {
        reset_run_state();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A fresh reader on text; the variables made so far stay.
    void open_source(const std::string& text) {
        run.reader = ReaderState{};
        run.source_lines_head = run.source_lines_tail = run.current_source_line = nullptr;
        run.compile_error_count = 0;
        fs::path path = dir / "t.lmo";
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is reopened for reading.
        std::ofstream(path, std::ios::binary) << text;
        source_open(std::fopen(path.string().c_str(), "r"));
    }

    Parsed parse(const std::string& text, TreeRef (*compile)() = compile_expression) {
        open_source(text);
        Parsed p;
        testing::internal::CaptureStdout();
        // Capture covers only the compile; the raw tree goes to the caller, which frees it where
        // the test needs to (see the nesting tests).
        p.tree = compile().release();
        p.out = testing::internal::GetCapturedStdout();
        // Reading one more token after the compile shows exactly where the expression compiler
        // stopped.
        TokenRef t = next_token();
        p.next = t->kind;
        // Tokens without text, such as numbers and punctuation, are recorded as "", e.g. "(a) 5"
        // leaves TK_NUMBER with "".
        p.next_text = t->text ? t->text : "";
        return p;
    }

    // An expression that must compile without any message.
    std::string shape(const std::string& text) {
        Parsed p = parse(text);
        EXPECT_EQ(p.out, "") << text;
        return render(p.tree);
    }

    // An expression that must fail with exactly one report on line 1.
    void expect_error(const std::string& text, const std::string& message) {
        // Besides the null tree and the single line-1 report, the expression error flag must be
        // left set.
        Parsed p = parse(text);
        EXPECT_EQ(p.tree, nullptr) << text;
        EXPECT_EQ(p.out, report(1, text, message)) << text;
        EXPECT_TRUE(run.expr_error_flag);
    }
};

// Minus, the multiplicative operators, equality and the relational operators group to the left.
// "^" (also spelt "**"), the assignments and the comma group to the right. Unary minus binds
// tighter than "^", unary plus leaves no node, and "a+++b" is read as "a++ + b". Every assignment
// or increment operand carries the target mark.
TEST_F(Expressions, PrecedenceAndGrouping) {
    struct {
        const char* source;
        const char* tree;
    } cases[] = {
        {"a - b - c", "(- (- a b) c)"},
        {"a / b % c * d", "(* (% (/ a b) c) d)"},
        {"a ^ b ^ c", "(^ a (^ b c))"},
        {"a ** b ^ c", "(^ a (^ b c))"},
        {"a = b = c", "(= a& (= b& c))"},
        {"a += b -= c *= d /= x", "(+= a& (-= b& (*= c& (/= d& x))))"},
        {"a, b, c", "(, a (, b c))"},
        {"a = b, c = d", "(, (= a& b) (= c& d))"},
        {"a || b && c", "(|| a (&& b c))"},
        {"a && b || c", "(|| (&& a b) c)"},
        {"a && b == c", "(&& a (== b c))"},
        {"a == b != c", "(!= (== a b) c)"},
        {"a != b < c", "(!= a (< b c))"},
        {"a < b > c <= d >= x", "(>= (<= (> (< a b) c) d) x)"},
        {"a < b + c", "(< a (+ b c))"},
        {"a + b * c", "(+ a (* b c))"},
        {"a - b + c", "(+ (- a b) c)"},
        {"a * b ^ c", "(* a (^ b c))"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"-a ^ b", "(^ (neg a) b)"},
        {"!a + b", "(+ (! a) b)"},
        {"+a", "a"},
        {"-a * -b", "(* (neg a) (neg b))"},
        {"a - 2 - 3", "(- (- a 2) 3)"},
        {"x[a, b] = c", "(= x[(, a b)]& c)"},
        {"arr[a + 1]", "arr[(+ a 1)]"},
        {"a++ + ++b", "(+ (post++ a&) (++pre b&))"},
        {"a+++b", "(+ (post++ a&) b)"},
        {"x[a]-- * --x[b]", "(* (post-- x[a]&) (--pre x[b]&))"},
        {"(a)++", "(post++ a&)"},
        {"max(a = 1, b)", "max((= a& 1) b)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(c.source), c.tree) << c.source;
}

// The folded values prove the grouping: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, -2 ^ 2 is (-2) ^ 2 = 4, and 1 -
// 2 - 3 is -4.
TEST_F(Expressions, ValuesThatFold) {
    // The parser's grouping seen through the folded values.
    struct {
        const char* source;
        double value;
    } cases[] = {
        {"1 - 2 - 3", -4}, {"2 ^ 3 ^ 2", 512}, {"-2 ^ 2", 4}, {"!0 + 1", 2}, {"2 * 3 + 1", 7},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.source);
        ASSERT_NE(p.tree, nullptr) << c.source;
        EXPECT_EQ(p.tree->kind, ND_CONSTANT) << c.source;
        EXPECT_EQ(p.tree->value, c.value) << c.source;
    }
}

// Folding reaches constant subtrees under non-constant roots: sqrt(4) becomes 2, while random() is
// never folded and so keeps its multiplication. "(1 + a) + 2" is left alone because neither
// addition has only constants.
TEST_F(Expressions, FoldsWhereverConstantsMeetInsideATree) {
    // The fold walk is skipped for a tree with no operator or call over
    // constants alone; each of these has one somewhere below its root.
    struct {
        const char* source;
        const char* tree;
    } cases[] = {
        {"a + 2 * 3", "(+ a 6)"},
        {"a = -(4)", "(= a& -4)"},
        {"a, b = !0", "(, a (= b& 1))"},
        {"max(a, 2 ^ 3)", "max(a 8)"},
        {"a * (pi - pi)", "(* a 0)"},
        {"a + abs(-2)", "(+ a 2)"},
        {"a + random() * sqrt(4)", "(+ a (* random() 2))"},
        {"(1 + a) + 2", "(+ (+ 1 a) 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(c.source), c.tree) << c.source;
}

// PI in any letter case compiles to the constant, with no message, even when symbols spelt "pi"
// and "PI" exist.
TEST_F(Expressions, PiIsAConstantInAnyCase) {
    create_symbol("pi");  // a declared PI can never be reached
    create_symbol("PI");
    for (const char* source : {"pi", "Pi", "PI", "pI"}) {
        Parsed p = parse(source);
        ASSERT_NE(p.tree, nullptr);
        EXPECT_EQ(p.tree->kind, ND_CONSTANT) << source;
        EXPECT_EQ(p.tree->value, PI_VALUE) << source;
        EXPECT_EQ(p.out, "");
    }
    EXPECT_EQ(shape("a * Pi"), "(* a 3.14159)");
}

// Nodes keep nothing of their tokens; the parser holds the look-ahead's token
// alone, and it must reach the statement compiler whole.
TEST_F(Expressions, LookAheadTokenGoesBackWhole) {
    // Each case gives an expression followed by a token that cannot continue it. That token, with
    // its kind and text, must be the next one read, whether it is an unknown name, a function name
    // or a stray ")".
    struct Case {
        const char* source;
        TokenKind next;
        const char* next_text;
    };
    for (const Case& c : {Case{"a b", TK_IDENT, "b"}, Case{"a undefined_name", TK_IDENT, "undefined_name"},
                          Case{"a sin(b)", TK_IDENT, "sin"}, Case{"(a) 5", TK_NUMBER, ""},
                          Case{"a + b) c", TK_RPAREN, ""}}) {
        Parsed p = parse(c.source);
        ASSERT_NE(p.tree, nullptr) << c.source;
        EXPECT_EQ(p.out, "") << c.source;
        EXPECT_EQ(p.next, c.next) << c.source;
        EXPECT_EQ(p.next_text, c.next_text) << c.source;
    }
}

// The compiler stops at the first token that cannot continue the expression and leaves it unread.
// In "3 = a" the '=' is left because a constant cannot be assigned to.
TEST_F(Expressions, ExpressionEndsAtTheTokenHandedBack) {
    Parsed p = parse("a + b ;");
    EXPECT_EQ(render(p.tree), "(+ a b)");
    EXPECT_EQ(p.next, TK_SEMICOLON);

    // The parser stops before an assignment to something that is not a place.
    p = parse("3 = a;");
    EXPECT_EQ(render(p.tree), "3");
    EXPECT_EQ(p.next, TK_ASSIGN);

    p = parse("a } b");
    EXPECT_EQ(render(p.tree), "a");
    EXPECT_EQ(p.next, TK_RBRACE);

    p = parse("a ) ;");
    EXPECT_EQ(render(p.tree), "a");
    EXPECT_EQ(p.next, TK_RPAREN);

    p = parse("a = 1 while");
    EXPECT_EQ(render(p.tree), "(= a& 1)");
    EXPECT_EQ(p.next, TK_KEYWORD);
}

// An empty expression is one END node with no message, and the token that ended it is still there
// to read.
TEST_F(Expressions, EmptyExpressionIsOneEndNode) {
    for (auto [source, next] : {std::pair{";", TK_SEMICOLON}, std::pair{")", TK_RPAREN},
                                std::pair{"while (a)", TK_KEYWORD}, std::pair{"", TK_EOF},
                                std::pair{"{", TK_LBRACE}}) {
        Parsed p = parse(source);
        ASSERT_NE(p.tree, nullptr) << source;
        EXPECT_EQ(p.tree->kind, ND_END) << source;
        EXPECT_EQ(p.next, next) << source;
        EXPECT_EQ(p.out, "");
    }
}

TEST_F(Expressions, NodesKeepTheirLinesAndNames) {
    open_source("a +\n  Sin(b)\n;");
    TreeRef tree = compile_expression();
    ASSERT_NE(tree.get(), nullptr);
    ASSERT_EQ(tree->kind, ND_ADD);
    EXPECT_EQ(tree->line->number, 1);
    EXPECT_STREQ(node_name(tree->left), "a");
    EXPECT_EQ(tree->left->symbol, find_symbol("a"));
    ExprNode* call = tree->right;
    EXPECT_EQ(call->kind, ND_CALL);
    EXPECT_STREQ(node_name(call), "Sin");  // as written
    EXPECT_EQ(call->func_code, FN_SIN);
    EXPECT_EQ(call->line->number, 2);
}

// A second release of the text would be caught by the allocator.
TEST_F(Expressions, StringLiteralNodeOwnsTheText) {
    // The \x41 escape in the literal is decoded, so the node holds "aA-".
    open_source("print(\"a\\x41-\", 1)");
    TreeRef tree = compile_expression();
    ASSERT_NE(tree.get(), nullptr);
    ExprNode* s = tree->args;
    ASSERT_EQ(s->kind, ND_STRING);
    EXPECT_STREQ(s->text, "aA-");
}

// A missing operand after a binary operator reports "Syntax error", but after "=" it reports
// "Invalid syntax". In both cases the ';' is left for the statement compiler.
TEST_F(Expressions, SyntaxErrorsAtTheMissingOperand) {
    Parsed p = parse("a + ;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "a + ;", "Syntax error"));
    EXPECT_EQ(p.next, TK_SEMICOLON);  // still there for the statement compiler

    p = parse("a = ;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "a = ;", "Invalid syntax"));
    EXPECT_EQ(p.next, TK_SEMICOLON);

    // Reported at the line of the token that came instead of the operand.
    p = parse("a *\n;");
    EXPECT_EQ(p.out, report(2, ";", "Syntax error"));
    p = parse("a ^\n;");
    EXPECT_EQ(p.out, report(2, ";", "Syntax error"));
    p = parse("a ||");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "a ||", "Syntax error"));
}

// An operator standing where an operand is expected is a syntax error, and so are doubled commas
// or a leading comma inside parentheses. "- -a" fails even though "-a * -b" compiles.
TEST_F(Expressions, OperatorWhereAnOperandBelongs) {
    for (const char* source : {"a * / b", "- -a", "! !a", "max(a,,b)", "- ++a", "a = = b", "a + , b",
                               "a < == b", "a && || b", "(, a)", "a += -= b", "!--a"})
        expect_error(source, "Syntax error");
    // At the operator's own line.
    Parsed p = parse("a *\n  / b;");
    EXPECT_EQ(p.out, report(2, "/ b;", "Syntax error"));
}

// A missing ")" or "]" is reported, and the token found in its place stays unread.
TEST_F(Expressions, MissingClosers) {
    Parsed p = parse("(a ;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "(a ;", "Missing right parenthesis"));
    EXPECT_EQ(p.next, TK_SEMICOLON);

    p = parse("x[1 ;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "x[1 ;", "Missing right bracket for subscript"));
    EXPECT_EQ(p.next, TK_SEMICOLON);

    // A comma does not continue a parenthesised expression.
    expect_error("(a, b)", "Missing right parenthesis");
    EXPECT_EQ(shape("(max(a, b))"), "max(a b)");
    // The parenthesis was dropped, so the rest of the statement is lost.
    p = parse("(a b) ;");
    EXPECT_EQ(p.next, TK_RPAREN);
}

// An array used without a subscript is an error that names it. A scalar with a subscript compiles.
TEST_F(Expressions, ArraysAndSubscripts) {
    expect_error("arr + 1", "Array variable does not have a subscript: arr");
    expect_error("arr", "Array variable does not have a subscript: arr");
    EXPECT_EQ(shape("arr[0] = a"), "(= arr[0]& a)");
    EXPECT_EQ(shape("a[2]"), "a[2]");  // a scalar with a subscript compiles
    EXPECT_EQ(shape("x[a[b]]"), "x[a[b]]");
}

// "++" and "--" take only a variable or element written bare: "(a)++" compiles, but "++(a)" does
// not. In "-a++" the negation is applied first, so the increment meets "-a" and is refused.
TEST_F(Expressions, IncrementsNeedAPlace) {
    for (const char* source : {"++5", "++(a)", "-a++", "5++", "(a + b)++", "++pi", "max(a, b)++", "++;"})
        expect_error(source, "Invalid use of ++ operator");
    for (const char* source : {"--5", "-a--", "--(x[1])"}) expect_error(source, "Invalid use of -- operator");
}

// Each undefined name is reported once, created with value 0, and shared by every node that uses
// it; the tree still compiles. Names are case-sensitive, so q and Q are two variables and two
// reports. Once created, q compiles silently.
TEST_F(Expressions, UndefinedNameReportedOnceAndCreated) {
    Parsed p = parse("q + q * Q");
    ASSERT_NE(p.tree, nullptr);  // the expression still compiles
    EXPECT_EQ(render(p.tree), "(+ q (* q Q))");
    EXPECT_EQ(p.out, report(1, "q + q * Q", "Undefined variable name: q") +
                         report(1, "q + q * Q", "Undefined variable name: Q"));
    Symbol* q = find_symbol("q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->value, 0.0);
    EXPECT_EQ(p.tree->left->symbol, q);
    EXPECT_EQ(p.tree->right->left->symbol, q);

    p = parse("q = 1");
    EXPECT_EQ(p.out, "");
    // RANDOM without parentheses is just a name.
    p = parse("RANDOM");
    EXPECT_NE(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "RANDOM", "Undefined variable name: RANDOM"));
}

// Function names match in any case, and a plain function like SIN carries no flags.
TEST_F(Expressions, CallsAgainstTheTable) {
    for (const char* source : {"sin(a)", "SIN(a)", "Sin(a)"}) {
        Parsed p = parse(source);
        ASSERT_NE(p.tree, nullptr);
        EXPECT_EQ(p.tree->kind, ND_CALL);
        EXPECT_EQ(p.tree->func_code, FN_SIN);
        EXPECT_EQ(p.tree->flags, 0);
    }
    Parsed p = parse("t(2, a)");
    EXPECT_EQ(p.tree->func_code, FN_CHEBY);
    EXPECT_EQ(render(p.tree), "t(2 a)");

    p = parse("print(\"%g\", a, b)");
    EXPECT_EQ(p.tree->func_code, FN_PRINT);
    // The printing and file functions get both the no-fold and string-argument flags, READ/FREAD
    // also take raw arguments, and the interpolations take raw arguments only.
    EXPECT_EQ(p.tree->flags, NF_NO_FOLD | NF_STRING_ARGS);
    p = parse("fread(1, a)");
    EXPECT_EQ(p.tree->flags, NF_NO_FOLD | NF_STRING_ARGS | NF_RAW_ARGS);
    p = parse("spline(a, 1, 2, 3, 4)");
    EXPECT_EQ(p.tree->flags, NF_NO_FOLD | NF_RAW_ARGS);

    // A name followed by "(" is a call even when a variable has that name.
    create_symbol("exp");
    p = parse("exp(a)");
    EXPECT_EQ(p.tree->kind, ND_CALL);
    EXPECT_EQ(p.tree->func_code, FN_EXP);

    EXPECT_EQ(shape("random()"), "random()");
    EXPECT_EQ(shape("print(a, b, c, d)"), "print(a b c d)");
}

// Commas between arguments are optional, and a leading comma is skipped. A trailing comma adds an
// END argument, which counts toward max's two arguments and leaves the ';' unread.
TEST_F(Expressions, ArgumentSeparators) {
    EXPECT_EQ(shape("max(a b)"), "max(a b)");
    EXPECT_EQ(shape("min(, a, b)"), "min(a b)");
    Parsed p = parse("max(a,) ;");
    EXPECT_EQ(render(p.tree), "max(a END)");
    EXPECT_EQ(p.next, TK_SEMICOLON);
    p = parse("sqrt(, a)");
    EXPECT_EQ(render(p.tree), "sqrt(a)");
}

// The interpolation functions take a variable number of arguments: linear and spline need an odd
// count of at least 5, linearf and splinef an even count of at least 4. print accepts none at all.
TEST_F(Expressions, ArgumentCounts) {
    for (const char* source : {"linear(a, 1, 2, 3, 4)", "linearf(1, 2, 3, a)", "spline(a, 1, 2, 3, 4, 5, 6)",
                               "splinef(a, 1, 2, 3, 4, 5)", "print()", "sel(a, b, c, d)"})
        EXPECT_NE(parse(source).tree, nullptr) << source;
    struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"random(1)", "Incorrect number of arguments for function"},
        {"sqrt(1, 2)", "Incorrect number of arguments for function"},
        {"sqrt()", "Incorrect number of arguments for function"},
        {"max(a)", "Incorrect number of arguments for function"},
        {"linear(a, 1, 2, 3)", "Function requires at least 5 arguments"},
        {"linear(a, 1, 2, 3, 4, 5)", "Function requires an odd number of arguments"},
        {"spline(a, 1, 2, 3, 4, 5)", "Function requires an odd number of arguments"},
        {"linearf(1, 2, 3)", "Function requires at least 4 arguments"},
        {"linearf(1, 2, 3, 4, 5)", "Function requires an even number of arguments"},
        {"splinef(a)", "Function requires at least 4 arguments"},
    };
    for (const auto& c : cases) expect_error(c.source, c.message);
}

// String literals are rejected as arguments unless the function is flagged to take strings.
TEST_F(Expressions, StringArguments) {
    expect_error("sqrt(\"x\")", "Invalid argument to function");
    expect_error("max(1, \"x\")", "Invalid argument to function");
    EXPECT_NE(parse("print(\"%g\\n\", a)").tree, nullptr);
    EXPECT_NE(parse("create(\"f.dat\")").tree, nullptr);
}

// The unknown name is upper-cased in the message, whatever case it was written in.
TEST_F(Expressions, UnrecognizedFunctionIsNamedInUpperCase) {
    expect_error("foo(1)", "Unrecognized function name: FOO");
    expect_error("Foo(1)", "Unrecognized function name: FOO");
}

TEST_F(Expressions, CallWithoutClosingParenthesis) {
    Parsed p = parse("sin(30 ;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "sin(30 ;", "Missing right parenthesis"));
    EXPECT_EQ(p.next, TK_SEMICOLON);
}

// "int" is a call to FLOOR only when "(" follows it, even on the next line, as "Int\n(c)" shows.
// The name is rendered as written.
TEST_F(Expressions, IntIsCallable) {
    Parsed p = parse("INT(a) + int (b) + Int\n(c)");
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(render(p.tree), "(+ (+ INT(a) int(b)) Int(c))");
    EXPECT_EQ(p.tree->right->func_code, FN_FLOOR);

    p = parse("int(-2.5)");
    ASSERT_NE(p.tree, nullptr);
    // Either a fold to floor(-2.5) = -3 or an unfolded FLOOR call is accepted.
    EXPECT_TRUE(p.tree->kind == ND_CONSTANT ? p.tree->value == -3.0 : p.tree->func_code == FN_FLOOR);

    // Without "(" it stays the declaration keyword that ends the expression.
    p = parse("a int b;");
    EXPECT_EQ(render(p.tree), "a");
    EXPECT_EQ(p.next, TK_KEYWORD);
    EXPECT_EQ(p.next_text, "int");
    p = parse("a + int b;");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "a + int b;", "Syntax error"));
    EXPECT_EQ(p.next, TK_KEYWORD);

    // An "int (" that ends the expression begins the next statement, where it
    // declares: it goes back to the statement compiler as the keyword.
    p = parse("a int(b);");
    EXPECT_EQ(render(p.tree), "a");
    EXPECT_EQ(p.next, TK_KEYWORD);
    EXPECT_EQ(p.next_text, "int");
}

TEST_F(Expressions, AssignmentLevelStopsAtComma) {
    // The assignment level stops before a top-level comma, so "a = 1, b = 2" gives only the first
    // assignment, and the comma is left for the caller.
    Parsed p = parse("a = 1, b = 2;", compile_assignment_expression);
    EXPECT_EQ(render(p.tree), "(= a& 1)");
    EXPECT_EQ(p.next, TK_COMMA);

    p = parse("1 +;", compile_assignment_expression);
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.out, report(1, "1 +;", "Syntax error"));
    EXPECT_EQ(p.next, TK_SEMICOLON);

    p = parse(";", compile_assignment_expression);
    ASSERT_NE(p.tree, nullptr);
    EXPECT_EQ(p.tree->kind, ND_END);
}

// Two compiles on one reader, with the separator read between them, show that each compile leaves
// the reader just past its own expression.
TEST_F(Expressions, ConsecutiveExpressionsShareTheTokenStream) {
    open_source("a + 1; b * 2)");
    testing::internal::CaptureStdout();
    TreeRef first = compile_expression();
    TokenRef semicolon = next_token();
    TreeRef second = compile_expression();
    TokenRef paren = next_token();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(render(first.get()), "(+ a 1)");
    EXPECT_EQ(semicolon->kind, TK_SEMICOLON);
    EXPECT_EQ(render(second.get()), "(* b 2)");
    EXPECT_EQ(paren->kind, TK_RPAREN);
}

// The limit is passed at the 1001st open construct of each kind.
TEST_F(Expressions, NestingLimit) {
    // One case for each construct that opens a level: parentheses, assignment, power, comma, calls
    // and subscripts. In the last case each "-(" opens two levels, so limit/2 pairs sit exactly at
    // the limit, and one more unary minus passes it.
    const int limit = MAX_EXPRESSION_NESTING;
    struct {
        std::string inside_limit, beyond_limit;
    } cases[] = {
        {repeat("(", limit) + "a" + repeat(")", limit), repeat("(", limit + 1) + "a" + repeat(")", limit + 1)},
        {repeat("a = ", limit) + "1", repeat("a = ", limit + 1) + "1"},
        {repeat("a ^ ", limit) + "1", repeat("a ^ ", limit + 1) + "1"},
        {repeat("a, ", limit) + "1", repeat("a, ", limit + 1) + "1"},
        {repeat("abs(", limit) + "a" + repeat(")", limit), repeat("abs(", limit + 1) + "a" + repeat(")", limit + 1)},
        {repeat("x[", limit) + "0" + repeat("]", limit), repeat("x[", limit + 1) + "0" + repeat("]", limit + 1)},
        {repeat("-(", limit / 2) + "a" + repeat(")", limit / 2),
         repeat("-(", limit / 2) + "-a" + repeat(")", limit / 2)},
    };
    for (const auto& c : cases) {
        // Each source is wrapped into lines the reader accepts, so the only error that can occur
        // is the nesting one.
        Parsed p = parse(wrapped(c.inside_limit) + ";");
        EXPECT_NE(p.tree, nullptr) << c.inside_limit.substr(0, 20);
        EXPECT_EQ(p.out, "") << c.inside_limit.substr(0, 20);
        // Trees a thousand levels deep are freed case by case rather than left to pile up.
        free_tree(p.tree);

        p = parse(wrapped(c.beyond_limit) + ";");
        EXPECT_EQ(p.tree, nullptr) << c.beyond_limit.substr(0, 20);
        EXPECT_NE(p.out.find("--> Error: Expression is nested too deeply\n"), std::string::npos)
            << c.beyond_limit.substr(0, 20);
        // The first and last "--> Error:" being at the same place means the deep failure produced
        // exactly one report.
        EXPECT_EQ(p.out.find("--> Error:"), p.out.rfind("--> Error:")) << "one report only";
    }
}

TEST_F(Expressions, LongLeftChainsCountAgainstTheNestingLimit) {
    // One tree level per operator: evaluation would recurse that deep, so a
    // chain longer than the limit is refused once the tree is built.
    const int limit = MAX_EXPRESSION_NESTING;
    // Here limit additions build a left spine exactly limit deep, which is accepted.
    Parsed p = parse(wrapped("a" + repeat(" + x", limit) + ";"));
    ASSERT_NE(p.tree, nullptr);
    EXPECT_EQ(p.out, "");
    int depth = 0;
    for (ExprNode* n = p.tree; n->kind == ND_ADD; n = n->left) depth++;
    EXPECT_EQ(depth, limit);
    free_tree(p.tree);

    // Here limit additions sit above the first multiplication at the bottom of the spine, which
    // gives limit + 1 levels and is refused.
    p = parse(wrapped("a" + repeat(" * x + x", limit) + ";"));
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_NE(p.out.find("--> Error: Expression is nested too deeply\n"), std::string::npos);
    EXPECT_EQ(p.out.find("--> Error:"), p.out.rfind("--> Error:")) << "one report only";

    // Far past the limit, the chain must still fail cleanly instead of exhausting the stack while
    // it is checked.
    p = parse(wrapped("a" + repeat(" + x", 20000) + ";"));
    EXPECT_EQ(p.tree, nullptr);
}

TEST_F(Expressions, FreeTreeOnVeryDeepTrees) {
    auto leaf = [] {
        ExprNode* n = new_node();
        n->kind = ND_CONSTANT;
        return n;
    };
    // A left spine far deeper than any stack could recurse, with calls and
    // argument chains hanging off it.
    ExprNode* root = leaf();
    // Every thousandth operator hangs a call whose second argument has its own left child. That
    // way free_tree must follow left, right, args, next_arg and the argument's left over a
    // million-level spine.
    for (int i = 0; i < 1000000; i++) {
        ExprNode* op = new_node();
        op->kind = ND_ADD;
        op->left = root;
        if (i % 1000 == 0) {
            ExprNode* call = new_node();
            call->kind = ND_CALL;
            call->args = leaf();
            call->args->next_arg = leaf();
            call->args->next_arg->left = leaf();
            op->right = call;
        } else {
            op->right = leaf();
        }
        root = op;
    }
    free_tree(root);

    // A call without arguments releases only itself.
    ExprNode* call = new_node();
    call->kind = ND_CALL;
    free_tree(call);
    // A null tree is accepted and does nothing.
    free_tree(nullptr);
}

// The push-back slot holds a single node. A second push prints a warning and replaces the first,
// which the slot no longer owns, so the test frees it itself.
TEST_F(Expressions, NodeSlotHoldsOneNode) {
    ExprNode* first = new_node();
    ExprNode* second = new_node();
    testing::internal::CaptureStdout();
    push_back_node(TreeRef(first));
    push_back_node(TreeRef(second));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "** Saving over saved token\n");
    EXPECT_EQ(next_node().get(), second);
    free_node(first);  // the slot let go of it
}

// Look-up matches names exactly, case included, and newer symbols go to the head of the list. A
// new symbol starts at 0 with no elements.
TEST(Symbols, ExactNamesNewestFirst) {
    reset_run_state();
    EXPECT_EQ(find_symbol("Rate"), nullptr);
    Symbol* upper = create_symbol("Rate");
    Symbol* lower = create_symbol("rate");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(find_symbol("Rate"), upper);
    EXPECT_EQ(find_symbol("rate"), lower);
    EXPECT_EQ(find_symbol("RATE"), nullptr);
    EXPECT_EQ(find_symbol("Rat"), nullptr);
    EXPECT_EQ(run.symbol_list, lower);
    EXPECT_EQ(lower->next, upper);
    EXPECT_EQ(upper->value, 0.0);
    EXPECT_EQ(upper->elements, nullptr);
    EXPECT_EQ(upper->element_count, 0);
    // No look-up on creation: callers decide about duplicates.
    Symbol* again = create_symbol("Rate");
    EXPECT_NE(again, upper);
    EXPECT_EQ(find_symbol("Rate"), again);
    // A 30-character name is stored in full.
    std::string longest(30, 'n');
    EXPECT_STREQ(create_symbol(longest.c_str())->name, longest.c_str());

    testing::internal::CaptureStdout();
    // resolve_variable reports an unknown name and creates it; no source line is quoted because
    // none is being read. A second call finds the same symbol silently, and the expression error
    // flag stays clear.
    Symbol* made = resolve_variable("fresh");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "--> Error: Undefined variable name: fresh\n");  // no line being read
    EXPECT_EQ(find_symbol("fresh"), made);
    EXPECT_EQ(resolve_variable("fresh"), made);
    EXPECT_FALSE(run.expr_error_flag);
    reset_run_state();
    EXPECT_EQ(run.symbol_list, nullptr);
}

// The rows must be in strictly ascending strcmp order, from ABS to WRITE, and every row must be
// found under its own name. Each pair of synonyms must agree on code, argument count and the
// no-fold flag.
TEST(FunctionTable, SortedRowsAndSynonyms) {
    for (int i = 0; i < BUILTIN_FUNCTION_COUNT; i++) {
        ASSERT_NE(builtin_functions[i].name, nullptr) << i;
        if (i > 0) {
            EXPECT_LT(std::strcmp(builtin_functions[i - 1].name, builtin_functions[i].name), 0) << i;
        }
        EXPECT_EQ(find_builtin(builtin_functions[i].name), &builtin_functions[i]);
    }
    EXPECT_STREQ(builtin_functions[0].name, "ABS");
    EXPECT_STREQ(builtin_functions[BUILTIN_FUNCTION_COUNT - 1].name, "WRITE");
    const std::pair<const char*, const char*> synonyms[] = {{"ABS", "FABS"},   {"LN", "LOG"},        {"FLOOR", "INT"},
                                                            {"CHEBY", "T"},    {"CLOSE", "FCLOSE"},  {"PRINT", "PRINTF"},
                                                            {"WRITE", "FPRINTF"}, {"READ", "FREAD"}};
    for (auto [a, b] : synonyms) {
        const BuiltinFunction* x = find_builtin(a);
        const BuiltinFunction* y = find_builtin(b);
        ASSERT_TRUE(x && y) << a;
        EXPECT_EQ(x->code, y->code) << a;
        EXPECT_EQ(x->arg_count, y->arg_count) << a;
        EXPECT_EQ(x->no_fold, y->no_fold) << a;
    }
    EXPECT_EQ(find_builtin("sin"), nullptr);  // callers upper-case first
    EXPECT_EQ(find_builtin("SINX"), nullptr);
    const BuiltinFunction* sel = find_builtin("SEL");
    EXPECT_EQ(sel->code, FN_SEL);
    // SEL takes exactly four arguments, and RANDOM takes none and is never folded.
    EXPECT_EQ(sel->arg_count, 4);
    const BuiltinFunction* random = find_builtin("RANDOM");
    EXPECT_EQ(random->arg_count, 0);
    EXPECT_TRUE(random->no_fold);
    // The flag counts add up the bool fields across every row of the table, so adding or
    // reflagging a function changes these totals.
    int raw = 0, strings = 0, unfolded = 0;
    for (const BuiltinFunction& row : builtin_functions) {
        raw += row.raw_args;
        strings += row.string_args;
        unfolded += row.no_fold;
    }
    EXPECT_EQ(raw, 6);        // READ, FREAD and the four interpolations
    EXPECT_EQ(strings, 10);   // the writing and file functions
    EXPECT_EQ(unfolded, 18);
}

}  // namespace
