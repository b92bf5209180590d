// PRINT, BWRITE, OWRITE and FPRINTF: substituted, formatted text.
#pragma once
#include <cstdint>

struct ExprNode;

constexpr int16_t DEST_CONSOLE = -1;
constexpr int16_t DEST_BATCH = -2;
constexpr int16_t DEST_OUTPUT = -3;

double write_formatted(int16_t destination, ExprNode* call, const double* values, int count);
