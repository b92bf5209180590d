// Compile-time error reports: quote the offending source line, give the
// message and the line number, count the error; compilation goes on.
#include "compiler/diagnostics.h"

#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "source/source.h"

int16_t compile_error_count = 0;

namespace {

constexpr size_t QUOTED_TEXT_LENGTH = 70;

}  // namespace

void report_line_error(SourceLine* line, const std::string& message) {
    // Under /P the line was already printed as it was read.
    if (!echo_source && line) {
        const char* text = line->text;
        while (*text == ' ' || *text == '\t') text++;
        std::string kept(text, std::min(std::strlen(text), QUOTED_TEXT_LENGTH));
        console_and_listing(strprintf("\n%4d: ", line->number) + kept + "\n");
    }
    std::string error = "--> Error: " + message + "\n";
    std::string where = line ? strprintf("--> Error occurred on line %d\n", line->number) : std::string();
    console_write(error + where);
    listing_write(error + where);
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (compile_error_count < INT16_MAX) compile_error_count = static_cast<int16_t>(compile_error_count + 1);
}

void report_token_error(Token* token, const std::string& message) {
    report_line_error(token ? token->line : nullptr, message);
}
