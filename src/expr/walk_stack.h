// The stack of a walk over an expression tree that must not recurse (a long
// chain such as a+b+c+... is as deep as it is long). Its first entries live in
// the object itself, so walking an ordinary expression allocates nothing; only
// a bigger tree spills over to the free store.
#pragma once
#include <cstddef>
#include <vector>

template <class T, size_t Inline>
class WalkStack {
public:
    bool empty() const { return size_ == 0; }
    void push(const T& item) {
        if (size_ < Inline)
            inline_[size_] = item;
        else
            spilled_.push_back(item);
        size_++;
    }
    // The entry pushed last; valid until the next push or pop.
    T& top() { return size_ <= Inline ? inline_[size_ - 1] : spilled_.back(); }
    void pop() {
        if (size_ > Inline) spilled_.pop_back();
        size_--;
    }

private:
    T inline_[Inline];
    std::vector<T> spilled_;
    size_t size_ = 0;
};
