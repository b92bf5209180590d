// Packed statements. A top-level statement without a way back into itself (no
// loop) runs once at most, so a big command file, which is mostly such
// statements, keeps their operations as a few bytes each until they run: the
// run loop unpacks a group of them into full operations (VM_UNPACK) just
// before it runs the group, and the next group reuses the room.
//
// An operation packs as its code, a byte of flags, then what it has of: its
// form and cell opcode, a change of line, and its three operand fields. An
// operand is the index of its place in the program's places (a variable, a
// temporary), a constant's value itself, a jump target as an operation of
// the group, or a node's address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exec/translate.h"

class Packer {
public:
    // Packs the operations of one statement, from index first to the end of
    // the program's operations, and puts in their place either a VM_UNPACK
    // of a new group or nothing, when the statement joins the group whose
    // VM_UNPACK is the operation just before it. The statement's jumps lead
    // within it or to its end. Operands that point into the range of values
    // [values_begin, values_end) are packed as the values they hold.
    void pack(Program& program, size_t first, const double* values_begin, const double* values_end);

private:
    // The place's index in the program's places, which it joins when new.
    uint32_t place_index(Program& program, const void* place);
    void grow_places();

    struct Slot {
        const void* place = nullptr;
        uint32_t index = 0;
    };
    std::vector<Slot> slots_;      // open addressing over the places
    static constexpr size_t RECENT = 64;  // the top six bits of the address's hash pick the slot
    struct Recent {
        const void* place = nullptr;
        uint32_t index = 0;
    };
    Recent recent_[RECENT];        // a place last found, by its address
    size_t group_ = SIZE_MAX;      // the operation index of the open group's VM_UNPACK
    size_t group_count_ = 0;       // its operations
    uint32_t group_line_ = 0;      // the line of its last operation
};

// Unpacks the group of a VM_UNPACK: its operations, and a jump to the
// operation after the VM_UNPACK, into ops; the constants the operations read
// into values. Both keep their room from one group to the next.
void unpack_group(const Program& program, const Op* group, OpArray& ops, std::vector<double>& values);
