// End-to-end runner: every case in cases/*.case runs the real lumo binary in a
// fresh temporary folder and compares console, listing, files and exit status
// exactly.
//
// Case file format (several cases per file):
//   === name of the case
//   --- file t.lmo           input file (folders are created); lines up to the next marker
//   --- copy examples/orbit  copies that folder of the source tree into the temp folder
//   --- symlink F1.INC /dev/full  makes a symbolic link (a full disk, for write failures)
//   --- args t /N            command-line arguments, split on blanks
//   --- status 1             expected exit status (default 0)
//   --- console              expected standard output
//   --- listing t.LST        expected listing file; "--- listing t.LST =console" means
//                            the console text with "\nCompiling...\n" as "Compiling...\n"
//   --- output F001.INC      expected content of a file the run writes
//   --- absent F002.INC      the run must not leave this file
// Output sections for the same file make up its expected content together, in
// order. A section header may end in these words, in this order:
//   repeat N   (file and output sections) the text N times over
//   escaped    \r, \n, \0 and \\ in the text are a carriage return, a line feed, a NUL
//              byte and a backslash
//   noeol      the final newline of the text is dropped (before the repeat)
// Every line up to the next marker belongs to the section, blank lines too, so
// cases follow one another without a separating blank line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Expected {
    std::string path;
    std::string text;
};

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'r' || next == 'n' || next == '0' || next == '\\') {
                out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == '0' ? '\0' : '\\';
                i++;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct Case {
    std::string id;
    std::string title;
    std::string source;  // case file and line, for failure messages
    std::vector<Expected> inputs;
    std::vector<std::string> copies;
    std::vector<std::pair<std::string, std::string>> symlinks;  // name, target
    std::vector<std::string> args;
    int status = 0;
    bool check_console = false;
    std::string console;
    std::vector<Expected> listings;
    std::vector<bool> listing_from_console;
    std::vector<Expected> outputs;
    std::vector<std::string> absent;
};

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string sanitize(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(LUMO_CASES_DIR))
        if (entry.path().extension() == ".case") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        int number = 0;
        Case* current = nullptr;
        std::string* text = nullptr;
        bool noeol = false;
        bool escaped = false;
        int repeat = 1;
        std::string piece;  // an output section's text, before it joins the file's
        std::string* piece_target = nullptr;
        auto finish_section = [&]() {
            if (text && noeol && !text->empty() && text->back() == '\n') text->pop_back();
            if (text && escaped) *text = unescape(*text);
            if (text && repeat > 1) {
                std::string once = *text;
                for (int i = 1; i < repeat; i++) *text += once;
            }
            if (text && text == &piece) *piece_target += piece;
            repeat = 1;
            text = nullptr;
            noeol = false;
            escaped = false;
        };
        while (std::getline(in, line)) {
            number++;
            if (line.rfind("=== ", 0) == 0) {
                finish_section();
                cases.emplace_back();
                current = &cases.back();
                current->title = line.substr(4);
                current->id = sanitize(file.stem().string() + "_" + current->title);
                current->source = file.filename().string() + ":" + std::to_string(number);
                continue;
            }
            if (line.rfind("--- ", 0) == 0 && current) {
                finish_section();
                std::vector<std::string> words = split_words(line.substr(4));
                if (!words.empty() && words.back() == "noeol") {
                    noeol = true;
                    words.pop_back();
                }
                if (!words.empty() && words.back() == "escaped") {
                    escaped = true;
                    words.pop_back();
                }
                if (words.size() > 3 && words[words.size() - 2] == "repeat") {
                    repeat = std::stoi(words.back());
                    words.resize(words.size() - 2);
                }
                std::string kind = words.empty() ? "" : words[0];
                std::string arg = words.size() > 1 ? words[1] : "";
                if (kind == "file") {
                    current->inputs.push_back({arg, ""});
                    text = &current->inputs.back().text;
                } else if (kind == "copy") {
                    current->copies.push_back(arg);
                } else if (kind == "symlink") {
                    current->symlinks.push_back({arg, words.size() > 2 ? words[2] : ""});
                } else if (kind == "args") {
                    current->args.assign(words.begin() + 1, words.end());
                } else if (kind == "status") {
                    current->status = std::stoi(arg);
                } else if (kind == "console") {
                    current->check_console = true;
                    text = &current->console;
                } else if (kind == "listing") {
                    bool from_console = words.size() > 2 && words[2] == "=console";
                    current->listings.push_back({arg, ""});
                    current->listing_from_console.push_back(from_console);
                    if (!from_console) text = &current->listings.back().text;
                } else if (kind == "output") {
                    auto same = std::find_if(current->outputs.begin(), current->outputs.end(),
                                             [&](const Expected& e) { return e.path == arg; });
                    if (same == current->outputs.end()) {
                        current->outputs.push_back({arg, ""});
                        same = current->outputs.end() - 1;
                    }
                    // The section's text is appended once it is complete.
                    piece.clear();
                    piece_target = &same->text;
                    text = &piece;
                } else if (kind == "absent") {
                    current->absent.push_back(arg);
                } else {
                    ADD_FAILURE() << file << ":" << number << ": unknown section " << line;
                }
                continue;
            }
            if (text) *text += line + "\n";
        }
        finish_section();
    }
    return cases;
}

std::string read_file(const fs::path& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists) *exists = static_cast<bool>(in);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct RunResult {
    int status = -1;
    std::string console;
};

RunResult run_binary(const fs::path& dir, const std::vector<std::string>& args) {
    fs::path out_path = dir.parent_path() / (dir.filename().string() + ".stdout");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(LUMO_BINARY));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMO_BINARY, argv.data());
        _exit(127);
    }
    RunResult result;
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "lumo did not finish within 60 seconds";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else result.status = 128 + WTERMSIG(wstatus);
    result.console = read_file(out_path);
    fs::remove(out_path);
    return result;
}

std::string listing_from_console(std::string text) {
    const std::string console_form = "\nCompiling...\n";
    size_t at = text.find(console_form);
    if (at != std::string::npos) text.replace(at, console_form.size(), "Compiling...\n");
    return text;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Run) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.source + " " + c.title);
    char pattern[] = "/tmp/lumo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    for (const auto& folder : c.copies)
        fs::copy(fs::path(LUMO_SOURCE_DIR) / folder, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& input : c.inputs) {
        fs::path path = dir / input.path;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << input.text;
    }
    for (const auto& [name, target] : c.symlinks) fs::create_symlink(target, dir / name);
    RunResult result = run_binary(dir, c.args);
    EXPECT_EQ(result.status, c.status);
    if (c.check_console) {
        EXPECT_EQ(result.console, c.console) << "console";
    }
    for (size_t i = 0; i < c.listings.size(); i++) {
        bool exists = false;
        std::string actual = read_file(dir / c.listings[i].path, &exists);
        EXPECT_TRUE(exists) << "missing listing " << c.listings[i].path;
        std::string expected = c.listing_from_console[i] ? listing_from_console(c.console) : c.listings[i].text;
        EXPECT_EQ(actual, expected) << "listing " << c.listings[i].path;
    }
    for (const auto& output : c.outputs) {
        bool exists = false;
        std::string actual = read_file(dir / output.path, &exists);
        EXPECT_TRUE(exists) << "missing file " << output.path;
        EXPECT_EQ(actual, output.text) << "file " << output.path;
    }
    for (const auto& name : c.absent) EXPECT_FALSE(fs::exists(dir / name)) << "unexpected file " << name;
    if (!HasFailure()) fs::remove_all(dir);
}

std::vector<Case> all_cases() {
    static std::vector<Case> cases = load_cases();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.id; });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
