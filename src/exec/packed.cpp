// Packing and unpacking statements that run once (see packed.h).
#include "exec/packed.h"

#include <algorithm>
#include <cstring>

namespace {

enum PackFlag : uint8_t {
    PACK_EXTRAS = 1,  // the form and the cell opcode follow
    PACK_LINE = 2,    // a change of line follows
};

// What an operand field holds, two bits a field: dst from bit 2, a from bit
// 4, b from bit 6.
enum FieldKind : uint8_t {
    FIELD_NONE = 0,   // null
    FIELD_PLACE = 1,  // a place's index
    FIELD_VALUE = 2,  // the constant's value, 8 bytes
    FIELD_OTHER = 3,  // dst of a jump: the target's index in the group; b: a node's address
};
constexpr int DST_SHIFT = 2;
constexpr int A_SHIFT = 4;
constexpr int B_SHIFT = 6;

// A group stops growing at this many operations, which bounds the room its
// unpacked operations take (they are unpacked together).
constexpr size_t GROUP_LIMIT = 4096;

// Seven bits a byte, low bits first; the top bit says more follow.
inline uint8_t* put_number(uint8_t* out, uint64_t number) {
    while (number >= 0x80) {
        *out++ = static_cast<uint8_t>(number | 0x80);
        number >>= 7;
    }
    *out++ = static_cast<uint8_t>(number);
    return out;
}

template <class T>
uint8_t* put_raw(uint8_t* out, T value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

// The most bytes an operation packs into: code, flags, form, cell opcode,
// line, and three fields of at most ten bytes each.
constexpr size_t MOST_BYTES = 2 + 1 + 3 + 10 + 3 * 10;

uint64_t get_number(const uint8_t*& at) {
    uint64_t number = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t byte = *at++;
        number |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return number;
    }
}

template <class T>
T get_raw(const uint8_t*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Mixes a place's address, whose low bits say little (places are doubles,
// symbols records of one size), so that its top bits can pick a slot.
inline uint64_t address_hash(const void* place) {
    return reinterpret_cast<uintptr_t>(place) / sizeof(double) * 0x9E3779B97F4A7C15u;
}

bool within(const void* place, const double* begin, const double* end) {
    auto p = reinterpret_cast<uintptr_t>(place);
    return p >= reinterpret_cast<uintptr_t>(begin) && p < reinterpret_cast<uintptr_t>(end);
}

}  // namespace

uint32_t Packer::place_index(Program& program, const void* place) {
    // The places of a program are few and recur in every statement: most
    // are found at once, in the slot their address picks.
    Recent& recent = recent_[address_hash(place) >> 58];
    if (recent.place == place) return recent.index;
    if (2 * (program.places.size() + 1) > slots_.size()) grow_places();
    size_t mask = slots_.size() - 1;
    size_t i = (address_hash(place) >> 20) & mask;
    while (slots_[i].place && slots_[i].place != place) i = (i + 1) & mask;
    if (!slots_[i].place) {
        slots_[i] = {place, static_cast<uint32_t>(program.places.size())};
        program.places.push_back(place);
    }
    recent = {place, slots_[i].index};
    return slots_[i].index;
}

void Packer::grow_places() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.place) continue;
        size_t i = (address_hash(slot.place) >> 20) & mask;
        while (slots_[i].place) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void Packer::pack(Program& program, size_t first, const double* values_begin, const double* values_end) {
    size_t count = program.ops.size() - first;
    if (count == 0) return;
    bool joins = group_ != SIZE_MAX && group_ + 1 == first && group_count_ + count <= GROUP_LIMIT;
    if (!joins) {
        group_ = SIZE_MAX;
        group_count_ = 0;
        group_line_ = 0;
    }
    FlatArray<uint8_t>& bytes = program.packed;
    size_t begin = bytes.size();
    bytes.reserve_more(count * MOST_BYTES);
    uint8_t* out = bytes.end();
    auto kind_of = [&](const void* operand) -> unsigned {
        if (!operand) return FIELD_NONE;
        return within(operand, values_begin, values_end) ? FIELD_VALUE : FIELD_PLACE;
    };
    auto put = [&](unsigned kind, const double* operand) {
        if (kind == FIELD_PLACE) out = put_number(out, place_index(program, operand));
        if (kind == FIELD_VALUE) out = put_raw(out, *operand);
    };
    for (size_t i = first; i < first + count; i++) {
        const Op& op = program.ops[i];
        // The kinds of the three fields, then their contents.
        unsigned dst = is_jump(op.code) ? unsigned{FIELD_OTHER} : kind_of(op.dst);
        unsigned a = kind_of(op.a);
        unsigned b = keeps_node_in_b(op.code) ? unsigned{op.ref ? FIELD_OTHER : FIELD_NONE} : kind_of(op.b);
        unsigned flags = dst << DST_SHIFT | a << A_SHIFT | b << B_SHIFT;
        if (op.form || op.cell_opcode) flags |= PACK_EXTRAS;
        if (op.line != group_line_) flags |= PACK_LINE;
        *out++ = op.code;
        *out++ = static_cast<uint8_t>(flags);
        if (flags & PACK_EXTRAS) {
            *out++ = op.form;
            out = put_number(out, op.cell_opcode);
        }
        if (flags & PACK_LINE) {
            // The change as a signed number, its sign in the lowest bit.
            int64_t change = static_cast<int64_t>(op.line) - static_cast<int64_t>(group_line_);
            out = put_number(out, change < 0 ? (static_cast<uint64_t>(-change) << 1) - 1 : static_cast<uint64_t>(change) << 1);
            group_line_ = op.line;
        }
        if (dst == FIELD_OTHER)
            out = put_number(out, op.to - first + group_count_);
        else
            put(dst, op.dst);
        put(a, op.a);
        if (b == FIELD_OTHER)
            out = put_raw(out, op.ref);
        else
            put(b, op.b);
    }
    bytes.extend_to(out);
    program.ops.truncate(first);
    if (joins) {
        program.ops[group_].packed_end = bytes.size();
        program.ops[group_].count += count;
    } else {
        Op unpack{};
        unpack.code = VM_UNPACK;
        unpack.to = begin;
        unpack.packed_end = bytes.size();
        unpack.count = count;
        program.ops.push_back(unpack);
        group_ = first;
    }
    group_count_ += count;
}

void unpack_group(const Program& program, const Op* group, OpArray& ops, std::vector<double>& values) {
    ops.truncate(0);
    ops.reserve_more(group->count + 1);
    // At most three constants an operation, so the values never move while
    // operations point at them.
    if (values.size() < 3 * group->count) values.resize(3 * group->count);
    double* value = values.data();
    const uint8_t* at = program.packed.data() + group->to;
    const uint8_t* end = program.packed.data() + group->packed_end;
    uint32_t line = 0;
    auto operand = [&](unsigned kind) -> double* {
        if (kind == FIELD_PLACE)
            return static_cast<double*>(const_cast<void*>(program.places[get_number(at)]));
        if (kind == FIELD_VALUE) {
            *value = get_raw<double>(at);
            return value++;
        }
        return nullptr;
    };
    while (at < end) {
        Op op{};
        op.code = static_cast<OpCode>(*at++);
        uint8_t flags = *at++;
        if (flags & PACK_EXTRAS) {
            op.form = static_cast<NodeKind>(*at++);
            op.cell_opcode = static_cast<uint16_t>(get_number(at));
        }
        if (flags & PACK_LINE) {
            uint64_t change = get_number(at);
            line = (change & 1) ? line - static_cast<uint32_t>((change + 1) >> 1) : line + static_cast<uint32_t>(change >> 1);
        }
        op.line = line;
        unsigned dst = (flags >> DST_SHIFT) & 3;
        if (dst == FIELD_OTHER)
            op.to = get_number(at);
        else
            op.dst = operand(dst);
        op.a = operand((flags >> A_SHIFT) & 3);
        unsigned b = (flags >> B_SHIFT) & 3;
        if (b == FIELD_OTHER)
            op.ref = get_raw<void*>(at);
        else
            op.b = operand(b);
        ops.push_back(op);
    }
    for (Op& op : ops)
        if (is_jump(op.code)) op.target = ops.data() + op.to;
    Op back{};
    back.code = VM_JUMP;
    back.target = group + 1;
    ops.push_back(back);
}
