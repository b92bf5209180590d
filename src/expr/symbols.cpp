// The table of variables: one list, newest first, names compared exactly.
#include <cstring>

#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

Symbol* find_symbol(const char* name) {
    for (Symbol* s = run.symbol_list; s; s = s->next)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

Symbol* create_symbol(const char* name) {
    Symbol* s = heap_new<Symbol>(MEM_SYMBOL);
    std::strncpy(s->name, name, sizeof s->name - 1);
    s->name[sizeof s->name - 1] = '\0';
    s->next = run.symbol_list;
    run.symbol_list = s;
    return s;
}

Symbol* resolve_variable(const char* name) {
    if (Symbol* s = find_symbol(name)) return s;
    // Made on the spot so that later uses of the name are not reported again.
    report_line_error(run.current_source_line, FormattedText("Undefined variable name: %s", name));
    return create_symbol(name);
}
