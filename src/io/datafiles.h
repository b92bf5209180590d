// Data files: the table of file numbers handed out by OPEN and CREATE.
#pragma once
#include <cstdint>

#include "run/state.h"

struct ExprNode;

constexpr int RECORD_BUFFER_SIZE = 201;

enum SlotFlag : uint8_t {
    SLOT_WRITE = 1 << 0,
    SLOT_RECORD_READY = 1 << 1,
};

double open_data_file(ExprNode* call);
double create_data_file(ExprNode* call);
double close_data_file(int16_t file_number);
int more_data(int16_t file_number);
double read_data_record(ExprNode* call);
// Scans one number of a record at *cursor and moves the cursor past it.
double scan_number(const char** cursor);

// Reports a created file whose written text was lost.
using LostFileReport = void (*)(const std::string& file_name);
// Closes every open slot; each created file that lost text is passed to
// report, which may end the run (the slots not yet closed stay open then).
void close_data_files(LostFileReport report);
