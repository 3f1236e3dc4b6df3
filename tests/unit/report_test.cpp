// Reports, the key prompt, the one end and the start-up around them: break
// keys and redirection flags.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using fake::Call;
using fake::Fault;
namespace step = facts::step;

TEST(Report, RedirectedItIsFiftyEightBytesAndNoPrompt) {
    fake::Machine& m = support::redirected();
    m.file_exists = false;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("File not found", step::probe_save_file));
    EXPECT_EQ(m.console.size(), 58u);
    EXPECT_EQ(m.count(Call::flush_and_read_key), 0);
    EXPECT_EQ(m.stdout_file, "");  // the report goes through service 06h only
}

TEST(Report, OnTheConsoleThePromptWaitsForOneKey) {
    fake::Machine& m = fake::reset();
    m.file_exists = false;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console,
              support::report("File not found", step::probe_save_file) + support::prompt + "\r\n");
    EXPECT_EQ(support::kinds(m.calls_of({Call::flush_and_read_key, Call::flush_keys})),
              (std::vector<Call>{Call::flush_and_read_key, Call::flush_keys}));
    std::vector<fake::Record> idles = m.calls_of({Call::idle});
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
    constexpr uint16_t console_bits = dos::device_console_input | dos::device_console_output;
    constexpr uint16_t ctty_nul = 0x80C7;     // NUL as MS-DOS 4.00 and EDR-DOS answer under CTTY
    constexpr uint16_t ctty_serial = 0x80C3;  // a serial port under CTTY
    struct Case {
        uint16_t stdin_info, stdout_info;
        bool prompt;
    } cases[] = {
        {dos::console_device, dos::console_device, true},
        {dos::nul_device, dos::console_device, false},      // standard input from NUL
        {dos::disk_file_on_c, dos::console_device, false},  // from a file
        {dos::console_device, dos::disk_file_on_c, false},  // standard output to a file
        {dos::console_device, dos::nul_device, false},      // to NUL
        {dos::other_device, dos::console_device, false},    // another device
        {console_bits, console_bits, false},  // a file with bits 0 and 1 set is no console
        // CTTY moves the console: to NUL, which some kernels mark with the
        // console bits, it is redirected; to a serial terminal it is not.
        {ctty_nul, ctty_nul, false},
        {ctty_nul, dos::console_device, false},  // CTTY NUL, then > CON
        {ctty_serial, ctty_serial, true},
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
    m.faults = {Fault::refuse(Call::get_device_info, 1, dos::error::invalid_handle)};
    m.file_exists = false;
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.count(Call::flush_and_read_key), 0);
}

TEST(Report, EachWriteReportsWithItsOwnStepNumber) {
    for (uint8_t row = 0; row < facts::row_count; ++row) {
        fake::Machine& m = support::redirected();
        m.tail = "2";
        m.faults = {Fault::refuse(Call::write_file, row + 1, dos::error::invalid_handle)};
        EXPECT_EQ(fake::run(), 255);
        EXPECT_EQ(m.console, support::report("Path/File access error", step::patch_row(row)));
    }
}

// The texts live in one string keyed by a code byte each: a wrong byte there
// gives another failure's text, or none.
TEST(Report, EveryFailureCodeGivesExactlyItsText) {
    for (const support::FailureText& failure : support::failure_texts) {
        fake::Machine& m = support::redirected();
        int status = fake::run([&failure] {
            report::start_up();
            report::enter_step(step::close_save_file);
            report::fatal_failure(failure.code);
        });
        EXPECT_EQ(status, 255) << failure.text;
        EXPECT_EQ(m.console, support::report(failure.text, step::close_save_file))
            << int(failure.code);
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
        {"patch", "1", true, 0},
        {"range", "9", true, 0},
        {"failure", "1", false, 255},
    };
    for (const Road& road : roads) {
        for (uint8_t setting : {0, 1}) {
            fake::Machine& m = fake::reset();
            m.break_check = setting;
            m.tail = road.tail;
            m.file_exists = road.file_exists;
            EXPECT_EQ(fake::run(), road.status) << road.name;
            EXPECT_EQ(m.break_check, setting) << road.name;
            std::vector<fake::Record> sets = m.calls_of({Call::set_break_check});
            ASSERT_EQ(sets.size(), 2u) << road.name;
            EXPECT_EQ(sets[0].argument, 0u);  // off for the run
            EXPECT_EQ(m.calls[m.calls.size() - 2].call, Call::set_break_check) << road.name;
            EXPECT_EQ(m.calls.back().call, Call::end_program);
            EXPECT_EQ(m.calls.back().argument, static_cast<uint32_t>(road.status));
        }
    }
}

// The version is the layer's to keep: start-up does not ask for it.
TEST(StartUp, BreakRedirectionThenCriticalError) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    const std::vector<Call> expected = {Call::install_break_handler,
                                        Call::get_device_info,
                                        Call::get_device_info,
                                        Call::get_break_check,
                                        Call::set_break_check,
                                        Call::install_critical_error_handler,
                                        Call::get_command_tail};
    ASSERT_GE(m.calls.size(), expected.size());
    std::vector<Call> first;
    for (size_t i = 0; i < expected.size(); ++i) first.push_back(m.calls[i].call);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(m.calls[1].argument, dos::standard_output);  // handle 1, then handle 0
    EXPECT_EQ(m.calls[2].argument, dos::standard_input);
}

}  // namespace
