#include "memory/heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/driver.h"

bool memory_checking = false;

namespace {

// Without checking, blocks are still chained (both ways, so a release is
// O(1)) so that everything a run allocated can be given back when the next
// run starts in the same process.
struct PlainHeader {
    PlainHeader* prev;
    PlainHeader* next;
};

// Checking mode: link, size, type and serial, then the 40-byte head guard; the
// caller's area follows and the 40-byte tail guard comes right after it.
struct GuardHeader {
    GuardHeader* link;
    size_t size;
    int16_t type;
    uint16_t serial;
    char pad[4];
};

constexpr size_t PLAIN_OFFSET = sizeof(PlainHeader);
constexpr size_t GUARD_OFFSET = sizeof(GuardHeader) + GUARD_SIZE;
static_assert(PLAIN_OFFSET % 16 == 0 && GUARD_OFFSET % 16 == 0,
              "the caller's area must stay aligned for doubles");

PlainHeader* plain_list = nullptr;
GuardHeader* block_list = nullptr;
uint16_t block_serial = 0;
bool reporting_corruption = false;

// The guard zones as they must read, so that a whole zone is checked with one
// comparison: the check runs over every block at every allocation.
struct GuardPatterns {
    unsigned char head[GUARD_SIZE];
    unsigned char tail[GUARD_SIZE];
    GuardPatterns() {
        std::memset(head, HEAD_GUARD_BYTE, GUARD_SIZE);
        std::memset(tail, TAIL_GUARD_BYTE, GUARD_SIZE);
    }
};
const GuardPatterns guard_patterns;

unsigned char* head_guard(GuardHeader* h) { return reinterpret_cast<unsigned char*>(h) + sizeof(GuardHeader); }
unsigned char* user_area(GuardHeader* h) { return reinterpret_cast<unsigned char*>(h) + GUARD_OFFSET; }
unsigned char* tail_guard(GuardHeader* h) { return user_area(h) + h->size; }

[[noreturn]] void out_of_memory() {
    print_error("Insufficient free memory space is available.");
    end_run(1);
}

[[noreturn]] void report_header(GuardHeader* h) {
    reporting_corruption = true;
    console_write(strprintf("Memory type = %d\n", h->type));
    print_error("Memory block header corrupted.");
    end_run(1);
}

[[noreturn]] void report_tail(GuardHeader* h, int offset) {
    reporting_corruption = true;
    signed char bad = static_cast<signed char>(tail_guard(h)[offset]);
    int16_t size16 = static_cast<int16_t>(h->size);
    std::string text = strprintf("Memory type = %d\n", h->type);
    text += strprintf("Memory block tail corrupted at offset %d\n", offset);
    text += strprintf("Bad character = %X\n", static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(bad))));
    text += strprintf("Memory block # %d, size=%d\n", static_cast<int16_t>(h->serial), size16);
    if (size16 > 0) text.append(reinterpret_cast<const char*>(user_area(h)), static_cast<size_t>(size16));
    text += "\n";
    console_write(text);
    end_run(1);
}

}  // namespace

void* heap_alloc(MemType type, size_t size) {
    // A request whose size and guard bytes together do not fit in a size_t
    // cannot be met; it must not wrap round to a small block.
    if (size > SIZE_MAX - GUARD_OFFSET - GUARD_SIZE) out_of_memory();
    if (!memory_checking) {
        auto* h = static_cast<PlainHeader*>(std::malloc(PLAIN_OFFSET + size));
        if (!h) out_of_memory();
        h->prev = nullptr;
        h->next = plain_list;
        if (plain_list) plain_list->prev = h;
        plain_list = h;
        return reinterpret_cast<char*>(h) + PLAIN_OFFSET;
    }
    auto* h = static_cast<GuardHeader*>(std::malloc(GUARD_OFFSET + size + GUARD_SIZE));
    if (!h) out_of_memory();
    h->serial = ++block_serial;
    h->size = size;
    h->type = type;
    h->link = block_list;
    block_list = h;
    std::memset(head_guard(h), HEAD_GUARD_BYTE, GUARD_SIZE);
    std::memset(tail_guard(h), TAIL_GUARD_BYTE, GUARD_SIZE);
    heap_check();
    return user_area(h);
}

void heap_free(void* block) {
    if (!block) return;
    if (!memory_checking) {
        auto* h = reinterpret_cast<PlainHeader*>(static_cast<char*>(block) - PLAIN_OFFSET);
        if (h->prev) h->prev->next = h->next; else plain_list = h->next;
        if (h->next) h->next->prev = h->prev;
        std::free(h);
        return;
    }
    // Released guarded blocks stay in the list so later damage is still seen.
    heap_check();
}

void heap_check() {
    if (!memory_checking || reporting_corruption) return;
    for (GuardHeader* h = block_list; h; h = h->link) {
        if (std::memcmp(head_guard(h), guard_patterns.head, GUARD_SIZE) != 0) report_header(h);
        const unsigned char* tail = tail_guard(h);
        if (std::memcmp(tail, guard_patterns.tail, GUARD_SIZE) != 0) {
            int i = 0;
            while (tail[i] == TAIL_GUARD_BYTE) i++;
            report_tail(h, i);
        }
    }
}

void zero_fill(void* block, long count) {
    if (count > 0) std::memset(block, 0, static_cast<size_t>(count));
}

char* heap_strndup(const char* text, size_t length) {
    char* copy = static_cast<char*>(heap_alloc(MEM_TEXT, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* heap_strdup(const char* text) { return heap_strndup(text, std::strlen(text)); }

void heap_reset() {
    while (plain_list) {
        PlainHeader* next = plain_list->next;
        std::free(plain_list);
        plain_list = next;
    }
    while (block_list) {
        GuardHeader* next = block_list->link;
        std::free(block_list);
        block_list = next;
    }
    block_serial = 0;
    reporting_corruption = false;
    memory_checking = false;
}
