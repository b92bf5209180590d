// Guarded heap: every dynamic object of a run is allocated here, tagged with a
// block type. Under /M each block is wrapped in guard zones that are verified
// on every allocation and release, so memory damage is caught near its cause.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

enum MemType : int16_t {
    MEM_CODE = 1,
    MEM_SYMBOL = 2,
    MEM_NODE = 8,
    MEM_TOKEN = 9,
    MEM_TEXT = 10,
    MEM_LINE = 11,
    MEM_FILEBUF = 12,
    MEM_INTERP = 13,
    MEM_ARRAY = 14,
};

constexpr int GUARD_SIZE = 40;
constexpr unsigned char HEAD_GUARD_BYTE = 0x48;  // 'H'
constexpr unsigned char TAIL_GUARD_BYTE = 0x54;  // 'T'

// Never returns null: exhaustion ends the run.
void* heap_alloc(MemType type, size_t size);
void heap_free(void* block);
// A block that lasts until the run ends and is never given to heap_free (a
// line record): without checking it takes no room for a tag.
void* heap_alloc_lasting(MemType type, size_t size);
// Verifies every guarded block; does nothing unless checking (/M) is on.
void heap_check();
// Inline, so that clearing a record of a known size (a token, a node) is a
// few stores rather than a call.
inline void zero_fill(void* block, long count) {
    if (count > 0) std::memset(block, 0, static_cast<size_t>(count));
}

// Allocates and zero-fills a block big enough for one T.
template <class T>
T* heap_new(MemType type) {
    T* p = static_cast<T*>(heap_alloc(type, sizeof(T)));
    zero_fill(p, static_cast<long>(sizeof(T)));
    return p;
}

// Copies text into a new MEM_TEXT block.
char* heap_strdup(const char* text);
char* heap_strndup(const char* text, size_t length);

// Returns every block to the system and clears the heap state; only between runs.
void heap_reset();

// The one holder of a heap object that Release gives back (a token, a whole
// expression tree): it goes back when the holder goes out of scope, unless
// release() has handed it on to a new owner first.
//
// Under /M a release verifies the guard zones and may end the run from here,
// so the destructor lets that report through. While a run is being unwound
// the objects are left alone: the end-of-run reset takes every block back,
// and the report that ended the run stays the last one.
template <class T, void (*Release)(T*)>
class HeapRef {
public:
    HeapRef() = default;
    explicit HeapRef(T* object) : object_(object) {}
    HeapRef(HeapRef&& other) noexcept : object_(other.release()) {}
    HeapRef& operator=(HeapRef&& other) noexcept(false) {
        if (this != &other) reset(other.release());
        return *this;
    }
    HeapRef(const HeapRef&) = delete;
    HeapRef& operator=(const HeapRef&) = delete;
    ~HeapRef() noexcept(false) { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Hands the object on; the holder is empty afterwards.
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset(T* object = nullptr) {
        T* old = object_;
        object_ = object;
        if (old && std::uncaught_exceptions() == 0) Release(old);
    }

private:
    T* object_ = nullptr;
};
