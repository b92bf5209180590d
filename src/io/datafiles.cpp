/*
 * Runs the program's data-file functions over the slots of run.data_files, numbered 1 to
 * DATA_FILE_SLOTS. Opening and creating take the lowest free slot and expand the name with
 * substitute_text. Reading takes one record into the slot's buffer and assigns its numbers to
 * variables. MOREDATA reads a record ahead and sets SLOT_RECORD_READY, so the next read uses that
 * record instead of fetching another. The SLOT_WRITE flag keeps created files from being read and
 * makes closing check for lost output.
 */
#include "io/datafiles.h"

#include <cmath>
#include <string>

#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/substitute.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

// Longest record; a longer line is read as several records.
constexpr int RECORD_LENGTH = RECORD_BUFFER_SIZE - 2;

// Slot 0 is never handed out.
bool valid_file_number(int16_t file_number) { return file_number >= 1 && file_number <= DATA_FILE_SLOTS; }

int16_t free_slot() {
    for (int16_t i = 1; i <= DATA_FILE_SLOTS; i++)
        if (!run.data_files[i].handle) return i;
    runtime_error("Attempt to open too many files.");
}

// The expanded file name of OPEN and CREATE, whose only argument is a string.
std::string file_name_argument(ExprNode* call) {
    // Only the first argument is used, and it must be a string literal node.
    ExprNode* arg = call->args;
    if (!arg) runtime_error("Too few arguments to function");
    if (arg->kind != ND_STRING || !arg->text) runtime_error("Invalid argument to function");
    return substitute_text(arg->text);
}

// Reads one record: up to the line end, or RECORD_LENGTH characters of a longer
// line. A line end right after a full record still belongs to it.
bool read_record(std::FILE* file, char* record) {
    // At end of file this returns false, but an empty line is still a record. With a full record,
    // a following "\n" or "\r\n" is consumed; any other character is pushed back and starts the
    // next record.
    int length = 0;
    int c = std::getc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        record[length++] = static_cast<char>(c);
        if (length == RECORD_LENGTH) {
            c = std::getc(file);
            if (c == '\r') {
                int after = std::getc(file);
                if (after != '\n' && after != EOF) std::ungetc(after, file);
            } else if (c != '\n' && c != EOF) {
                std::ungetc(c, file);
            }
            break;
        }
        c = std::getc(file);
    }
    record[length] = '\0';
    // Cuts the record at its first carriage return, which drops the "\r" of a CRLF line end.
    for (char* p = record; *p; p++)
        if (*p == '\r') {
            *p = '\0';
            break;
        }
    return true;
}

// Closes the slot's file; false when text written to a created file was lost.
bool close_slot(DataFileSlot& slot) {
    // Only written files can lose text, so only they go through close_checked.
    if (slot.flags & SLOT_WRITE) return close_checked(slot.handle);
    slot.handle.reset();
    return true;
}

void skip_blanks(const char*& p) {
    while (*p == ' ' || *p == '\t') p++;
}

}  // namespace

double open_data_file(ExprNode* call) {
    std::string name = file_name_argument(call);
    int16_t n = free_slot();
    DataFileSlot& slot = run.data_files[n];
    // The slot may have held a created file before.
    slot.flags = static_cast<uint8_t>(slot.flags & ~SLOT_WRITE);
    // A folder opens on this system but reads nothing: it counts as unopenable.
    std::FILE* file = open_source_file(name.c_str());
    // Failure returns 0 rather than an error, so the program can test it; the slot stays free
    // because no handle was set.
    if (!file) return 0.0;
    slot.handle = file;
    if (!slot.record) slot.record = static_cast<char*>(heap_alloc(MEM_FILEBUF, RECORD_BUFFER_SIZE));
    // A record left over from an earlier file in this slot must not be returned.
    slot.flags = static_cast<uint8_t>(slot.flags & ~SLOT_RECORD_READY);
    return n;
}

double create_data_file(ExprNode* call) {
    std::string name = file_name_argument(call);
    int16_t n = free_slot();
    DataFileSlot& slot = run.data_files[n];
    // A created file gets no record buffer, since reading it is refused.
    slot.flags = static_cast<uint8_t>((slot.flags | SLOT_WRITE) & ~SLOT_RECORD_READY);
    std::FILE* file = open_written_file(name.c_str());
    // Unlike opening, a failed create is an error.
    if (!file) runtime_error("Unable to create file " + name);
    slot.handle = file;
    slot.name = name;
    return n;
}

// A valid but unopened number is accepted and returns 1.
double close_data_file(int16_t file_number) {
    if (!valid_file_number(file_number)) runtime_error("Invalid file number");
    DataFileSlot& slot = run.data_files[file_number];
    if (slot.handle) {
        // Only a loss of written text is reported.
        if (!close_slot(slot)) write_error(slot.name);
        if (slot.record) {
            heap_free(slot.record);
            slot.record = nullptr;
        }
    }
    return 1.0;
}

int more_data(int16_t file_number) {
    if (!valid_file_number(file_number)) runtime_error("Invalid file number");
    DataFileSlot& slot = run.data_files[file_number];
    if (!slot.handle) runtime_error("MOREDATA function used with unopen file");
    // Repeated calls do not use up records: a waiting record answers 1 again.
    if (slot.flags & SLOT_RECORD_READY) return 1;
    if (slot.flags & SLOT_WRITE) return 0;
    // At end of file the flag is cleared and 0 is returned.
    if (!read_record(slot.handle.get(), slot.record)) {
        slot.flags = static_cast<uint8_t>(slot.flags & ~SLOT_RECORD_READY);
        return 0;
    }
    slot.flags = static_cast<uint8_t>(slot.flags | SLOT_RECORD_READY);
    return 1;
}

double read_data_record(ExprNode* call) {
    ExprNode* first = call->args;
    if (!first) runtime_error("Too few arguments for function");
    double number = operand_value(first);
    check_float_faults();
    int16_t file_number = to_file_number(number);
    if (!valid_file_number(file_number)) runtime_error("Invalid file number");
    DataFileSlot& slot = run.data_files[file_number];
    if (!slot.handle) runtime_error("Attempt to read from an unopened file");
    if (slot.flags & SLOT_WRITE) runtime_error("Attempt to read from a file opened with CREATE");

    // Every target is checked before anything is read.
    for (ExprNode* arg = first->next_arg; arg; arg = arg->next_arg)
        if (arg->kind != ND_VARIABLE || !arg->symbol) runtime_error("Invalid argument to function");
    if (!first->next_arg) runtime_error("Too few arguments for function");

    // Uses the record MOREDATA already fetched, or reads one; returns 0 at end of file.
    if (!more_data(file_number)) return 0.0;

    const char* cursor = slot.record;
    // Values are separated by blanks, tabs or commas: "1.5, 2  3" gives three variables 1.5, 2 and
    // 3. Values beyond the last target are dropped with the record.
    for (ExprNode* arg = first->next_arg; arg; arg = arg->next_arg) {
        skip_blanks(cursor);
        if (*cursor == '\0') {
            // The record is shown before the error so its line can be found.
            console_and_listing(std::string(slot.record) + "\n");
            runtime_error("Data record has too few values");
        }
        arg->symbol->value = scan_number(&cursor);
        while (*cursor == ' ' || *cursor == '\t' || *cursor == ',') cursor++;
    }
    // The next read fetches a new record.
    slot.flags = static_cast<uint8_t>(slot.flags & ~SLOT_RECORD_READY);
    return 1.0;
}

// A number of a record: an optional sign, then a number read as a literal of
// the program reads it (fields separated by ":", an exponent E, e, D or d).
double scan_number(const char** cursor) {
    const char* p = *cursor;
    skip_blanks(p);
    // The sign is handled here; NumberParts gets only the digits, points, colons and exponent
    // digits.
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    } else if (*p == '+') {
        p++;
    }

    NumberParts number;
    for (;; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            number.add_digit(c - '0');
        } else if (c == '.') {
            // A second '.' in the same number is an error.
            if (!number.add_point()) runtime_error("Two decimal points in number");
        } else if (c == ':') {
            number.add_colon();
        } else {
            break;
        }
    }

    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
        p++;
        bool negative_exponent = false;
        if (*p == '+') {
            p++;
        } else if (*p == '-') {
            negative_exponent = true;
            p++;
        }
        while (*p >= '0' && *p <= '9') {
            number.add_exponent_digit(*p - '0');
            p++;
        }
        // The exponent's sign is applied after all its digits are gathered, so "2e-3" gives
        // exponent -3.
        if (negative_exponent) number.exponent = -number.exponent;
    }

    double value = number.value();
    *cursor = p;
    // The cursor is left on the first character that is not part of the number.
    return negative ? -value : value;
}

void close_data_files(LostFileReport report) {
    for (int i = 1; i <= DATA_FILE_SLOTS; i++) {
        DataFileSlot& slot = run.data_files[i];
        // Only open slots are closed. A lost written file is reported only when a report function
        // is given.
        if (slot.handle && !close_slot(slot) && report) report(slot.name);
    }
}
