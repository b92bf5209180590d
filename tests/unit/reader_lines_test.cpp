// How the reader cuts a file into numbered line records: every kind of line
// end, overlong lines, NUL bytes, a last line without an end, and line ends
// that fall on the edge of the reader's read-ahead block. Each case is read
// from a file and from a pipe, which hands its bytes over in pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

constexpr size_t BLOCK = SourceFile::BUFFER_SIZE;

struct LinesCase {
    std::string name;
    std::string content;
    std::vector<std::string> lines;  // the records' texts, numbered from 1
};

// Lines of filler ("aa", then "a"s) so that text, which follows them, ends on
// the last byte of the first block; their records come first in expected.
LinesCase at_block_end(const std::string& name, const std::string& text, const std::string& after,
                       std::vector<std::string> last_lines) {
    LinesCase c{name, "", {}};
    size_t filler = BLOCK - text.size();
    if (filler % 2 == 1) {
        c.content = "aa\n";
        c.lines.push_back("aa");
        filler -= 3;
    }
    for (size_t i = 0; i < filler / 2; i++) {
        c.content += "a\n";
        c.lines.push_back("a");
    }
    c.content += text + after;
    c.lines.insert(c.lines.end(), last_lines.begin(), last_lines.end());
    return c;
}

std::vector<LinesCase> cases() {
    const std::string x199(199, 'x');
    std::vector<LinesCase> all = {
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"last line without a line end", "a\nb", {"a", "b"}},
        {"every line end", "a\r\nb\rc\nd\r\r\ne", {"a", "b", "c", "d", "", "e"}},
        {"199 characters keep their line end", x199 + "\r\ny", {x199, "y"}},
        {"199 characters and a lone CR", x199 + "\ry", {x199, "y"}},
        {"200 characters", x199 + "z\n", {x199, "z"}},
        {"201 characters", x199 + "zz\r\n", {x199, "zz"}},
        {"199 characters at the end of the file", x199, {x199}},
        // The record quotes the line up to its NUL byte; the line still ends at its line end.
        {"NUL bytes", std::string("a\0b\n\0\nc", 7), {"a", "", "c"}},
    };
    // The reader's block edge: a CR LF pair split by it is one line end.
    all.push_back(at_block_end("CR LF split by the block edge", "c\r", "\nb", {"c", "b"}));
    all.push_back(at_block_end("lone CR at the block edge", "c\r", "d\n", {"c", "d"}));
    all.push_back(at_block_end("LF at the block edge", "c\n", "\nd", {"c", "", "d"}));
    all.push_back(at_block_end("199 characters and a split CR LF", x199 + "\r", "\nb", {x199, "b"}));
    all.push_back(at_block_end("a line across the block edge", "c", "dd\n", {"cdd"}));
    all.push_back(at_block_end("a full line across the block edge", x199.substr(0, 150), std::string(60, 'y'),
                               {x199.substr(0, 150) + std::string(49, 'y'), std::string(11, 'y')}));
    return all;
}

class ReaderLines : public testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }

    // Reads the file through to its end and returns the texts of its records,
    // checking their numbers.
    static std::vector<std::string> read_all(std::FILE* file) {
        reset_run_state();
        source_open(file);
        testing::internal::CaptureStdout();  // a NUL byte is reported as an invalid character
        try {
            while (next_token()->kind != TK_EOF) {
            }
        } catch (const RunEnd&) {
        }
        testing::internal::GetCapturedStdout();
        std::vector<std::string> texts;
        int number = 0;
        for (SourceLine* line = run.source_lines_head; line; line = line->next) {
            EXPECT_EQ(line->number, ++number);
            texts.push_back(line->text());
        }
        return texts;
    }
};

TEST_F(ReaderLines, FromAFile) {
    for (const LinesCase& c : cases()) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::rewind(file);
        EXPECT_EQ(read_all(file), c.lines) << c.name;
    }
}

TEST_F(ReaderLines, FromAPipe) {
    for (const LinesCase& c : cases()) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The writer sends the bytes in small pieces: the reader fills its block
        // from several short reads.
        std::thread writer([&] {
            for (size_t at = 0; at < c.content.size(); at += 1000) {
                size_t size = std::min<size_t>(1000, c.content.size() - at);
                if (write(ends[1], c.content.data() + at, size) != static_cast<ssize_t>(size)) break;
            }
            close(ends[1]);
        });
        EXPECT_EQ(read_all(fdopen(ends[0], "r")), c.lines) << c.name;
        writer.join();
    }
}

}  // namespace
