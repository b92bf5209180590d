// Compile-time error reports: quote the offending source line, give the
// message and the line number, count the error; compilation goes on.
#include "compiler/diagnostics.h"

#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

void report_line_error(SourceLine* line, const std::string& message) {
    report_at_line(line, message);
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (run.compile_error_count < INT16_MAX)
        run.compile_error_count = static_cast<int16_t>(run.compile_error_count + 1);
}

void report_token_error(Token* token, const std::string& message) {
    report_line_error(token ? token->line : nullptr, message);
}
