// Data files: file numbers, records, the number scanner and READ's rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "call_nodes.h"
#include "io/datafiles.h"
#include "run/state.h"

namespace {

using namespace call_nodes;
namespace fs = std::filesystem;

// Fixture that gives each test a fresh directory for its data files and deletes it afterwards, so
// no file survives from one test into the next.
class DataFiles : public BuiltinTest {
protected:
    fs::path dir;

    void SetUp() override {
        BuiltinTest::SetUp();
        // The process id in the directory name keeps two test processes running at once from
        // sharing or deleting each other's files.
        dir = fs::temp_directory_path() / ("lumo_datafiles_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        BuiltinTest::TearDown();
        fs::remove_all(dir);
    }

    std::string path(const std::string& name) { return (dir / name).string(); }

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any test opens it. Binary mode writes "\r\n" and "\r" exactly as given, which
    // the line-end tests depend on.
    std::string write_file(const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    std::string read_file(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Returns the file number that FN_OPEN yields: the lowest free slot, or 0 when the file cannot
    // be opened.
    double open(const std::string& file) { return value_of(call(FN_OPEN, {string_literal(file.c_str())})); }

    // Builds READ(file_number, targets...) by walking a pointer to the last next_arg link, so
    // variables keep their order. An empty list gives a call with only the file number, used to
    // test the too-few-arguments error.
    ExprNode* read_call(double file_number, std::initializer_list<Symbol*> targets) {
        ExprNode* c = call(FN_READ, {constant(file_number)});
        ExprNode** tail = &c->args->next_arg;
        for (Symbol* s : targets) {
            *tail = variable(s);
            tail = &(*tail)->next_arg;
        }
        return c;
    }
};

// scan_number advances the cursor it is given. This wrapper hands back where scanning stopped, so
// tests can check what was consumed.
double scan(const char* text, const char** rest = nullptr) {
    const char* cursor = text;
    double v = scan_number(&cursor);
    if (rest) *rest = cursor;
    return v;
}

// ":" fields are base 60: "12:30:15" is 12*3600 + 30*60 + 15 = 45015. D works as an exponent mark
// like e, and the sign covers every field: "-1:30" is -(60 + 30).
TEST_F(DataFiles, ScanNumberForms) {
    EXPECT_EQ(scan("12:30:15"), 45015.0);
    EXPECT_EQ(scan("-1.5e2"), -150.0);
    EXPECT_EQ(scan("2D3"), 2000.0);
    EXPECT_EQ(scan("+7"), 7.0);
    EXPECT_EQ(scan("  \t42"), 42.0);
    EXPECT_EQ(scan("1e"), 1.0);
    EXPECT_EQ(scan("5."), 5.0);
    // The expected value is built as digits times a power of one tenth, the same way the scanner
    // builds it, so exact double equality holds.
    EXPECT_EQ(scan(".25"), 25 * std::pow(0.1, 2));
    EXPECT_EQ(scan("-1:30"), -90.0);
    // Plain numbers are scaled by powers of ten and of one tenth.
    EXPECT_EQ(scan("0.3"), 3 * std::pow(0.1, 1));
    // Mantissa 25 with exponent -1 gives 25 * 0.1^1 = 2.5.
    EXPECT_EQ(scan("25e-1"), 25 * std::pow(0.1, 1));
    // Each ":" field is a decimal number of its own; the exponent scales all.
    EXPECT_EQ(scan("1:30.5"), 90.5);
    EXPECT_EQ(scan("1.5:30"), 120.0);
    EXPECT_EQ(scan("1.5:30.5"), 120.5);
    EXPECT_EQ(scan("1:30e1"), 900.0);
}

// When no number is found, the scanner returns 0 and leaves the cursor where it was. A leading
// comma is not skipped, while a "+" after the exponent mark is accepted.
TEST_F(DataFiles, ScanNumberCursor) {
    const char* rest;
    EXPECT_EQ(scan("7 abc", &rest), 7.0);
    EXPECT_STREQ(rest, " abc");
    EXPECT_EQ(scan("abc", &rest), 0.0);
    EXPECT_STREQ(rest, "abc");
    EXPECT_EQ(scan(",5", &rest), 0.0);
    EXPECT_STREQ(rest, ",5");
    EXPECT_EQ(scan("1.5e+2x", &rest), 150.0);
    EXPECT_STREQ(rest, "x");
}

// capture runs the lambda and records the exit status and console text. The second case shows the
// check also applies inside a ":" field.
TEST_F(DataFiles, TwoDecimalPoints) {
    Outcome o = capture([] { return scan("1.2.3"); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.console.find("--> Error: Two decimal points in number\n"), std::string::npos) << o.console;
    o = capture([] { return scan("1:2.3.4"); });
    EXPECT_NE(o.console.find("--> Error: Two decimal points in number\n"), std::string::npos) << o.console;
}

// After slots 1 and 2 are taken, closing 1 lets the next OPEN reuse it, and CREATE then takes 3,
// the lowest free slot.
TEST_F(DataFiles, FileNumbersAreTheLowestFreeSlots) {
    std::string f = write_file("a.dat", "1\n");
    EXPECT_EQ(open(f), 1.0);
    EXPECT_EQ(open(f), 2.0);
    EXPECT_EQ(value_of(call_of(FN_CLOSE, {1})), 1.0);
    EXPECT_EQ(open(f), 1.0);
    EXPECT_EQ(value_of(call(FN_CREATE, {string_literal(path("out.dat").c_str())})), 3.0);
    // Closing a free slot is no error.
    EXPECT_EQ(value_of(call_of(FN_CLOSE, {4})), 1.0);
    EXPECT_EQ(open(path("missing.dat")), 0.0);
    // The failed open must not claim slot 4, the next free one.
    EXPECT_EQ(run.data_files[4].handle.get(), nullptr);
}

TEST_F(DataFiles, TooManyFiles) {
    std::string f = write_file("a.dat", "1\n");
    // File numbers run from 1 to DATA_FILE_SLOTS, so this fills every slot before the one extra
    // OPEN that must fail.
    for (int i = 1; i <= DATA_FILE_SLOTS; i++) ASSERT_EQ(open(f), i);
    expect_error(call(FN_OPEN, {string_literal(f.c_str())}), "Attempt to open too many files.");
}

// 0 and 30 are rejected as invalid numbers, while 3 and 5 are valid but unopened, which gives
// different messages. MOREDATA on a CREATE file returns 0, but READ on it is an error.
TEST_F(DataFiles, FileNumberChecks) {
    expect_error(call_of(FN_CLOSE, {0}), "Invalid file number");
    expect_error(call_of(FN_CLOSE, {30}), "Invalid file number");
    expect_error(call_of(FN_MOREDATA, {0}), "Invalid file number");
    expect_error(call_of(FN_MOREDATA, {5}), "MOREDATA function used with unopen file");
    Symbol* x = make_symbol("x");
    expect_error(read_call(0, {x}), "Invalid file number");
    expect_error(read_call(3, {x}), "Attempt to read from an unopened file");
    value_of(call(FN_CREATE, {string_literal(path("out.dat").c_str())}));
    EXPECT_EQ(value_of(call_of(FN_MOREDATA, {1})), 0.0);
    expect_error(read_call(1, {x}), "Attempt to read from a file opened with CREATE");
}

TEST_F(DataFiles, ArgumentChecks) {
    expect_error(call(FN_OPEN, {}), "Too few arguments to function");
    expect_error(call(FN_OPEN, {constant(1)}), "Invalid argument to function");
    expect_error(call(FN_CREATE, {}), "Too few arguments to function");
    expect_error(call(FN_CREATE, {constant(1)}), "Invalid argument to function");
    // READ's message says "for function", not "to function" as OPEN and CREATE do. The strings are
    // matched exactly.
    expect_error(call(FN_READ, {}), "Too few arguments for function");
    // Each error ends the run, which closes the run's files: file 1 is opened
    // again before every check that needs it.
    std::string f = write_file("a.dat", "1\n");
    open(f);
    expect_error(read_call(1, {}), "Too few arguments for function");
    Symbol* x = make_symbol("x");
    ExprNode* with_constant = read_call(1, {x});
    // Puts a constant after x in the argument list, so the second READ target is not a variable.
    with_constant->args->next_arg->next_arg = constant(2);
    open(f);
    expect_error(with_constant, "Invalid argument to function");
    // An array element x[0] as a READ target is also rejected.
    ExprNode* element = new_node();
    element->kind = ND_ELEMENT;
    element->symbol = x;
    element->right = constant(0);
    open(f);
    expect_error(call(FN_READ, {constant(1), element}), "Invalid argument to function");
    expect_error(call(FN_CREATE, {string_literal(path("no/such/dir/x.dat").c_str())}),
                 "Unable to create file " + path("no/such/dir/x.dat"));
}

// Commas, spaces and tabs separate values, and ",," between values adds no field. A leading comma
// still yields 0 for the first variable.
TEST_F(DataFiles, RecordSeparators) {
    std::string f = write_file("r.dat", "1, 2,,3\n,5\n7 abc 8\n\t4\t,\t5 , 6\n");
    open(f);
    // Starting at -1 shows that the zeros expected below come from READ, not from the initial
    // value.
    Symbol* a = make_symbol("a", -1);
    Symbol* b = make_symbol("b", -1);
    Symbol* c = make_symbol("c", -1);
    EXPECT_EQ(value_of(read_call(1, {a, b, c})), 1.0);
    EXPECT_EQ(a->value, 1.0);
    EXPECT_EQ(b->value, 2.0);
    EXPECT_EQ(c->value, 3.0);
    EXPECT_EQ(value_of(read_call(1, {a, b})), 1.0);
    EXPECT_EQ(a->value, 0.0);
    EXPECT_EQ(b->value, 5.0);
    EXPECT_EQ(value_of(read_call(1, {a, b, c})), 1.0);
    EXPECT_EQ(a->value, 7.0);
    // "abc" yields 0 without moving the cursor, so b and c both get 0 and the 8 is never reached.
    EXPECT_EQ(b->value, 0.0);
    EXPECT_EQ(c->value, 0.0);
    EXPECT_EQ(value_of(read_call(1, {a, b, c})), 1.0);
    EXPECT_EQ(a->value, 4.0);
    EXPECT_EQ(b->value, 5.0);
    EXPECT_EQ(c->value, 6.0);
}

// Each READ starts a new record and drops values it does not need. At end of file READ returns 0
// and leaves a unchanged. The last line counts as a record without a newline.
TEST_F(DataFiles, ExtraValuesAreDroppedAndEndOfFileKeepsTheVariables) {
    std::string f = write_file("r.dat", "1 2 3\n4 5 6");
    open(f);
    Symbol* a = make_symbol("a");
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    EXPECT_EQ(a->value, 1.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    EXPECT_EQ(a->value, 4.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 0.0);
    EXPECT_EQ(a->value, 4.0);
    EXPECT_EQ(value_of(call_of(FN_MOREDATA, {1})), 0.0);
}

// MOREDATA reads ahead but keeps the record. A second MOREDATA does not take another, so READ
// still sees 10 first.
TEST_F(DataFiles, MoreDataKeepsTheRecordForRead) {
    std::string f = write_file("r.dat", "10\n20\n");
    open(f);
    Symbol* a = make_symbol("a");
    EXPECT_EQ(value_of(call_of(FN_MOREDATA, {1})), 1.0);
    EXPECT_EQ(value_of(call_of(FN_MOREDATA, {1})), 1.0);
    value_of(read_call(1, {a}));
    EXPECT_EQ(a->value, 10.0);
    value_of(read_call(1, {a}));
    EXPECT_EQ(a->value, 20.0);
}

// READ prints the record before reporting a short one, so the console begins with the empty
// record's newline.
TEST_F(DataFiles, EmptyRecordHasTooFewValues) {
    std::string f = write_file("r.dat", "\n");
    open(f);
    Outcome o = capture([&] { return call_builtin(read_call(1, {make_symbol("a")})); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console.rfind("\n", 0), 0u) << o.console;  // the empty record, printed first
    EXPECT_NE(o.console.find("--> Error: Data record has too few values\n"), std::string::npos) << o.console;
}

TEST_F(DataFiles, ShortRecordIsPrintedBeforeTheError) {
    std::string f = write_file("r.dat", "1 2\n");
    open(f);
    Symbol* a = make_symbol("a");
    Outcome o = capture([&] { return call_builtin(read_call(1, {a, a, a})); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console.rfind("1 2\n", 0), 0u) << o.console;
    EXPECT_NE(o.console.find("--> Error: Data record has too few values\n"), std::string::npos);
}

TEST_F(DataFiles, LineLengthsAndLineEnds) {
    std::string exactly(199, '1');
    std::string longer(199, '2');
    // The 201-character line is split after 199 characters, leaving "34" as its own record. Both
    // "\r\n" and "\r" end a record, and the text between "\r" and "\n" (the 7) is dropped, so 8
    // follows 6.
    std::string f = write_file("r.dat", exactly + "\n" + longer + "34\n" + "5\r\n" + exactly + "\r\n6\r7\n8");
    open(f);
    Symbol* a = make_symbol("a");
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    // Compared against scan's own result, because a 199-digit value has no exact literal.
    EXPECT_EQ(a->value, scan(exactly.c_str()));
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    EXPECT_EQ(a->value, scan(longer.c_str()));
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);  // the rest of the long line
    EXPECT_EQ(a->value, 34.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    EXPECT_EQ(a->value, 5.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);
    EXPECT_EQ(a->value, scan(exactly.c_str()));
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);  // cut at the carriage return
    EXPECT_EQ(a->value, 6.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 1.0);  // a last line without its end
    EXPECT_EQ(a->value, 8.0);
    EXPECT_EQ(value_of(read_call(1, {a})), 0.0);
}

TEST_F(DataFiles, ReadTakesAnyNumberOfVariables) {
    std::string record;
    for (int i = 1; i <= 60; i++) record += std::to_string(i) + " ";
    std::string f = write_file("r.dat", record + "\n");
    open(f);
    ExprNode* c = call(FN_READ, {constant(1)});
    ExprNode** tail = &c->args->next_arg;
    // Every target shares the name "v" but is a distinct symbol, so values are checked by
    // position.
    Symbol* targets[60];
    for (Symbol*& s : targets) {
        s = make_symbol("v");
        *tail = variable(s);
        tail = &(*tail)->next_arg;
    }
    EXPECT_EQ(value_of(c), 1.0);
    for (int i = 0; i < 60; i++) EXPECT_EQ(targets[i]->value, i + 1.0);
}

TEST_F(DataFiles, CloseReleasesTheSlot) {
    std::string f = write_file("r.dat", "1\n");
    open(f);
    value_of(call_of(FN_CLOSE, {1}));
    // CLOSE clears both the handle and the buffered record, after which MOREDATA treats the slot
    // as unopened.
    EXPECT_EQ(run.data_files[1].handle.get(), nullptr);
    EXPECT_EQ(run.data_files[1].record, nullptr);
    expect_error(call_of(FN_MOREDATA, {1}), "MOREDATA function used with unopen file");
}

}  // namespace
