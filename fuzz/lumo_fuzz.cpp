// libFuzzer entry: each input is a command file, compiled and run in-process.
// The first byte picks a few options so that listing, tracing, echo, memory
// checking, output and batch files get exercised too. Nothing touches the
// disk: the command file (and every file the run reads) comes from the input,
// every file the run writes goes to the null device, and a loop budget ends
// endless loops quickly, as if they had stopped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/state.h"

namespace {

// Ends the command file; what follows is every other file the run reads.
constexpr const char* OTHER_FILE_SEPARATOR = "\n#file\n";

// Loop passes per run: enough for the loops of real command files to finish,
// few enough that an endless one costs a few milliseconds.
constexpr int64_t LOOP_BUDGET = 5000;

// Characters of width and precision per run: fields of a thousand million
// characters are honoured, and formatting a few of them takes longer than the
// time-out; 16 million keeps any run to a fraction of a second.
constexpr int64_t FIELD_BUDGET = 16 << 20;

// Memory checking verifies every block at every allocation, so its cost grows
// with the square of the input; longer inputs run without it, and so do those
// with an include directive, which may read the input ten times over.
constexpr size_t MEMORY_CHECK_MAX_SIZE = 512;
// Under memory checking no block is ever given back, so a loop that allocates
// (an interpolation's work arrays at every pass) makes every later allocation
// check more blocks: the cost grows with the square of the passes.
constexpr int64_t MEMORY_CHECK_LOOP_BUDGET = 100;

bool has_include(const char* text, size_t size) {
    const char directive[] = "#include";
    const size_t length = sizeof directive - 1;
    for (size_t i = 0; i + length <= size; i++)
        if (strncasecmp(text + i, directive, length) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    host.discard_written_files = true;
    host.field_budget = FIELD_BUDGET;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t selector = data[0];
    // The command file, then after the first separator line the text that
    // every other file the run reads (include and data files) consists of.
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t text_size = size - 1;
    const void* separator = memmem(text, text_size, OTHER_FILE_SEPARATOR, std::strlen(OTHER_FILE_SEPARATOR));
    size_t command_size = separator ? static_cast<size_t>(static_cast<const char*>(separator) - text) : text_size;
    host.source_text = text;
    host.source_size = command_size;
    host.other_text = separator ? text + command_size + std::strlen(OTHER_FILE_SEPARATOR) : nullptr;
    host.other_size = separator ? text_size - command_size - std::strlen(OTHER_FILE_SEPARATOR) : 0;

    static const std::vector<std::string> options = {"/N", "/T", "/P", "/M", "/Of###.inc", "/Bb"};
    const bool memory_check_affordable = size <= MEMORY_CHECK_MAX_SIZE && !has_include(text, text_size);
    std::vector<std::string> args = {"lumo", "f"};
    host.loop_budget = LOOP_BUDGET;
    for (size_t i = 0; i < options.size(); i++) {
        if (!(selector & (1u << i))) continue;
        if (options[i] == "/M") {
            if (!memory_check_affordable) continue;
            host.loop_budget = MEMORY_CHECK_LOOP_BUDGET;
        }
        args.push_back(options[i]);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    run_lumo(static_cast<int>(args.size()), argv.data());
    host.source_text = host.other_text = nullptr;
    return 0;
}
