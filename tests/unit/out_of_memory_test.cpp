// Exhausted memory must end the run with its report, the console and the
// listing intact and status 1, wherever the allocation that failed was made.
// The run happens in a child process whose address space is limited.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/state.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_ADDRESS_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Address space in use now, in bytes.
[[maybe_unused]] size_t address_space_in_use() {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(OutOfMemory, ReportedWithConsoleAndListingIntact) {
#ifdef LUMO_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a limited address space";
#else
    size_t in_use = address_space_in_use();
    if (in_use == 0) GTEST_SKIP() << "no /proc/self/statm";
    char pattern[] = "/tmp/lumo-oom-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    {
        // A loop of 100,000 lines (5 MB): one statement, whose trees and
        // code alone need more than the limit.
        std::ofstream big(folder / "big.lmo");
        big << "var x;\nwhile (x < 0) {\n";
        for (int i = 0; i < 100000; i++) big << "x = x * 1.5 + x / 3 - x * x + sin(x) * 2 - cos(x) / x;\n";
        big << "}\n";
    }

    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen("console.txt", "w", stdout)) _exit(127);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = in_use + (48u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        char program[] = "lumo", name[] = "big";
        char* argv[] = {program, name, nullptr};
        _exit(run_lumo(2, argv));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "the run died of signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);

    const std::string report = "--> Error: Insufficient free memory space is available.\n\nEnd of run.\n";
    EXPECT_EQ(read_file(folder / "console.txt"),
              "Lumoscape (LUMO) version 2.0\n\nCompiling...\n" + report);
    EXPECT_EQ(read_file(folder / "big.LST"), "Lumoscape (LUMO) version 2.0\nCompiling...\n" + report);
    if (!HasFailure()) fs::remove_all(folder);
#endif
}

}  // namespace
