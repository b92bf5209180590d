// The editor grammars under editors/ must name exactly the keywords and the
// built-in functions the program knows, and only variables it predefines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "expr/functions.h"
#include "run_capture.h"
#include "source/source.h"

namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

struct GrammarNames {
    Names keywords;
    Names functions;
    Names predefined;
};

// Casts to unsigned char before calling tolower, since a negative char value would be outside the
// range tolower accepts.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// On a failed open this records a non-fatal failure and returns empty text, so the test goes on
// and then fails on the set comparisons rather than stopping here.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Splits list at every occurrence of separator, which may be several characters long, and inserts
// each non-empty piece in lower case. For example, "Sin\|cos" with separator "\|" gives sin and
// cos. An empty list or a trailing separator adds nothing.
void add_words(Names& names, const std::string& list, const std::string& separator) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.insert(lower(list.substr(start, end - start)));
        // Jumps past the separator. After the last piece, start goes beyond list.size(), which
        // ends the loop.
        start = end + separator.size();
    }
}

// Vim: the words of "syn keyword GROUP ..." lines, and the alternatives of
// "syn match lumoFunction "\<\%(a\|b\)..."" lines.
GrammarNames vim_names(const std::string& text) {
    GrammarNames g;
    const std::regex keyword_line(R"(^syn keyword (lumo\w+)\s+(.*)$)");
    // The [^)]* group stops at the first closing parenthesis, so the alternatives on a function
    // line must not contain one.
    const std::regex function_line(R"(^syn match lumoFunction "\\<\\%\(([^)]*)\\\))");
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, keyword_line)) {
            std::string group = m[1];
            // Statements, settings and types all count as keywords. Predefined names have their
            // own set, and any other group gives nullptr and is skipped.
            Names* names = group == "lumoStatement" || group == "lumoSetting" || group == "lumoType"
                               ? &g.keywords
                           : group == "lumoPredefined" ? &g.predefined
                                                       : nullptr;
            if (names) {
                std::istringstream words(m[2].str());
                std::string w;
                while (words >> w) names->insert(w);
            }
        } else if (std::regex_search(line, m, function_line)) {
            // Function alternatives are separated by the two characters backslash and bar, and
            // add_words lowers them.
            add_words(g.functions, m[1], "\\|");
        }
    }
    return g;
}

// TextMate: the first "(a|b|...)" group of the match of each rule named by scope.
GrammarNames textmate_names(const std::string& text) {
    GrammarNames g;
    // The lazy [^"]*? takes the first parenthesised run of letters, digits, underscores and bars
    // in the match string. A group that opens with any other character, such as "?:", is passed
    // over. The match key must follow the name key with only a comma and whitespace between them.
    const std::regex rule(R"rx("name": "([a-z.\-]+)",\s*"match": "[^"]*?\(([A-Za-z0-9_|]+)\))rx");
    for (std::sregex_iterator it(text.begin(), text.end(), rule), end; it != end; ++it) {
        std::string scope = (*it)[1];
        std::string words = (*it)[2];
        // Three scopes feed the one keyword set, as the three Vim groups do.
        if (scope == "keyword.control.lumo" || scope == "keyword.other.setting.lumo" || scope == "storage.type.lumo")
            add_words(g.keywords, words, "|");
        else if (scope == "support.function.builtin.lumo")
            add_words(g.functions, words, "|");
        else if (scope == "variable.language.predefined.lumo")
            // case-sensitive names: kept as written
            for (size_t start = 0, bar; start <= words.size(); start = bar + 1) {
                // Using min turns npos into the text's end, so the last piece is taken and start
                // then passes size, ending the loop. For example, "a|b" gives a, then b, then
                // stops at start 4. Empty pieces are not skipped here.
                bar = std::min(words.find('|', start), words.size());
                g.predefined.insert(words.substr(start, bar - start));
            }
    }
    return g;
}

Names program_keywords() {
    Names names;
    // keyword_word is called until it returns null, and each word is lowered so the comparison
    // ignores the case the program uses.
    for (size_t i = 0; keyword_word(i); i++) names.insert(lower(keyword_word(i)));
    return names;
}

Names program_functions() {
    Names names;
    // Names from the builtin table are lowered to match what add_words stores.
    for (const BuiltinFunction& f : builtin_functions) names.insert(lower(f.name));
    return names;
}

// path is relative to LUMO_SOURCE_DIR, and parse is the extractor that fits that file's format.
struct Grammar {
    const char* path;
    GrammarNames (*parse)(const std::string&);
};

// Makes a failing case show the grammar's path instead of the raw bytes of the struct.
void PrintTo(const Grammar& g, std::ostream* os) { *os << g.path; }

class EditorGrammar : public testing::TestWithParam<Grammar> {};

TEST_P(EditorGrammar, NamesExactlyTheKeywordsAndBuiltinsOfTheProgram) {
    GrammarNames g = GetParam().parse(read_text(fs::path(LUMO_SOURCE_DIR) / GetParam().path));
    EXPECT_EQ(g.keywords, program_keywords());
    EXPECT_EQ(g.functions, program_functions());
    // A set keeps each name once, so this fails when the grammar yields fewer distinct function
    // names than BUILTIN_FUNCTION_COUNT.
    EXPECT_EQ(g.functions.size(), static_cast<size_t>(BUILTIN_FUNCTION_COUNT));
}

// Every name highlighted as predefined must be a variable the program knows
// before the command file declares anything.
TEST_P(EditorGrammar, PredefinedNamesAreVariablesOfEveryRun) {
    GrammarNames g = GetParam().parse(read_text(fs::path(LUMO_SOURCE_DIR) / GetParam().path));
    // This comparison is case-sensitive: the predefined names must match exactly as spelled here.
    EXPECT_EQ(g.predefined, (Names{"curframe", "firstframe", "lastframe", "stepinc", "srand"}));

    // The process id in the folder name keeps concurrent test processes from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("lumo_grammar_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string program;
    // Prints every predefined name without declaring any of them. The expected exit status 0 and
    // the "Executing..." banner are what show that each name exists before the file declares
    // anything.
    for (const std::string& name : g.predefined) program += "print(\"%g\\n\", " + name + ");\n";
    std::ofstream(dir / "names.lmo") << program;
    std::string command = (dir / "names.lmo").string();
    char arg0[] = "lumo";
    char* argv[] = {arg0, command.data(), nullptr};
    Outcome o = capture_run([&] { return run_lumo(2, argv); });
    // The folder is removed before the checks, so it is cleaned up even when a check fails.
    fs::remove_all(dir);
    EXPECT_EQ(o.value, 0);
    EXPECT_NE(o.console.find("Executing..."), std::string::npos) << o.console;
}

INSTANTIATE_TEST_SUITE_P(Files, EditorGrammar,
                         testing::Values(Grammar{"editors/vim/syntax/lumo.vim", vim_names},
                                         Grammar{"editors/textmate/lumo.tmLanguage.json", textmate_names}),
                         [](const testing::TestParamInfo<Grammar>& info) {
                             // Index 0 is the Vim grammar because of the order in testing::Values.
                             return std::string(info.index == 0 ? "Vim" : "TextMate");
                         });

}  // namespace
