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

char line_buffer[LINE_BUFFER_SIZE];
int line_position = 0;
bool need_line = true;
int16_t line_counter = 0;

bool char_slot_full = false;
int char_slot_char = 0;
SourceLine* char_slot_line = nullptr;

Token* token_slot = nullptr;

// Reads one physical line of at most MAX_LINE_LENGTH bytes into line_buffer.
// A line of exactly that length keeps its own line end (LF or CR LF), so it
// does not leave an empty record behind; a longer one goes on as the next line.
// False when the file has nothing more to give.
bool read_line(std::FILE* file) {
    int length = 0;
    bool got_any = false;
    bool ended = false;
    while (length < MAX_LINE_LENGTH) {
        int c = std::getc(file);
        if (c == EOF) break;
        got_any = true;
        line_buffer[length++] = static_cast<char>(c);
        if (c == '\n') {
            ended = true;
            break;
        }
    }
    if (!got_any) return false;
    line_buffer[length] = '\0';
    if (!ended && length == MAX_LINE_LENGTH) {
        int c = std::getc(file);
        if (c == '\r') {
            int after = std::getc(file);
            if (after != '\n' && after != EOF) std::ungetc(after, file);
        } else if (c != '\n' && c != EOF) {
            std::ungetc(c, file);
        }
    }
    // The text ends at the first line-end byte (a lone CR cuts the line too).
    line_buffer[std::strcspn(line_buffer, "\r\n")] = '\0';
    return true;
}

void record_line() {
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


// Carries out "#include": the file named by the next string token is read
// from its first line on, once the rest of the current line has been delivered.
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
    std::FILE* file = open_source_file(name->text);
    if (!file) {
        print_error(std::string("Unable to open include file: ") + name->text);
    } else {
        include_depth++;
        include_stack[include_depth] = source_file;
        source_file = file;
    }
    free_token(name);
}

void close_file(std::FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

// The host's text for the next file opened: the command file's for the first
// one of a run (the command file), the other text for every later one.
bool command_text_served = false;

std::FILE* open_host_text() {
    static char empty[1];
    bool command = !command_text_served;
    command_text_served = true;
    const char* text = command ? host.source_text : host.other_text;
    size_t size = command ? host.source_size : host.other_size;
    return fmemopen(text && size ? const_cast<char*>(text) : empty, size, "r");
}

}  // namespace

std::FILE* open_source_file(const char* name) {
    std::FILE* file = host.source_text ? open_host_text() : std::fopen(name, "r");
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
    if (char_slot_full) {
        char_slot_full = false;
        *line = char_slot_line;
        return char_slot_char;
    }
    if (need_line) {
        if (!source_file || !read_line(source_file)) return END_OF_INPUT;
        line_counter = static_cast<int16_t>(line_counter + 1);
        line_position = 0;
        need_line = false;
        record_line();
        if (echo_source)
            console_and_listing(strprintf("%4d: %s\n", current_source_line->number, current_source_line->text));
    }
    int c = static_cast<unsigned char>(line_buffer[line_position++]);
    if (c == '\0') {
        need_line = true;
    } else if (c == '/' && line_buffer[line_position] == '/') {
        // The rest of the line is a comment; inside a string literal too.
        need_line = true;
        c = 0;
    }
    *line = current_source_line;
    return c;
}

void unget_char(int c, SourceLine* line) {
    char_slot_full = true;
    char_slot_char = c;
    char_slot_line = line;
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
    for (int i = 1; i <= MAX_INCLUDE_DEPTH; i++) close_file(include_stack[i]);
    include_depth = 0;
    line_buffer[0] = '\0';
    line_position = 0;
    need_line = true;
    line_counter = 0;
    source_lines_head = source_lines_tail = current_source_line = nullptr;
    char_slot_full = false;
    char_slot_char = 0;
    char_slot_line = nullptr;
    token_slot = nullptr;
    command_text_served = false;
    // The compile-time count belongs with the source being compiled.
    compile_error_count = 0;
}
