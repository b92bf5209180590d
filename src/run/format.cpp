#include "run/format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/report.h"

namespace {

// A script can ask for any width or precision, also through a "*" value, and
// gets it in full. The one bound is the C library's: the text of one
// conversion must have a length that fits in an int, with room for the
// digits of the largest double beside a precision.
constexpr long long FIELD_LIMIT = INT_MAX - 1024;

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    bool width_star = false;
    bool precision_star = false;
    int width = 0;
    int precision = -1;  // none
    char letter = '\0';
};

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
    if (t < 0) return static_cast<unsigned long long>(to_signed(t));
    if (t >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<unsigned long long>(t);
}

[[noreturn]] void report_field_too_large() { runtime_error("Format width or precision is too large"); }

int checked_field(long long n) {
    if (n > FIELD_LIMIT) report_field_too_large();
    return static_cast<int>(n);
}

// Digits of a width or precision; a count beyond the limit stops growing
// (rather than overflow) and is reported once the conversion is known.
long long read_count(const char*& p) {
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n <= FIELD_LIMIT) n = n * 10 + (*p - '0');
        p++;
    }
    return n;
}

// The width or precision a "*" takes from a value: truncated toward zero,
// its size checked before any narrowing.
long long star_count(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (std::fabs(t) > static_cast<double>(FIELD_LIMIT)) report_field_too_large();
    return static_cast<long long>(t);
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
    if (c.width > 0) s += std::snprintf(s, 12, "%d", c.width);
    if (c.precision >= 0 && kind != CHARACTER) s += std::snprintf(s, 13, ".%d", c.precision);
    while (*length) *s++ = *length++;
    *s++ = c.letter;
    *s = '\0';
}

template <class T>
void append_formatted(std::string& out, const char* spec, T value) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, spec, value);
    if (n <= 0) return;
    if (n < static_cast<int>(sizeof buffer)) {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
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
        long long width = 0;
        long long precision = -1;
        if (*p == '*') {
            c.width_star = true;
            p++;
        } else {
            width = read_count(p);
        }
        if (*p == '.') {
            p++;
            if (*p == '*') {
                c.precision_star = true;
                p++;
            } else {
                precision = read_count(p);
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

        if (c.width_star) {
            width = star_count(take());
            if (width < 0) {
                c.left = true;
                width = -width;
            }
        }
        if (c.precision_star) {
            // A negative precision is no precision, however large.
            double asked = std::trunc(take());
            precision = asked < 0 ? -1 : star_count(asked);
        }
        c.width = checked_field(width);
        c.precision = precision < 0 ? -1 : checked_field(precision);
        if (host.field_budget > 0) {
            // Spent: the run ends as a stop would end it (the host writes
            // no files that a close could fail).
            run.field_characters_left -= std::max(c.width, c.precision);
            if (run.field_characters_left < 0) end_run(0);
        }

        char spec[40];
        build_spec(spec, c, kind);
        double value = take();
        switch (kind) {
        case FLOATING: append_formatted(out, spec, value); break;
        case SIGNED: append_formatted(out, spec, to_signed(value)); break;
        case UNSIGNED: append_formatted(out, spec, to_unsigned(value)); break;
        case CHARACTER: append_formatted(out, spec, static_cast<int>(to_unsigned(value) & 0xFF)); break;
        case VERBATIM: break;
        }
    }
    return out;
}
