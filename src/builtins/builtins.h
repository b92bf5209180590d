// Built-in function dispatch.
#pragma once
#include <cstdint>

#include "builtins/constants.h"

struct ExprNode;

// Most argument values call_builtin collects for one call; one more is a runtime error.
constexpr int MAX_CALL_VALUES = 30;

double call_builtin(ExprNode* call);

void seed_random(int32_t seed);
int next_random();

