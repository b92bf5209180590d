#include "memory/heap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run/report.h"
#include "run/state.h"

namespace {

// Without checking, small blocks are carved from big chunks and recycled
// through one free list per size, and larger ones come from the system
// allocator chained both ways, so that a release is O(1) and everything a run
// allocated can be given back when the next run starts in the same process.
// The word just before the caller's area tells which kind a block is: the
// size class of a small block, or LARGE_BLOCK.
struct PlainHeader {
    PlainHeader* prev;
    PlainHeader* next;
    uint64_t pad;
    uint64_t tag;
};

struct Chunk {
    Chunk* next;
    uint64_t pad;
};

constexpr uint64_t LARGE_BLOCK = ~uint64_t{0};
constexpr size_t SMALL_GRAIN = 8;     // a block's size class: its size in grains, tag included
constexpr size_t SMALL_LIMIT = 512;   // largest small block, tag included
// A run's first chunk is small and each further one twice the last, up to
// CHUNK_SIZE: one process may run many short command files (the fuzz target
// runs one per input), and a big block at every run costs more to get
// from the system, and give back, than the run itself spends compiling.
constexpr size_t FIRST_CHUNK_SIZE = 16 * 1024;
constexpr size_t CHUNK_SIZE = 256 * 1024;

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
Chunk* chunk_list = nullptr;
char* chunk_free = nullptr;  // the unused end of the newest chunk
char* chunk_end = nullptr;
size_t next_chunk_size = FIRST_CHUNK_SIZE;
// Released small blocks by size class; a released block's first word links it.
void* free_small[SMALL_LIMIT / SMALL_GRAIN + 1];
GuardHeader* block_list = nullptr;
uint16_t block_serial = 0;
bool reporting_corruption = false;

// Whether a guard zone reads all fill: the check runs over every block at
// every allocation, so a zone is read a word at a time and compared once,
// without a call to memcmp (which the fuzz target's checkers intercept and
// trace at every call).
bool zone_intact(const unsigned char* zone, unsigned char fill) {
    static_assert(GUARD_SIZE % sizeof(uint64_t) == 0, "a guard zone is whole words");
    uint64_t pattern;
    std::memset(&pattern, fill, sizeof pattern);
    uint64_t difference = 0;
    for (size_t i = 0; i < GUARD_SIZE; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, zone + i, sizeof word);
        difference |= word ^ pattern;
    }
    return difference == 0;
}

unsigned char* head_guard(GuardHeader* h) { return reinterpret_cast<unsigned char*>(h) + sizeof(GuardHeader); }
unsigned char* user_area(GuardHeader* h) { return reinterpret_cast<unsigned char*>(h) + GUARD_OFFSET; }
unsigned char* tail_guard(GuardHeader* h) { return user_area(h) + h->size; }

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

// bytes from the newest chunk, else from a new chunk.
char* carve(size_t bytes) {
    if (static_cast<size_t>(chunk_end - chunk_free) < bytes) {
        size_t chunk_size = next_chunk_size;
        auto* chunk = static_cast<Chunk*>(std::malloc(chunk_size));
        if (!chunk) out_of_memory();
        next_chunk_size = std::min(chunk_size * 2, CHUNK_SIZE);
        chunk->next = chunk_list;
        chunk_list = chunk;
        chunk_free = reinterpret_cast<char*>(chunk + 1);
        chunk_end = reinterpret_cast<char*>(chunk) + chunk_size;
    }
    char* block = chunk_free;
    chunk_free += bytes;
    return block;
}

// A small block: from the free list of its size class, else carved.
void* small_alloc(size_t size) {
    // Room for the link that a released block holds, also when size is 0.
    size_t cls = (std::max(size, sizeof(void*)) + sizeof(uint64_t) + SMALL_GRAIN - 1) / SMALL_GRAIN;
    if (void* block = free_small[cls]) {
        free_small[cls] = *static_cast<void**>(block);
        return block;
    }
    auto* tag = reinterpret_cast<uint64_t*>(carve(cls * SMALL_GRAIN));
    *tag = cls;
    return tag + 1;
}

}  // namespace

void* heap_alloc(MemType type, size_t size) {
    // A request whose size and guard bytes together do not fit in a size_t
    // cannot be met; it must not wrap round to a small block.
    if (size > SIZE_MAX - GUARD_OFFSET - GUARD_SIZE) out_of_memory();
    if (!run.options.memory_checking) {
        if (size + sizeof(uint64_t) <= SMALL_LIMIT) return small_alloc(size);
        auto* h = static_cast<PlainHeader*>(std::malloc(PLAIN_OFFSET + size));
        if (!h) out_of_memory();
        h->prev = nullptr;
        h->next = plain_list;
        h->tag = LARGE_BLOCK;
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

void* heap_alloc_lasting(MemType type, size_t size) {
    if (run.options.memory_checking || size + sizeof(uint64_t) > SMALL_LIMIT) return heap_alloc(type, size);
    return carve((std::max<size_t>(size, 1) + SMALL_GRAIN - 1) / SMALL_GRAIN * SMALL_GRAIN);
}

void heap_free(void* block) {
    if (!block) return;
    if (!run.options.memory_checking) {
        uint64_t tag = reinterpret_cast<uint64_t*>(block)[-1];
        if (tag != LARGE_BLOCK) {
            *static_cast<void**>(block) = free_small[tag];
            free_small[tag] = block;
            return;
        }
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
    if (!run.options.memory_checking || reporting_corruption) return;
    for (GuardHeader* h = block_list; h; h = h->link) {
        if (!zone_intact(head_guard(h), HEAD_GUARD_BYTE)) report_header(h);
        const unsigned char* tail = tail_guard(h);
        if (!zone_intact(tail, TAIL_GUARD_BYTE)) {
            int i = 0;
            while (tail[i] == TAIL_GUARD_BYTE) i++;
            report_tail(h, i);
        }
    }
}

char* heap_strndup(const char* text, size_t length) {
    char* copy = static_cast<char*>(heap_alloc(MEM_TEXT, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* heap_strdup(const char* text) { return heap_strndup(text, std::strlen(text)); }

void heap_reset() {
    while (chunk_list) {
        Chunk* next = chunk_list->next;
        std::free(chunk_list);
        chunk_list = next;
    }
    chunk_free = chunk_end = nullptr;
    next_chunk_size = FIRST_CHUNK_SIZE;
    for (void*& list : free_small) list = nullptr;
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
}
