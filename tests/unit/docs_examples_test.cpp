// Runs the examples of the user manuals, so that what they show is what the
// program does.
//
// Convention in docs/*.md (fenced blocks, the fence at the start of a line):
//   ```data NAME        a file the next example needs (data or include file)
//   ```lmo [name=NAME] [OPTIONS]
//                       a complete command file, saved as NAME.lmo (example.lmo
//                       when no name is given) in an empty folder and run there
//                       as "lumo NAME OPTIONS"
//   ```console [status=N]  the exact console text of that run (exit status N,
//                       0 when not given); the listing must be the same text
//                       with "\nCompiling...\n" as "Compiling...\n"
//   ```file NAME        the exact content of a file that run wrote
// Blocks with any other info string (text, sh, ...) are not run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"

namespace fs = std::filesystem;

namespace {

struct NamedText {
    std::string name;
    std::string text;
};

struct DocExample {
    std::string id;      // test name: document and line
    std::string where;   // for failure messages
    std::string name = "example";
    std::vector<std::string> options;
    std::vector<NamedText> inputs;
    bool has_console = false;
    std::string console;
    int status = 0;
    std::vector<NamedText> files;
};

void PrintTo(const DocExample& e, std::ostream* os) { *os << e.where; }

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Problems in the manuals' own markup, reported by the ManualMarkup test.
std::vector<std::string>& markup_problems() {
    static std::vector<std::string> problems;
    return problems;
}

void load_document(const std::string& relative, std::vector<DocExample>& examples) {
    std::ifstream in(fs::path(LUMO_SOURCE_DIR) / relative);
    if (!in) {
        markup_problems().push_back("cannot read " + relative);
        return;
    }
    std::string stem = fs::path(relative).stem().string();
    std::vector<NamedText> pending_inputs;
    DocExample* last = nullptr;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (line.rfind("```", 0) != 0 || line.size() == 3) continue;
        int opened_at = number;
        std::vector<std::string> info = words_of(line.substr(3));
        std::string body;
        bool closed = false;
        while (std::getline(in, line)) {
            number++;
            if (line == "```") {
                closed = true;
                break;
            }
            body += line + "\n";
        }
        std::string where = relative + ":" + std::to_string(opened_at);
        if (!closed) {
            markup_problems().push_back(where + ": block not closed");
            break;
        }
        std::string kind = info.empty() ? "" : info[0];
        if (kind == "lmo") {
            DocExample e;
            e.id = stem + "_line_" + std::to_string(opened_at);
            e.where = where;
            for (size_t i = 1; i < info.size(); i++) {
                if (info[i].rfind("name=", 0) == 0) e.name = info[i].substr(5);
                else e.options.push_back(info[i]);
            }
            e.inputs = std::move(pending_inputs);
            pending_inputs.clear();
            e.inputs.push_back({e.name + ".lmo", body});
            examples.push_back(std::move(e));
            last = &examples.back();
        } else if (kind == "data") {
            if (info.size() != 2) markup_problems().push_back(where + ": data block needs one file name");
            else pending_inputs.push_back({info[1], body});
        } else if (kind == "console" || kind == "file") {
            if (!last) {
                markup_problems().push_back(where + ": " + kind + " block before any lmo block");
                continue;
            }
            if (kind == "file") {
                if (info.size() != 2) markup_problems().push_back(where + ": file block needs one file name");
                else last->files.push_back({info[1], body});
                continue;
            }
            if (last->has_console) markup_problems().push_back(where + ": second console block for one example");
            last->has_console = true;
            last->console = body;
            for (size_t i = 1; i < info.size(); i++) {
                if (info[i].rfind("status=", 0) == 0) last->status = std::stoi(info[i].substr(7));
                else markup_problems().push_back(where + ": unknown console setting " + info[i]);
            }
        }
    }
    if (!pending_inputs.empty()) markup_problems().push_back(relative + ": data block not followed by an lmo block");
}

const std::vector<DocExample>& all_examples() {
    static const std::vector<DocExample> examples = [] {
        std::vector<DocExample> found;
        load_document("docs/language.md", found);
        load_document("docs/tutorial.md", found);
        return found;
    }();
    return examples;
}

std::string read_file(const fs::path& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = static_cast<bool>(in);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs lumo in-process inside folder; returns the exit status and the console text.
std::pair<int, std::string> run_in(const fs::path& folder, const DocExample& e) {
    std::vector<std::string> args = {"lumo", e.name};
    args.insert(args.end(), e.options.begin(), e.options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    fs::path back = fs::current_path();
    fs::current_path(folder);
    testing::internal::CaptureStdout();
    int status = run_lumo(static_cast<int>(args.size()), argv.data());
    std::string console = testing::internal::GetCapturedStdout();
    fs::current_path(back);
    return {status, console};
}

TEST(ManualMarkup, ExamplesAreWellFormed) {
    EXPECT_GE(all_examples().size(), 10u);
    for (const auto& problem : markup_problems()) ADD_FAILURE() << problem;
}

class ManualExample : public ::testing::TestWithParam<DocExample> {};

TEST_P(ManualExample, RunsAsShown) {
    const DocExample& e = GetParam();
    SCOPED_TRACE(e.where);
    char pattern[] = "/tmp/lumo-docs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    for (const auto& input : e.inputs) std::ofstream(folder / input.name, std::ios::binary) << input.text;

    auto [status, console] = run_in(folder, e);

    EXPECT_EQ(status, e.status);
    if (e.has_console) {
        EXPECT_EQ(console, e.console) << "console";
        std::string listing = e.console;
        size_t at = listing.find("\nCompiling...\n");
        if (at != std::string::npos) listing.replace(at, 14, "Compiling...\n");
        bool exists = false;
        EXPECT_EQ(read_file(folder / (e.name + ".LST"), &exists), listing) << "listing";
        EXPECT_TRUE(exists) << "no listing file";
    }
    for (const auto& file : e.files) {
        bool exists = false;
        EXPECT_EQ(read_file(folder / file.name, &exists), file.text) << "file " << file.name;
        EXPECT_TRUE(exists) << "missing file " << file.name;
    }
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Docs, ManualExample, ::testing::ValuesIn(all_examples()),
                         [](const ::testing::TestParamInfo<DocExample>& info) { return info.param.id; });

}  // namespace
