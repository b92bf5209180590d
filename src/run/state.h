// The state of one run: everything a run changes, in one record, so that a
// new run starts from a single assignment and new state is one more field.
// This is the ground of the program: it depends on nothing above it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ExprNode;
struct Instruction;
struct Symbol;
struct Token;

// One line of the command file or an include file, as read: the permanent
// numbered record that error reports quote.
struct SourceLine {
    SourceLine* next;
    SourceLine* prev;
    int32_t number;
    // The text follows the record in its block (new_source_line): a big
    // command file has a record for every line, so a pointer to it would
    // be a tenth of their memory.
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

constexpr int MAX_LINE_LENGTH = 199;
constexpr int MAX_INCLUDE_DEPTH = 10;
constexpr int MAX_LOOP_DEPTH = 29;
constexpr int DATA_FILE_SLOTS = 29;
constexpr char DEFAULT_SUBST_CHAR = '`';

// A file the run holds open; closed, unchecked, when it is replaced or the
// state is. Where a lost write must be reported, close_checked closes it
// first.
class File {
public:
    File() = default;
    explicit File(std::FILE* file) : file_(file) {}
    File(File&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) reset(std::exchange(other.file_, nullptr));
        return *this;
    }
    File& operator=(std::FILE* file) {
        reset(file);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { reset(); }

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Closes the file held, if any, and holds file instead.
    void reset(std::FILE* file = nullptr) {
        if (file_) std::fclose(file_);
        file_ = file;
    }
    // Gives the file up without closing it.
    std::FILE* release() { return std::exchange(file_, nullptr); }

private:
    std::FILE* file_ = nullptr;
};

// The command line's options.
struct RunOptions {
    int32_t first_frame = -1, last_frame = -1, step = -1;  // /F, /L, /S (-1: not given)
    // /E: frames after it are not written (-1: not given).
    int32_t end_frame = -1;
    // /G: a picture of the motion; the name given, empty for the default.
    bool picture = false;
    std::string picture_name;
    std::string output_name, batch_name;  // /O, /B
    bool trace_lines = false;             // /T
    bool echo_source = false;             // /P
    bool write_output = true;             // not /N
    bool memory_checking = false;         // /M
};

// One file number of OPEN and CREATE.
struct DataFileSlot {
    File handle;
    char* record = nullptr;  // MEM_FILEBUF block or null
    uint8_t flags = 0;       // SlotFlag bits
    std::string name;        // as CREATE expanded it, for the report of a failed write
};

// A command or include file being read, with a read-ahead buffer of its own:
// lines are cut from whole blocks rather than read a character at a time,
// and a file suspended by an include keeps its place in its own buffer.
struct SourceFile {
    static constexpr size_t BUFFER_SIZE = 64 * 1024;
    File file;
    std::unique_ptr<char[]> buffer;  // allocated when the file is opened
    size_t position = 0;             // next unread byte of the buffer
    size_t end = 0;                  // bytes in the buffer

    explicit operator bool() const { return static_cast<bool>(file); }
    // Holds file instead of the file held, with an empty buffer.
    void reset(std::FILE* new_file = nullptr) {
        file.reset(new_file);
        if (new_file && !buffer) buffer.reset(new char[BUFFER_SIZE]);
        position = end = 0;
    }
};

// The reader's place in the command file and its include files.
struct ReaderState {
    SourceFile source_file;
    // Suspended files while include files are read; entry 0 is unused so that
    // the depth indexes the file most recently suspended.
    SourceFile include_stack[MAX_INCLUDE_DEPTH + 1];
    int include_depth = 0;
    // The folder of the include file read at each depth, where the names it
    // includes are looked for; the command file's folder serves depth 0.
    std::string include_folders[MAX_INCLUDE_DEPTH + 1];

    char line_buffer[MAX_LINE_LENGTH + 1] = {};
    int line_length = 0;  // the text may hold NUL bytes: they are characters too
    int line_position = 0;
    bool need_line = true;
    int32_t line_counter = 0;

    // Put-back characters, the last one put back on top.
    static constexpr int CHAR_SLOTS = 2;
    int char_slot_count = 0;
    int char_slot_char[CHAR_SLOTS] = {};
    SourceLine* char_slot_line[CHAR_SLOTS] = {};

    // The compilers' one-token push-back.
    Token* token_slot = nullptr;
    // The host's command text has been handed out (see HostSettings).
    bool command_text_served = false;
};

// The expression parser's look-ahead and depth.
struct ParserState {
    ExprNode* node_slot = nullptr;
    // The token of the node next_node handed out last (null when it had
    // none): that node may yet be the look-ahead, whose token goes back to
    // the lexer where the expression ends. Nodes keep no tokens, so a tree
    // costs only its nodes.
    ExprNode* last_node = nullptr;
    Token* last_token = nullptr;
    // Open constructs (parentheses, unary operators, calls, subscripts and
    // the right-grouping chains of ",", "=" and "^") around the point being
    // parsed. Each costs stack frames, so the depth is capped.
    int nesting_depth = 0;
    // Nodes made since the expression began, which bounds its depth.
    int64_t nodes_made = 0;
    // Some operator or call of the expression has only constant operands:
    // the only trees that folding can change (see note_constant_operands).
    bool constant_operands = false;
};

// A loop being compiled, with its pending break and continue jumps.
struct LoopContext {
    Instruction* break_list = nullptr;
    Instruction* continue_list = nullptr;
};

// The statement compiler's open loops and blocks.
struct StatementState {
    // Entries 1..MAX_LOOP_DEPTH; entry 0 is never used.
    LoopContext loop_stack[MAX_LOOP_DEPTH + 1];
    // Blocks, ifs and loops being compiled, one inside the other: bounds the
    // recursion of nested blocks, if/else and loop bodies. A statement that
    // holds no statements does not count, so blocks nested exactly to the
    // limit compile.
    int nesting = 0;
};

// Samples of one variable over a stretch of consecutive frames.
struct MotionBucket {
    double first, last;  // the values at the stretch's first and last frame
    double low, high;
};

// The samples of one variable for the picture of the motion (/G).
struct MotionTrack {
    Symbol* symbol;
    double first_value;
    bool changes;
    std::vector<MotionBucket> buckets;
};

// The picture of the motion while frames run.
struct MotionState {
    // Whether frames are being sampled (/G, from the start of execution).
    bool sampling = false;
    std::vector<MotionTrack> tracks;
    int64_t first_frame = 1;
    int64_t samples = 0;
    int64_t bucket_width = 1;
    int32_t sampled_frame = 0;  // the frame of the last sample
    bool table_wanted = false;
    File spool;
    bool spool_failed = false;
    std::vector<double> spool_row;
};

// What ending a run needs from the subsystems above this layer; the driver
// sets them when it starts a run.
struct EndOfRunHooks {
    // Closes the files a runtime error left open, reporting what they lost.
    void (*close_files)() = nullptr;
    // Verifies the guarded heap (/M).
    void (*check_heap)() = nullptr;
};

struct RunState {
    // The line running; first, as the run loop writes it all the time.
    SourceLine* current_line = nullptr;

    RunOptions options;

    // The run's files and their names.
    std::string command_file_name;
    std::string listing_file_name;
    File listing_file;
    bool listing_lost = false;  // a write to the listing file failed
    std::string command_base_name;
    std::string output_pattern;
    std::string batch_name;
    File batch_file;
    std::string output_name;  // the current frame's output file
    File output_file;
    DataFileSlot data_files[DATA_FILE_SLOTS + 1];  // indexed 1..29; entry 0 is never used

    // Errors reported: all of them, and those of the compilation.
    int16_t error_count = 0;
    int16_t compile_error_count = 0;

    // The predefined variables.
    Symbol* sym_curframe = nullptr;
    Symbol* sym_firstframe = nullptr;
    Symbol* sym_lastframe = nullptr;
    Symbol* sym_stepinc = nullptr;
    Symbol* sym_srand = nullptr;
    // Every variable, newest first.
    Symbol* symbol_list = nullptr;
    // The same by name: open addressing over a power-of-two table, so that a
    // big command file does not compare every name with every variable.
    std::vector<Symbol*> symbol_index;
    size_t symbol_count = 0;  // names in the index

    // The source read so far and the line being read.
    SourceLine* source_lines_head = nullptr;
    SourceLine* source_lines_tail = nullptr;
    SourceLine* current_source_line = nullptr;
    ReaderState reader;

    // Compilation.
    ParserState parser;
    bool expr_error_flag = false;  // the expression being compiled had an error
    StatementState statements;
    int16_t loop_depth = 0;
    Instruction* code_start = nullptr;
    Instruction* emit_position = nullptr;
    int block_cell_count = 0;
    bool frame_statements_seen = false;

    // Execution.
    bool in_epilog = false;
    int32_t frame_counter = 0;
    int32_t frames_generated = 0;
    char subst_char = DEFAULT_SUBST_CHAR;
    uint32_t random_state = 1;
    // Loop passes left before a host's budget ends the run (HostSettings).
    int64_t loop_passes_left = 0;
    // Characters of field width and precision left before a host's budget
    // ends the run (HostSettings).
    int64_t field_characters_left = 0;
    MotionState motion;

    EndOfRunHooks at_end;
};

// The run in progress: all the mutable state a run shares, apart from the
// host's settings below, the guarded heap's own block lists and the
// executor's translated program, which have resets of their own.
extern RunState run;

// Settings of a host that runs many command files in one process and must
// neither touch the disk nor wait for an endless loop (the fuzz target). They
// are not run state: runs leave them as they are.
struct HostSettings {
    // When set, the command file (the first file a run opens) reads
    // source_text instead, and every later file opened for reading (include
    // and data files, whatever their names) reads other_text.
    const char* source_text = nullptr;
    size_t source_size = 0;
    const char* other_text = nullptr;
    size_t other_size = 0;
    // Every file opened for writing goes to the null device.
    bool discard_written_files = false;
    // Loop passes a run may make before it ends as if it had stopped; 0: no limit.
    int64_t loop_budget = 0;
    // Characters of width and precision that the formatted fields of a run
    // may ask for in all before the run ends as if it had stopped; 0: no
    // limit. A user's field of a thousand million characters is written in
    // full, and a fuzzed input asks for such fields in loops.
    int64_t field_budget = 0;
};
extern HostSettings host;
