// Source reader: delivers the command file and its include files character by
// character, keeps a permanent numbered record of every line read, carries out
// include directives and holds the one-token push-back of the compilers.
#include <cstring>
#include <string>

#include "driver/text.h"
#include "compiler/diagnostics.h"
#include "driver/driver.h"
#include "memory/heap.h"
#include "source/source.h"

SourceLine* source_lines_head = nullptr;
SourceLine* source_lines_tail = nullptr;
SourceLine* current_source_line = nullptr;

namespace {

constexpr int LINE_BUFFER_SIZE = MAX_LINE_LENGTH + 1;

std::FILE* source_file = nullptr;
// Suspended files while include files are read; entry 0 is unused so that the
// depth indexes the file most recently suspended.
std::FILE* include_stack[MAX_INCLUDE_DEPTH + 1];
int include_depth = 0;
// The folder of the include file read at each depth, where the names it
// includes are looked for; the command file's folder serves depth 0.
std::string include_folders[MAX_INCLUDE_DEPTH + 1];

char line_buffer[LINE_BUFFER_SIZE];
int line_length = 0;  // the text may hold NUL bytes: they are characters too
int line_position = 0;
bool need_line = true;
int32_t line_counter = 0;

// Put-back characters, the last one put back on top.
constexpr int CHAR_SLOTS = 2;
int char_slot_count = 0;
int char_slot_char[CHAR_SLOTS];
SourceLine* char_slot_line[CHAR_SLOTS];

Token* token_slot = nullptr;

// Reads one physical line of at most MAX_LINE_LENGTH bytes into line_buffer.
// A line ends at LF, CR LF or a lone CR. A line of exactly MAX_LINE_LENGTH
// bytes keeps its own line end, so it does not leave an empty record behind;
// a longer one goes on as the next line. False when the file has nothing more
// to give.
bool read_line(std::FILE* file) {
    int length = 0;
    bool got_any = false;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) break;
        got_any = true;
        if (c == '\n') break;
        if (c == '\r') {
            int after = std::getc(file);
            if (after != '\n' && after != EOF) std::ungetc(after, file);
            break;
        }
        if (length == MAX_LINE_LENGTH) {
            std::ungetc(c, file);
            break;
        }
        line_buffer[length++] = static_cast<char>(c);
    }
    if (!got_any) return false;
    line_buffer[length] = '\0';
    line_length = length;
    return true;
}

void record_line() {
    // The record's text is for quoting the line: it ends at a NUL byte.
    size_t length = std::strlen(line_buffer);
    auto* line = static_cast<SourceLine*>(heap_alloc(MEM_LINE, sizeof(SourceLine) + length + 1));
    line->next = nullptr;
    line->prev = source_lines_tail;
    line->number = line_counter;
    line->text = reinterpret_cast<char*>(line + 1);
    std::memcpy(line->text, line_buffer, length + 1);
    if (source_lines_tail)
        source_lines_tail->next = line;
    else
        source_lines_head = line;
    source_lines_tail = line;
    current_source_line = line;
}


// The folder part of a file name, with its final separator ("" for none).
std::string folder_of(const std::string& name) { return name.substr(0, final_component_start(name)); }

// Carries out "#include": the file named by the next string token is read
// from its first line on, once the rest of the current line has been delivered.
// A name that does not open as written (relative to the working folder) is
// looked for in the folder of the file that holds the directive, so that a
// command file run from elsewhere still finds the files beside it.
void open_include() {
    if (include_depth >= MAX_INCLUDE_DEPTH) {
        print_error("Include files are nested too deeply");
        abort_run(1);
    }
    Token* name = scan_token();
    if (name->kind != TK_STRING) {
        free_token(name);
        print_error("Include file name must be in quotes after '#include'");
        return;
    }
    std::string opened = name->text;
    std::FILE* file = open_source_file(opened.c_str());
    if (!file && !opened.empty() && !is_directory_separator(opened[0])) {
        std::string folder = include_depth == 0 ? folder_of(command_file_name) : include_folders[include_depth];
        if (!folder.empty()) {
            opened = folder + opened;
            file = open_source_file(opened.c_str());
        }
    }
    if (!file) {
        print_error(std::string("Unable to open include file: ") + name->text);
    } else {
        include_depth++;
        include_stack[include_depth] = source_file;
        include_folders[include_depth] = folder_of(opened);
        source_file = file;
    }
    free_token(name);
}

void close_file(std::FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

// The host's text that stands for the file of that name.
std::FILE* open_host_text(const char* name) {
    static char empty[1];
    bool command = command_file_name == name;
    const char* text = command ? host.source_text : host.other_text;
    size_t size = command ? host.source_size : host.other_size;
    return fmemopen(text && size ? const_cast<char*>(text) : empty, size, "r");
}

}  // namespace

std::FILE* open_source_file(const char* name) {
    std::FILE* file = host.source_text ? open_host_text(name) : std::fopen(name, "r");
    if (!file) return nullptr;
    int c = std::getc(file);
    if (c == EOF && std::ferror(file)) {
        std::fclose(file);
        return nullptr;
    }
    if (c != EOF) std::ungetc(c, file);
    return file;
}

void source_open(std::FILE* file) {
    close_file(source_file);
    source_file = file;
}

int next_char(SourceLine** line) {
    if (char_slot_count > 0) {
        char_slot_count--;
        *line = char_slot_line[char_slot_count];
        return char_slot_char[char_slot_count];
    }
    if (need_line) {
        if (!source_file || !read_line(source_file)) return END_OF_INPUT;
        if (line_counter < INT32_MAX) line_counter++;
        line_position = 0;
        need_line = false;
        record_line();
        if (echo_source)
            console_and_listing(strprintf("%4d: %s\n", current_source_line->number, current_source_line->text));
    }
    *line = current_source_line;
    if (line_position >= line_length) {
        need_line = true;
        return END_OF_LINE;
    }
    return static_cast<unsigned char>(line_buffer[line_position++]);
}

void unget_char(int c, SourceLine* line) {
    if (char_slot_count == CHAR_SLOTS) return;  // never more than the lexer needs
    char_slot_char[char_slot_count] = c;
    char_slot_line[char_slot_count] = line;
    char_slot_count++;
}

Token* next_token() {
    if (token_slot) {
        Token* token = token_slot;
        token_slot = nullptr;
        return token;
    }
    for (;;) {
        Token* token = scan_token();
        if (token->kind == TK_EOF && include_depth > 0) {
            // Back to the including file, at the line after the directive.
            free_token(token);
            close_file(source_file);
            source_file = include_stack[include_depth];
            include_stack[include_depth] = nullptr;
            std::string().swap(include_folders[include_depth]);
            include_depth--;
            continue;
        }
        if (token->kind == TK_IDENT && equals_ignoring_case(token->text, "#INCLUDE")) {
            free_token(token);
            open_include();
            continue;
        }
        return token;
    }
}

void push_back_token(Token* token) {
    if (token_slot) console_write("lipush over saved li\n");
    token_slot = token;
}

void reset_source() {
    close_file(source_file);
    for (int i = 1; i <= MAX_INCLUDE_DEPTH; i++) {
        close_file(include_stack[i]);
        std::string().swap(include_folders[i]);  // no heap block stays behind
    }
    include_depth = 0;
    line_buffer[0] = '\0';
    line_length = 0;
    line_position = 0;
    need_line = true;
    line_counter = 0;
    source_lines_head = source_lines_tail = current_source_line = nullptr;
    char_slot_count = 0;
    token_slot = nullptr;
    // The compile-time count belongs with the source being compiled.
    compile_error_count = 0;
}
