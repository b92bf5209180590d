// Built-in function dispatch.
#pragma once
#include <cstdint>

struct ExprNode;

constexpr int MAX_CALL_VALUES = 30;
constexpr double DEG_TO_RAD = 0.0174532925199433;
constexpr double RAD_TO_DEG = 57.29577951308232;

double call_builtin(ExprNode* call);

void seed_random(int32_t seed);
int next_random();

