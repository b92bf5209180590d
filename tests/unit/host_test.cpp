// A host that runs command files from memory (the fuzz target): nothing is
// read from or written to the disk, and a loop budget ends endless loops as a
// stop would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/state.h"

namespace fs = std::filesystem;

namespace {

struct HostRun {
    int status;
    std::string console;
};

class HostTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumo-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        back_ = fs::current_path();
        fs::current_path(folder_);
        host.discard_written_files = true;
    }
    void TearDown() override {
        host = HostSettings{};
        fs::current_path(back_);
        fs::remove_all(folder_);
    }

    HostRun run(const std::string& command, const std::string& other, std::vector<std::string> args) {
        host.source_text = command.data();
        host.source_size = command.size();
        host.other_text = other.data();
        host.other_size = other.size();
        args.insert(args.begin(), {"lumo", "t"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = run_lumo(static_cast<int>(args.size()), argv.data());
        return {status, testing::internal::GetCapturedStdout()};
    }

    bool folder_is_empty() const { return fs::is_empty(folder_); }

private:
    fs::path folder_, back_;
};

TEST_F(HostTest, FilesComeFromMemoryAndNothingIsWritten) {
    const std::string command =
        "var f, g, a, b;\n"
        "ofile \"f###.inc\";\n"
        "f = create(\"d.txt\");\n"
        "fprintf(f, \"%g\\n\", 7);\n"
        "close(f);\n"
        "g = open(\"d.txt\");\n"
        "read(g, a, b);\n"
        "print(\"a=%g b=%g\\n\", a, b);\n"
        "nextframe;\n"
        "owrite(\"frame\\n\");\n"
        "bwrite(\"batch\\n\");\n";
    // The data file read is the other text, not what the run wrote.
    HostRun r = run(command, "4 5\n", {"/Bgo", "/T"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("a=4 b=5\n"), std::string::npos) << r.console;
    EXPECT_TRUE(folder_is_empty());
}

TEST_F(HostTest, IncludesReadTheOtherTextWhateverTheirNames) {
    HostRun r = run("#include \"t.lmo\"\n", "print(\"included\\n\");\n", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.console.find("\nincluded\n"), std::string::npos) << r.console;
    r = run("#include \"t.lmo\"\n", "#include \"any.lmo\"\n", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("--> Error: Include files are nested too deeply\n"), std::string::npos) << r.console;
}

TEST_F(HostTest, TheLoopBudgetEndsEndlessLoopsAsAStop) {
    host.loop_budget = 1000;
    const char* endless[] = {
        "for (;;);\n",
        "var x;\nwhile (1) x++;\n",
        "var x;\ndo { x++; } while (x > 0);\n",
        "var i, j;\nfor (i = 0; i < 10; i++) for (j = 0; ; j++) ;\n",
        "var x;\nwhile (1) { nextframe; x++; }\n",
    };
    for (const char* text : endless) {
        SCOPED_TRACE(text);
        HostRun r = run(text, "", {"/N"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.console.find("Error"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("\nEnd of run.\n"), std::string::npos) << r.console;
    }
    // Every run starts with the whole budget, and loops within it finish.
    for (int i = 0; i < 2; i++) {
        HostRun r = run("var i, s;\nfor (i = 0; i < 999; i++) s += i;\nprint(\"s=%g\\n\", s);\n", "", {});
        EXPECT_NE(r.console.find("s=498501\n"), std::string::npos) << r.console;
    }
}

// Fields of any width are written for users; a host's budget ends a run
// whose fields ask for more in all, as a stop would, and each run starts
// with the whole budget.
TEST_F(HostTest, TheFieldBudgetEndsHugeFieldsAsAStop) {
    host.field_budget = 1000;
    HostRun huge = run("var i;\nfor (i = 0; i < 3; i++) print(\"%2000000000g\\n\", i);\nprint(\"after\\n\");\n", "", {});
    EXPECT_EQ(huge.status, 0);
    EXPECT_EQ(huge.console.find("Error"), std::string::npos) << huge.console;
    EXPECT_EQ(huge.console.find("after"), std::string::npos) << huge.console;
    EXPECT_NE(huge.console.find("\nEnd of run.\n"), std::string::npos) << huge.console;
    for (int i = 0; i < 2; i++) {
        HostRun r = run("print(\"[%400g][%.500f]\\n\", 1, 2);\n", "", {});
        EXPECT_NE(r.console.find("[" + std::string(399, ' ') + "1][2." + std::string(500, '0') + "]"), std::string::npos)
            << r.console.substr(0, 200);
    }
}

}  // namespace
