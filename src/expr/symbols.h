// The table of variables: one global list, searched newest first.
#pragma once
#include <cstdint>
#include <string>

struct Symbol {
    Symbol* next;
    char name[32];
    double value;
    int16_t element_count;
    double* elements;  // MEM_ARRAY block, null for a scalar
};

Symbol* find_symbol(const char* name);
Symbol* create_symbol(const char* name);
// find_symbol, or report "Undefined variable name: %s" and create it.
Symbol* resolve_variable(const char* name);
