// Letter case and file-name parts, shared by every subsystem that compares
// words without regard to case or takes names apart. ASCII letters only:
// other bytes keep their value.
#pragma once
#include <cstddef>
#include <string>

inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (upper_ascii(*a) != upper_ascii(*b)) return false;
    return *a == *b;
}

inline void upper_case_from(std::string& text, size_t start) {
    for (size_t i = start; i < text.size(); i++) text[i] = upper_ascii(text[i]);
}

// "/", "\" and ":" all separate directory (and drive) parts of a name.
inline bool is_directory_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index of the first character of the name's final component.
inline size_t final_component_start(const std::string& name) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); i++)
        if (is_directory_separator(name[i])) start = i + 1;
    return start;
}

// Adds "." and extension to a name whose final component has no ".".
inline void add_default_extension(std::string& name, const char* extension) {
    if (name.find('.', final_component_start(name)) != std::string::npos) return;
    while (name.size() > 1 && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    name += ".";
    name += extension;
}

// The listing name: the command file name up to the first "." of its last
// component, then ".LST".
inline std::string make_listing_name(const std::string& command_name) {
    size_t dot = command_name.find('.', final_component_start(command_name));
    return command_name.substr(0, dot) + ".LST";
}
