// Compile-time error reports at a token; the report itself is the ground's
// (run/report.h).
#include "compiler/diagnostics.h"

#include "run/report.h"
#include "source/source.h"

void report_token_error(Token* token, std::string_view message) {
    report_line_error(token ? token->line : nullptr, message);
}
