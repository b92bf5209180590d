// Source reader: delivers the command file and its include files character by
// character, keeps a permanent numbered record of every line read, carries out
// include directives and holds the one-token push-back of the compilers.
#include <algorithm>
#include <cstring>
#include <string>

#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"
#include "source/source.h"

SourceLine* new_source_line(int32_t number, const char* text, size_t length) {
    // Records last as long as the run, so they need no tag for a release.
    auto* line = static_cast<SourceLine*>(heap_alloc_lasting(MEM_LINE, sizeof(SourceLine) + length + 1));
    line->next = nullptr;
    line->prev = nullptr;
    line->number = number;
    std::memcpy(line->text(), text, length);
    line->text()[length] = '\0';
    return line;
}

namespace {

// Refills the buffer of source from its file; false when the file has
// nothing more to give (its end, or a read error, which ends it the same way).
bool fill_buffer(SourceFile& source) {
    source.position = 0;
    source.end = std::fread(source.buffer.get(), 1, SourceFile::BUFFER_SIZE, source.file.get());
    return source.end > 0;
}

// Reads one physical line of at most MAX_LINE_LENGTH bytes into line_buffer.
// A line ends at LF, CR LF or a lone CR. A line of exactly MAX_LINE_LENGTH
// bytes keeps its own line end, so it does not leave an empty record behind;
// a longer one goes on as the next line. False when the file has nothing more
// to give.
bool read_line(SourceFile& source) {
    char* out = run.reader.line_buffer;
    size_t length = 0;
    bool got_any = false;
    for (;;) {
        if (source.position == source.end && !fill_buffer(source)) break;
        got_any = true;
        // Copy up to the line end, the end of the buffer or a full line,
        // whichever comes first.
        const char* from = source.buffer.get() + source.position;
        const char* buffer_end = source.buffer.get() + source.end;
        const char* limit = from + std::min<size_t>(buffer_end - from, MAX_LINE_LENGTH - length);
        const char* at = static_cast<const char*>(std::memchr(from, '\n', limit - from));
        if (!at) at = limit;
        if (const void* cr = std::memchr(from, '\r', at - from)) at = static_cast<const char*>(cr);
        std::memcpy(out + length, from, at - from);
        length += at - from;
        source.position += at - from;
        if (at == buffer_end) continue;  // the line goes on in the next block
        if (*at == '\n') {
            source.position++;
        } else if (*at == '\r') {
            // The LF of a CR LF pair may be the first byte of the next block.
            source.position++;
            if (source.position == source.end) fill_buffer(source);
            if (source.position < source.end && source.buffer[source.position] == '\n') source.position++;
        }
        // Otherwise the line is full and the byte at hand begins the next one.
        break;
    }
    if (!got_any) return false;
    out[length] = '\0';
    run.reader.line_length = static_cast<int>(length);
    return true;
}

void record_line() {
    // The record's text is for quoting the line: it ends at a NUL byte.
    size_t length = std::strlen(run.reader.line_buffer);
    SourceLine* line = new_source_line(run.reader.line_counter, run.reader.line_buffer, length);
    line->prev = run.source_lines_tail;
    if (run.source_lines_tail)
        run.source_lines_tail->next = line;
    else
        run.source_lines_head = line;
    run.source_lines_tail = line;
    run.current_source_line = line;
}

// The folder part of a file name, with its final separator ("" for none).
std::string folder_of(const std::string& name) { return name.substr(0, final_component_start(name)); }

// Carries out "#include": the file named by the next string token is read
// from its first line on, once the rest of the current line has been delivered.
// A name that does not open as written (relative to the working folder) is
// looked for in the folder of the file that holds the directive, so that a
// command file run from elsewhere still finds the files beside it.
void open_include() {
    if (run.reader.include_depth >= MAX_INCLUDE_DEPTH) {
        print_error("Include files are nested too deeply");
        abort_run(1);
    }
    TokenRef name(scan_token());
    if (name->kind != TK_STRING) {
        print_error("Include file name must be in quotes after '#include'");
        return;
    }
    std::string opened = name->text;
    std::FILE* file = open_source_file(opened.c_str());
    if (!file && !opened.empty() && !is_directory_separator(opened[0])) {
        std::string folder = run.reader.include_depth == 0 ? folder_of(run.command_file_name) : run.reader.include_folders[run.reader.include_depth];
        if (!folder.empty()) {
            opened = folder + opened;
            file = open_source_file(opened.c_str());
        }
    }
    if (!file) {
        print_error(std::string("Unable to open include file: ") + name->text);
    } else {
        run.reader.include_depth++;
        run.reader.include_stack[run.reader.include_depth] = std::move(run.reader.source_file);
        run.reader.include_folders[run.reader.include_depth] = folder_of(opened);
        run.reader.source_file.reset(file);
    }
}

// The host's text for the next file opened: the command file's for the first
// one of a run (the command file), the other text for every later one.
std::FILE* open_host_text() {
    static char empty[1];
    bool command = !run.reader.command_text_served;
    run.reader.command_text_served = true;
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
    run.reader.source_file.reset(file);
}

int next_char_slow(SourceLine** line) {
    if (run.reader.char_slot_count > 0) {
        run.reader.char_slot_count--;
        *line = run.reader.char_slot_line[run.reader.char_slot_count];
        return run.reader.char_slot_char[run.reader.char_slot_count];
    }
    if (run.reader.need_line) {
        if (!run.reader.source_file || !read_line(run.reader.source_file)) return END_OF_INPUT;
        if (run.reader.line_counter < INT32_MAX) run.reader.line_counter++;
        run.reader.line_position = 0;
        run.reader.need_line = false;
        record_line();
        if (run.options.echo_source) {
            console_and_listing(FormattedText("%4d: ", run.current_source_line->number));
            console_and_listing(run.current_source_line->text());
            console_and_listing("\n");
        }
    }
    *line = run.current_source_line;
    if (run.reader.line_position >= run.reader.line_length) {
        run.reader.need_line = true;
        return END_OF_LINE;
    }
    return static_cast<unsigned char>(run.reader.line_buffer[run.reader.line_position++]);
}

void unget_char(int c, SourceLine* line) {
    ReaderState& reader = run.reader;
    // Nearly every token ends by putting back the character after it, which is
    // still in the line buffer: stepping back over it delivers the same
    // character from the same line, and keeps the next read on the fast path.
    if (reader.char_slot_count == 0 && line == run.current_source_line && line != nullptr) {
        if (!reader.need_line && reader.line_position > 0 &&
            c == static_cast<unsigned char>(reader.line_buffer[reader.line_position - 1])) {
            reader.line_position--;
            return;
        }
        // The line end just delivered: the next read gives it again.
        if (c == END_OF_LINE && reader.need_line && reader.line_position >= reader.line_length) {
            reader.need_line = false;
            return;
        }
    }
    if (run.reader.char_slot_count == ReaderState::CHAR_SLOTS) return;  // never more than the lexer needs
    run.reader.char_slot_char[run.reader.char_slot_count] = c;
    run.reader.char_slot_line[run.reader.char_slot_count] = line;
    run.reader.char_slot_count++;
}

TokenRef next_token() {
    if (run.reader.token_slot) {
        TokenRef token(run.reader.token_slot);
        run.reader.token_slot = nullptr;
        return token;
    }
    for (;;) {
        TokenRef token(scan_token());
        if (token->kind == TK_EOF && run.reader.include_depth > 0) {
            // Back to the including file, at the line after the directive.
            run.reader.source_file = std::move(run.reader.include_stack[run.reader.include_depth]);
            std::string().swap(run.reader.include_folders[run.reader.include_depth]);
            run.reader.include_depth--;
            continue;
        }
        if (token->kind == TK_IDENT && token->text[0] == '#' && equals_ignoring_case(token->text, "#INCLUDE")) {
            open_include();
            continue;
        }
        return token;
    }
}

void push_back_token(TokenRef token) {
    if (run.reader.token_slot) console_write("lipush over saved li\n");
    run.reader.token_slot = token.release();
}
