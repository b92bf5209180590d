/*
 * Renders a printf-style format string with a list of doubles, one conversion at a time.
 * format_values copies the literal text and parses each conversion's flags, width and precision
 * into a Conversion. It takes values in printf's order: a star width, then a star precision, then
 * the value to print. build_spec rebuilds a one-conversion spec that keeps only the flags valid
 * for that kind, and append_formatted passes the value to snprintf as a double, long long,
 * unsigned long long or byte.
 */
#include "io/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "exec/convert.h"

namespace {

// A script can ask for any width or precision, also through a "*" value; beyond
// this the padding would only eat memory, so the field is cut down to it.
constexpr int FIELD_LIMIT = 100000;

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    bool width_star = false;
    bool precision_star = false;
    int width = 0;
    // A value of -1 means no precision, and build_spec then writes none into the spec.
    int precision = -1;  // none
    char letter = '\0';
};

// NaN gives 0, and values beyond the 64-bit range saturate, so the cast never overflows;
// -9223372036854775808 itself is in range and casts exactly.
long long to_signed(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t >= 9223372036854775808.0) return INT64_MAX;
    if (t < -9223372036854775808.0) return INT64_MIN;
    return static_cast<long long>(t);
}

unsigned long long to_unsigned(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    // Negatives wrap as two's complement through the signed value, so -1 becomes UINT64_MAX.
    if (t < 0) return static_cast<unsigned long long>(to_signed(t));
    if (t >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<unsigned long long>(t);
}

int read_count(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        // The clamp after each digit keeps n at most 1000009, so it never overflows an int;
        // "9999999" yields 100000.
        if (n > FIELD_LIMIT) n = FIELD_LIMIT;
        p++;
    }
    return n;
}

enum Kind { FLOATING, SIGNED, UNSIGNED, CHARACTER, VERBATIM };

Kind classify(char letter) {
    switch (letter) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        return FLOATING;
    case 'd': case 'i':
        return SIGNED;
    case 'u': case 'o': case 'x': case 'X':
        return UNSIGNED;
    case 'c':
        return CHARACTER;
    default:
        return VERBATIM;
    }
}

// The single-conversion format handed to snprintf: only the flags that are
// defined for the conversion, and the length that matches the argument type.
void build_spec(char* spec, const Conversion& c, Kind kind) {
    const char* allowed = "-+ #0";
    const char* length = "";
    switch (kind) {
    case FLOATING: break;
    case SIGNED:
        allowed = "-+ 0";
        length = "ll";
        break;
    case UNSIGNED:
        // For %u, '#' has no defined meaning, so it is kept only for o, x and X.
        allowed = c.letter == 'u' ? "-0" : "-#0";
        length = "ll";
        break;
    case CHARACTER: allowed = "-"; break;
    case VERBATIM: break;
    }
    char* s = spec;
    *s++ = '%';
    if (c.left && std::strchr(allowed, '-')) *s++ = '-';
    if (c.plus && std::strchr(allowed, '+')) *s++ = '+';
    if (c.space && std::strchr(allowed, ' ')) *s++ = ' ';
    if (c.alternate && std::strchr(allowed, '#')) *s++ = '#';
    if (c.zero && std::strchr(allowed, '0')) *s++ = '0';
    // Width is at most 100000, six digits, so it fits in the 8 bytes, and the whole spec stays
    // well under the 40 of the caller's buffer.
    if (c.width > 0) s += std::snprintf(s, 8, "%d", c.width);
    // Precision is not defined for %c, so it is dropped.
    if (c.precision >= 0 && kind != CHARACTER) s += std::snprintf(s, 9, ".%d", c.precision);
    while (*length) *s++ = *length++;
    *s++ = c.letter;
    *s = '\0';
}

template <class T>
void append_formatted(std::string& out, const char* spec, T value) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, spec, value);
    // Empty output or an encoding error appends nothing.
    if (n <= 0) return;
    if (n < static_cast<int>(sizeof buffer)) {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    // Longer output is written straight into out; the extra byte holds snprintf's terminator and
    // is trimmed afterwards.
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(n) + 1);
    std::snprintf(out.data() + start, static_cast<size_t>(n) + 1, spec, value);
    out.resize(start + static_cast<size_t>(n));
}

}  // namespace

std::string format_values(const char* format, const double* values, int count) {
    std::string out;
    int next = 0;
    auto take = [&]() {
        // Values past count read as 0.0 but still advance next, so later conversions keep their
        // positions.
        double value = next < count ? values[next] : 0.0;
        next++;
        return value;
    };

    const char* p = format;
    while (*p) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.append(p);
            break;
        }
        out.append(p, static_cast<size_t>(percent - p));
        const char* start = percent;
        p = percent + 1;
        if (*p == '%') {
            out += '%';
            p++;
            continue;
        }

        Conversion c;
        for (;; p++) {
            if (*p == '-') c.left = true;
            else if (*p == '+') c.plus = true;
            else if (*p == ' ') c.space = true;
            else if (*p == '#') c.alternate = true;
            else if (*p == '0') c.zero = true;
            else break;
        }
        if (*p == '*') {
            c.width_star = true;
            p++;
        } else {
            c.width = read_count(p);
        }
        if (*p == '.') {
            p++;
            if (*p == '*') {
                c.precision_star = true;
                p++;
            } else {
                c.precision = read_count(p);
            }
        }
        while (*p && std::strchr("hlLqjzt", *p)) p++;
        c.letter = *p;
        if (c.letter == '\0') {
            out.append(start);  // an unfinished conversion at the end stays as written
            break;
        }
        p++;

        Kind kind = classify(c.letter);
        if (kind == VERBATIM) {
            // %s, %p, %n and the like have no meaning for numbers: they are
            // written out as they stand and take no value.
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }

        // Star values are taken before the converted value, which keeps printf's argument order.
        if (c.width_star) {
            int32_t w = to_i32(take());
            if (w < 0) {
                c.left = true;
                // A negative star width means left-justify; INT32_MIN cannot be negated in an
                // int32_t, so it goes straight to the limit.
                w = (w == INT32_MIN) ? FIELD_LIMIT : -w;
            }
            c.width = w > FIELD_LIMIT ? FIELD_LIMIT : w;
        }
        if (c.precision_star) {
            int32_t prec = to_i32(take());
            // A negative star precision means no precision.
            c.precision = prec < 0 ? -1 : (prec > FIELD_LIMIT ? FIELD_LIMIT : prec);
        }

        char spec[40];
        build_spec(spec, c, kind);
        double value = take();
        switch (kind) {
        case FLOATING: append_formatted(out, spec, value); break;
        case SIGNED: append_formatted(out, spec, to_signed(value)); break;
        case UNSIGNED: append_formatted(out, spec, to_unsigned(value)); break;
        // Only the low byte is printed: 321 gives 65, and -1 gives 255.
        case CHARACTER: append_formatted(out, spec, static_cast<int>(to_unsigned(value) & 0xFF)); break;
        case VERBATIM: break;
        }
    }
    return out;
}
