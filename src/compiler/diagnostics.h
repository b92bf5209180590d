// Compile-time error reports at a token: quote its source line, give the
// message, count.
#pragma once
#include <string>

struct Token;

void report_token_error(Token* token, const std::string& message);
