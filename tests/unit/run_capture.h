// Running a piece of the program with the console captured, and a fixture
// that gives every test a clean run state with the predefined variables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "driver/driver.h"
#include "expr/symbols.h"
#include "run/report.h"
#include "run/state.h"

struct Outcome {
    std::string console;
    int status;    // -1 when the run did not end
    double value;  // what f returned, when it returns a number
};

// Runs f with the console captured; the end of a run (RunEnd) is caught.
template <class F>
Outcome capture_run(F f) {
    testing::internal::CaptureStdout();
    Outcome o{"", -1, 0.0};
    try {
        if constexpr (std::is_void_v<decltype(f())>) f();
        else o.value = f();
    } catch (const RunEnd& end) {
        o.status = end.status;
    }
    o.console = testing::internal::GetCapturedStdout();
    return o;
}

inline bool has_error(const Outcome& o, const std::string& message) {
    return o.console.find("--> Error: " + message + "\n") != std::string::npos;
}

class RunStateTest : public testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        predefine_variables();
    }
    void TearDown() override { reset_run_state(); }

    template <class F>
    Outcome capture(F f) {
        return capture_run(f);
    }
};
