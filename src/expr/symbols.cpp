// The table of variables: one list, newest first, names compared exactly,
// and an index by name for finding them.
#include <algorithm>
#include <cstring>

#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

// strcmp's answer for names of a few letters, without the call.
bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// The slot of the index where name is, or the empty slot where it would go.
// A name is looked for as given; a variable keeps at most 31 characters of
// its name, so a longer name finds none, as the comparison says.
size_t index_slot(const char* name) {
    const std::vector<Symbol*>& index = run.symbol_index;
    size_t mask = index.size() - 1;
    // FNV-1a: names are short, and this is the compiler's busiest lookup.
    size_t hash = 14695981039346656037u;
    for (const char* c = name; *c; c++) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
    size_t slot = hash & mask;
    while (index[slot] && !same_name(index[slot]->name, name)) slot = (slot + 1) & mask;
    return slot;
}

void grow_index() {
    std::vector<Symbol*> old(std::max<size_t>(64, 2 * run.symbol_index.size()));
    old.swap(run.symbol_index);
    for (Symbol* s : old)
        if (s) run.symbol_index[index_slot(s->name)] = s;
}

}  // namespace

Symbol* find_symbol(const char* name) {
    if (run.symbol_index.empty()) return nullptr;
    return run.symbol_index[index_slot(name)];
}

Symbol* create_symbol(const char* name) {
    Symbol* s = heap_new<Symbol>(MEM_SYMBOL);
    std::strncpy(s->name, name, sizeof s->name - 1);
    s->name[sizeof s->name - 1] = '\0';
    s->next = run.symbol_list;
    run.symbol_list = s;
    if (2 * (run.symbol_count + 1) > run.symbol_index.size()) grow_index();
    // The newest of a name is the one found.
    Symbol*& slot = run.symbol_index[index_slot(s->name)];
    if (!slot) run.symbol_count++;
    slot = s;
    return s;
}

Symbol* resolve_variable(const char* name) {
    if (Symbol* s = find_symbol(name)) return s;
    // Made on the spot so that later uses of the name are not reported again.
    report_line_error(run.current_source_line, FormattedText("Undefined variable name: %s", name));
    return create_symbol(name);
}
