// Compile-time error reports at a token: quote its source line, give the
// message, count.
#pragma once
#include <string>
#include <string_view>

struct Token;

void report_token_error(Token* token, std::string_view message);
