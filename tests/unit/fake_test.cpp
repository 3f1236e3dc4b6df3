// The fake's own promises that the other tests lean on: a fault scripted
// where it can have no effect stops the test instead of passing unseen.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support.h"

namespace {

using fake::Call;
using fake::Fault;

// Listed here rather than taken from the fake, so that a call wrongly marked
// as one that can fail shows up.
const Call calls_that_cannot_fail[] = {
    Call::get_version,
    Call::install_break_handler,
    Call::get_break_check,
    Call::set_break_check,
    Call::install_critical_error_handler,
    Call::end_program,
    Call::get_command_tail,
    Call::code_segment,
    Call::get_extended_error,
    Call::disk_reset,
    Call::console_output,
    Call::flush_and_read_key,
    Call::flush_keys,
    Call::idle,
    Call::get_cursor,
    Call::screen_output,
};

void expect_refused_loudly(const Fault& fault) {
    fake::Machine& m = fake::reset();  // on the console: the prompt's calls run too
    m.file_exists = false;
    m.faults = {fault};
    try {
        fake::run();
        ADD_FAILURE() << fault.describe() << " went unnoticed";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find(fake::name(fault.call)), std::string::npos)
            << e.what();
    }
}

TEST(Fake, AFaultOnACallThatCannotFailThrows) {
    for (Call call : calls_that_cannot_fail) {
        EXPECT_FALSE(fake::can_fail(call)) << fake::name(call);
        expect_refused_loudly(Fault::refuse(call, 1, dos::error::access_denied));
        expect_refused_loudly(Fault::critical(call, 0, {dos::critical::not_ready, true, 0, 0}));
    }
}

TEST(Fake, AFaultAddedDuringTheRunThrowsToo) {
    fake::Machine& m = fake::reset();
    m.tail = "0";
    m.before_call = [&m](Call call) {
        if (call == Call::open_file) {
            m.faults = {Fault::refuse(Call::console_output, 0, dos::error::invalid_handle)};
        }
    };
    m.file_exists = false;
    EXPECT_THROW(fake::run(), std::logic_error);
}

TEST(Fake, EveryCallThatCanFailAnswersWithItsFault) {
    const Call calls[] = {Call::get_disk_free_space, Call::open_file,       Call::create_file,
                          Call::get_device_info,     Call::set_device_info, Call::move_pointer,
                          Call::write_file,          Call::close_file};
    for (Call call : calls) {
        EXPECT_TRUE(fake::can_fail(call)) << fake::name(call);
        fake::Machine& m = support::redirected();
        m.tail = "0";
        m.file_device_info = dos::other_device;  // so that the raw-mode switch is asked for
        m.before_call = [&m](Call made) {        // and the file vanishes before the update open
            if (made == Call::open_file && m.count(Call::open_file) == 1) m.file_exists = false;
        };
        m.faults = {Fault::refuse(call, 1, dos::error::general_failure)};
        fake::run();
        std::vector<fake::Record> made = m.calls_of({call});
        ASSERT_FALSE(made.empty()) << fake::name(call);
        EXPECT_EQ(made[0].result, dos::error::general_failure) << fake::name(call);
    }
}

TEST(Fake, APersistentFaultTakesEveryCallFromItsOwnOn) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::refuse(Call::close_file, 2, dos::error::invalid_handle).from_then_on()};
    EXPECT_EQ(fake::run(), 255);
    std::vector<uint16_t> results;
    for (const fake::Record& r : m.calls_of({Call::close_file})) results.push_back(r.result);
    ASSERT_GE(results.size(), 3u);  // the probe's, the final one, the close once more
    EXPECT_EQ(results[0], dos::ok);
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], dos::error::invalid_handle);
}

TEST(Fake, AShortWriteReachesStandardOutputToo) {
    fake::Machine& m = support::redirected();
    m.tail = "7";
    m.faults = {Fault::short_write(0, 0)};
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(m.count(Call::write_file), 39);
    EXPECT_EQ(m.stdout_file, "");
}

}  // namespace
