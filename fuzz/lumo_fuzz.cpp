// libFuzzer entry: each input is a command file, compiled and run in-process
// in a scratch folder. The first byte picks a few options so that listing,
// tracing, echo and memory checking get exercised too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/lumo-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t selector = data[0];
    std::FILE* f = std::fopen("f.lmo", "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    std::vector<std::string> args = {"lumo", "f"};
    if (selector & 1) args.push_back("/N");
    if (selector & 2) args.push_back("/T");
    if (selector & 4) args.push_back("/P");
    if (selector & 8) args.push_back("/M");
    if (selector & 16) args.push_back("/Of###.inc");
    if (selector & 32) args.push_back("/Bb");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    run_lumo(static_cast<int>(args.size()), argv.data());
    return 0;
}
