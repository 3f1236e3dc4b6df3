// Reports, the key prompt, the one end and the start-up around them: version
// test, break keys and redirection flags.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using fake::Call;

std::vector<Call> calls_of(const fake::Machine& m, std::initializer_list<Call> kinds) {
    std::vector<Call> found;
    for (const fake::Record& r : m.calls) {
        for (Call k : kinds) {
            if (r.call == k) found.push_back(r.call);
        }
    }
    return found;
}

TEST(Report, RedirectedItIsFiftyEightBytesAndNoPrompt) {
    fake::Machine& m = support::redirected();
    m.file_exists = false;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, "\r\nFile not found in module QUELVAN  at address 1234:0040\r\n");
    EXPECT_EQ(m.console.size(), 58u);
    EXPECT_EQ(m.count(Call::flush_and_read_key), 0);
    EXPECT_EQ(m.stdout_file, "");  // the report goes through service 06h only
}

TEST(Report, OnTheConsoleThePromptWaitsForOneKey) {
    fake::Machine& m = fake::reset();
    m.file_exists = false;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("File not found", 0x0040) + support::prompt + "\r\n");
    EXPECT_EQ(calls_of(m, {Call::flush_and_read_key, Call::flush_keys}),
              (std::vector<Call>{Call::flush_and_read_key, Call::flush_keys}));
    std::vector<fake::Record> idles = m.of(Call::idle);
    ASSERT_EQ(idles.size(), 200u);
    for (const fake::Record& r : idles) EXPECT_EQ(r.argument, 1000u);
    // The idle wait comes after the prompt text and before the key.
    size_t last_text = 0, first_idle = 0, key = 0;
    for (size_t i = 0; i < m.calls.size(); ++i) {
        if (m.calls[i].call == Call::idle && !first_idle) first_idle = i;
        if (m.calls[i].call == Call::flush_and_read_key) key = i;
        if (m.calls[i].call == Call::console_output && !first_idle) last_text = i;
    }
    EXPECT_LT(last_text, first_idle);
    EXPECT_LT(first_idle, key);
}

TEST(Report, EitherEndRedirectedMeansNoPrompt) {
    struct Case {
        uint16_t stdin_info, stdout_info;
        bool prompt;
    } cases[] = {
        {0x80D3, 0x80D3, true},
        {0x8084, 0x80D3, false},  // standard input from NUL
        {0x0002, 0x80D3, false},  // from a file
        {0x80D3, 0x0002, false},  // standard output to a file
        {0x80D3, 0x8084, false},  // to NUL
        {0x80C0, 0x80D3, false},  // another device
        {0x0003, 0x0003, false},  // a file with bits 0 and 1 set is no console
    };
    for (const Case& c : cases) {
        fake::Machine& m = fake::reset();
        m.stdin_info = c.stdin_info;
        m.stdout_info = c.stdout_info;
        m.file_exists = false;
        m.tail = "0";
        EXPECT_EQ(fake::run(), 255);
        EXPECT_EQ(m.count(Call::flush_and_read_key), c.prompt ? 1 : 0)
            << std::hex << c.stdin_info << " " << c.stdout_info;
    }
}

TEST(Report, AFailedDeviceQueryCountsAsRedirected) {
    fake::Machine& m = fake::reset();
    m.faults = {{Call::get_device_info, 1, 6}};
    m.file_exists = false;
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.count(Call::flush_and_read_key), 0);
}

TEST(Report, StepNumbersGrowInTheOrderTheStepsRun) {
    std::vector<uint16_t> steps = {0x0030, 0x0040, 0x0050};
    for (int row = 0; row < 19; ++row) steps.push_back(support::row_step(row));
    steps.push_back(0x0100);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i - 1], steps[i]);
    // Each write reports with its own number.
    for (int row = 0; row < 19; ++row) {
        fake::Machine& m = support::redirected();
        m.tail = "2";
        m.faults = {{Call::write_file, row + 1, 6}};
        EXPECT_EQ(fake::run(), 255);
        EXPECT_EQ(m.console, support::report("Path/File access error", support::row_step(row)));
    }
}

struct Road {
    const char* name;
    std::string tail;
    bool file_exists;
    int status;
};

TEST(End, EveryRoadGivesTheBreakSettingBackAfterThePrompt) {
    const Road roads[] = {
        {"patch", "1", true, 0}, {"range", "9", true, 0}, {"failure", "1", false, 255},
    };
    for (const Road& road : roads) {
        for (uint8_t setting : {0, 1}) {
            fake::Machine& m = fake::reset();
            m.break_check = setting;
            m.tail = road.tail;
            m.file_exists = road.file_exists;
            EXPECT_EQ(fake::run(), road.status) << road.name;
            EXPECT_EQ(m.break_check, setting) << road.name;
            std::vector<fake::Record> sets = m.of(Call::set_break_check);
            ASSERT_EQ(sets.size(), 2u) << road.name;
            EXPECT_EQ(sets[0].argument, 0u);  // off for the run
            EXPECT_EQ(m.calls[m.calls.size() - 2].call, Call::set_break_check) << road.name;
            EXPECT_EQ(m.calls.back().call, Call::end_program);
            EXPECT_EQ(m.calls.back().argument, static_cast<uint32_t>(road.status));
        }
    }
}

TEST(StartUp, VersionTestComesFirstThenBreakRedirectionAndCriticalError) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    const std::vector<Call> expected = {
        Call::get_version, Call::install_break_handler, Call::get_device_info, Call::get_device_info,
        Call::get_break_check, Call::set_break_check, Call::install_critical_error_handler,
        Call::get_command_tail};
    ASSERT_GE(m.calls.size(), expected.size());
    std::vector<Call> first;
    for (size_t i = 0; i < expected.size(); ++i) first.push_back(m.calls[i].call);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(m.calls[2].argument, dos::standard_output);  // handle 1, then handle 0
    EXPECT_EQ(m.calls[3].argument, dos::standard_input);
}

TEST(StartUp, OldDosVersionsAreRefused) {
    struct Case {
        uint16_t version;  // AL major, AH minor
        const char* output;
        bool runs;
    } cases[] = {
        {0x0001, "", false},
        {0x1401, "", false},
        {0x0002, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required", false},
        {0x0902, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required", false},
        {0x0A02, "", true},
        {0x0003, "", true},
    };
    for (const Case& c : cases) {
        fake::Machine& m = fake::reset();
        m.version = c.version;
        m.tail = "0";
        fake::run();
        EXPECT_EQ(m.console, c.output) << std::hex << c.version;
        if (c.runs) {
            EXPECT_EQ(m.status, 0);
            EXPECT_EQ(m.count(Call::write_file), 19);
        } else {
            // Nothing else runs, nothing is closed or restored.
            EXPECT_EQ(m.count(Call::install_break_handler), 0);
            EXPECT_EQ(m.count(Call::set_break_check), 0);
            EXPECT_EQ(m.count(Call::open_file), 0);
            bool dos1 = (c.version & 0xFF) < 2;
            EXPECT_EQ(m.calls.back().call, dos1 ? Call::end_program_dos1 : Call::end_program);
            if (!dos1) {
                EXPECT_EQ(m.status, 255);
            }
        }
    }
}

}  // namespace
