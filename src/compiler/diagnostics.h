// Compile-time error reports: quote the source line, give the message, count.
#pragma once
#include <cstdint>
#include <string>

struct SourceLine;
struct Token;

void report_line_error(SourceLine* line, const std::string& message);
void report_token_error(Token* token, const std::string& message);
