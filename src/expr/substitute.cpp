// Text substitution: fields between two substitution characters become a
// variable's value, the frame number or the name of one of the run's files.
#include <cstring>

#include "expr/substitute.h"

#include "expr/symbols.h"
#include "run/format.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"

namespace {

// Used when a field has no parenthesized format: printf style, width 18 with 10 significant
// digits, so the text comes padded with spaces that append_variable trims.
const char* const DEFAULT_FIELD_FORMAT = "%18.10lG";

// Works on a copy, so the name keeps its case for the error message of an unknown name.
std::string upper_case(const std::string& text) {
    std::string upper = text;
    upper_case_from(upper, 0);
    return upper;
}

// The number right-aligned in width characters, padded with zeros.
void append_frame_number(std::string& out, int64_t number, size_t width, const char* too_small) {
    // Frame 7 in a width of 3 gives "007"; frame 1234 does not fit in 3 and reports too_small.
    std::string digits = std::to_string(number);
    if (digits.size() > width) runtime_error(too_small);
    out.append(width - digits.size(), '0');
    out += digits;
}

// An explicit format's text is kept whole, padding included; the default's is cut down to the
// number, so "   3.5" becomes "3.5".
void append_variable(std::string& out, const Symbol* symbol, const std::string& format, bool explicit_format) {
    check_float_faults();
    std::string text = format_values(format.c_str(), &symbol->value, 1);
    if (explicit_format) {
        out += text;
        return;
    }
    // The default format pads to its width: only the number itself is kept.
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return;
    size_t end = text.find(' ', begin);
    out.append(text, begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

// A field is the substitution character, an optional "(format)", a name and a closing substitution
// character. A variable of that name is looked up before the special names, so a variable called
// FILE wins over the file name.
std::string substitute_text(const char* source) {
    std::string out;
    const char* p = source;
    while (*p) {
        if (*p != run.subst_char) {
            out += *p++;
            continue;
        }
        p++;

        std::string format = DEFAULT_FIELD_FORMAT;
        bool explicit_format = false;
        // "(8.3)" becomes "%8.3lG", while "(8.3f)" ends in a letter and becomes "%8.3f". With no
        // ')' the rest of the text becomes the format, and no closing character is then found.
        if (*p == '(') {
            p++;
            const char* close = std::strchr(p, ')');
            size_t length = close ? static_cast<size_t>(close - p) : std::strlen(p);
            format.assign(1, '%');
            format.append(p, length);
            char last = length ? p[length - 1] : '\0';
            if ((last >= '0' && last <= '9') || last == '.') format += "lG";
            explicit_format = true;
            p += length;
            if (*p == ')') p++;
        }

        const char* close = std::strchr(p, run.subst_char);
        if (!close) runtime_error("Substitution string not terminated");
        std::string name(p, static_cast<size_t>(close - p));
        p = close + 1;

        if (const Symbol* symbol = find_symbol(name.c_str())) {
            append_variable(out, symbol, format, explicit_format);
            continue;
        }
        std::string upper = upper_case(name);
        // Names are compared without case. A name starting with '#' or '+' gets as many digits as
        // the name has characters: with frame 5, "###" gives "005" and "+++" gives "006".
        if (!upper.empty() && upper[0] == '#')
            append_frame_number(out, run.frame_counter, name.size(), "`###' string too small for frame number");
        else if (!upper.empty() && upper[0] == '+')
            append_frame_number(out, int64_t{run.frame_counter} + 1, name.size(), "`+++' string too small for frame number");
        else if (upper == "FILE")
            out += run.command_base_name;
        else if (upper == "OFILE")
            out += run.output_name;
        else if (upper == "BFILE")
            out += run.batch_name;
        else
            runtime_error("Unrecognized substitution name: " + name);
    }
    return out;
}
