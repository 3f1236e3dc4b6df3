// The save-file patch on the fake: the shape of the requests, the bytes, and
// every row of the failure tables, DOS before 3.0 included.
#include <gtest/gtest.h>

#include <functional>

#include "support.h"

namespace {

using fake::Call;
using fake::Fault;
using support::patched;
using support::row_step;

constexpr uint16_t dos_2_10 = 0x0A02;  // AL major, AH minor

Fault refuse(Call call, int nth, uint16_t code, uint16_t extended = 0) {
    Fault f{call, nth, code};
    f.extended = extended;
    return f;
}

Fault short_write(int nth, int count) {
    Fault f{Call::write_file, nth};
    f.short_count = count;
    return f;
}

Fault critical(Call call, int nth, uint8_t code, bool disk_marked, uint16_t attributes = 0,
               uint16_t extended = 0) {
    Fault f{Call::write_file, nth};
    f.call = call;
    f.critical = true;
    f.error = {code, disk_marked, attributes, extended};
    return f;
}

TEST(Patch, EachPlayerChangesOnlyItsNineteenFields) {
    for (int player = 0; player < 4; ++player) {
        std::vector<uint8_t> before = support::noise(1144, static_cast<unsigned>(player));
        fake::Machine& m = support::redirected(before);
        m.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        ASSERT_EQ(m.file.size(), before.size());
        size_t changed_bytes_allowed = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            bool in_field = false;
            for (const support::Row& r : support::rows()) {
                size_t at = 286 * static_cast<size_t>(player) + r.offset;
                in_field = in_field || (i >= at && i < at + 4);
            }
            if (!in_field) {
                EXPECT_EQ(m.file[i], before[i]) << "player " << player << " byte " << i;
            }
            changed_bytes_allowed += in_field;
        }
        EXPECT_EQ(changed_bytes_allowed, 76u);
        EXPECT_EQ(m.file, patched(before, player));
    }
}

TEST(Patch, PlayerZeroOnZerosGivesTheDocumentedBytes) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    const std::vector<uint8_t> c8 = {0xC8, 0, 0, 0, 0xC8, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(m.file.begin() + 92, m.file.begin() + 100), c8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m.file[180 + 4 * i], 0x01);
        EXPECT_EQ(std::vector<uint8_t>(m.file.begin() + 212 + 4 * i, m.file.begin() + 216 + 4 * i),
                  (std::vector<uint8_t>{0x40, 0x42, 0x0F, 0x00}));
    }
    EXPECT_EQ(m.file[252], 3);
    EXPECT_EQ(m.file[251], 0);
    EXPECT_EQ(m.file[256], 0);
}

TEST(Patch, ThreeMovesAndNineteenFourByteWrites) {
    fake::Machine& m = support::redirected();
    m.tail = "3";
    ASSERT_EQ(fake::run(), 0);
    std::vector<fake::Record> moves = m.of(Call::move_pointer);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].argument, 950u);
    EXPECT_EQ(moves[1].argument, 1038u);
    EXPECT_EQ(moves[2].argument, 1110u);
    EXPECT_EQ(m.count(Call::write_file), 19);
    EXPECT_EQ(m.file.size(), 1144u);
}

TEST(Patch, ProbeThenUpdateOpenInOrder) {
    fake::Machine& m = support::redirected();
    m.tail = "1";
    ASSERT_EQ(fake::run(), 0);
    std::vector<std::pair<Call, uint32_t>> file_calls;
    for (const fake::Record& r : m.calls) {
        if (r.call == Call::get_disk_free_space || r.call == Call::open_file ||
            r.call == Call::close_file || r.call == Call::create_file) {
            file_calls.push_back({r.call, r.argument});
        }
    }
    const std::vector<std::pair<Call, uint32_t>> expected = {
        {Call::get_disk_free_space, 3}, {Call::open_file, 0}, {Call::close_file, fake::first_handle},
        {Call::get_disk_free_space, 3}, {Call::open_file, 2}, {Call::close_file, fake::first_handle},
    };
    EXPECT_EQ(file_calls, expected);
    EXPECT_FALSE(m.raw_mode_set);
}

TEST(Patch, AnEmptyFileIsExtendedToTheRecord) {
    for (int player : {0, 3}) {
        fake::Machine& m = support::redirected({});
        m.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        EXPECT_EQ(m.file.size(), 286u * static_cast<unsigned>(player) + 256u);
        EXPECT_EQ(m.file, patched({}, player));
    }
}

TEST(Patch, ACharacterDeviceIsSwitchedToRawMode) {
    fake::Machine& m = support::redirected();
    m.file_device_info = 0x80C0;
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    EXPECT_TRUE(m.raw_mode_set);
    for (const fake::Record& r : m.of(Call::set_device_info)) EXPECT_EQ(r.argument, 0x00E0u);
}

TEST(Patch, AFileThatVanishesAfterTheProbeIsCreatedAndPatched) {
    fake::Machine& m = support::redirected(support::noise(1144));
    m.tail = "2";
    m.before_call = [&m](Call call) {
        if (call == Call::open_file && m.count(Call::open_file) == 1) {  // the update open
            m.file_exists = false;
        }
    };
    ASSERT_EQ(fake::run(), 0);
    EXPECT_EQ(m.file, patched({}, 2));
    std::vector<Call> order;
    for (const fake::Record& r : m.calls) {
        if (r.call == Call::open_file || r.call == Call::create_file || r.call == Call::close_file) {
            order.push_back(r.call);
        }
    }
    const std::vector<Call> expected = {Call::open_file, Call::close_file, Call::open_file,
                                        Call::create_file, Call::close_file, Call::open_file,
                                        Call::close_file};
    EXPECT_EQ(order, expected);
    ASSERT_EQ(m.count(Call::create_file), 1);
    EXPECT_EQ(m.of(Call::create_file)[0].argument, 0u);  // attribute: a normal file
}

TEST(Patch, AReadOnlyFileIsOpenedForReadingAndTheFirstWriteFails) {
    std::vector<uint8_t> before = support::noise(1144);
    fake::Machine& m = support::redirected(before);
    m.read_only_file = true;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Path/File access error", row_step(0)));
    EXPECT_EQ(m.file, before);
    std::vector<uint32_t> access;
    for (const fake::Record& r : m.of(Call::open_file)) access.push_back(r.argument);
    EXPECT_EQ(access, (std::vector<uint32_t>{0, 2, 1, 0}));
    EXPECT_TRUE(m.open_handles.empty());
}

struct FailureCase {
    const char* name;
    std::vector<Fault> faults;
    const char* failure;
    uint16_t step;
    size_t rows_written = 0;
    uint16_t version = 0x0005;
    std::function<void(fake::Machine&)> setup = nullptr;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, StopsWithItsReport) {
    const FailureCase& c = GetParam();
    std::vector<uint8_t> before = support::noise(1144, 3);
    fake::Machine& m = support::redirected(before);
    m.tail = "1";
    m.version = c.version;
    m.faults = c.faults;
    if (c.setup) c.setup(m);
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report(c.failure, c.step));
    EXPECT_EQ(m.file, patched(before, 1, c.rows_written));
    EXPECT_TRUE(m.open_handles.empty()) << "a handle was left open";
    if ((c.version & 0xFF) < 3) {
        EXPECT_EQ(m.count(Call::get_extended_error), 0) << "no extended error before DOS 3.0";
    }
}

const FailureCase failure_cases[] = {
    {"drive_invalid_at_probe", {}, "Device unavailable", 0x0040, 0, 0x0005,
     [](fake::Machine& m) { m.drive_c = false; }},
    {"drive_invalid_at_update", {refuse(Call::get_disk_free_space, 2, 0xFFFF)}, "Device unavailable", 0x0050},
    {"folder_missing", {}, "Path not found", 0x0040, 0, 0x0005, [](fake::Machine& m) { m.folder = false; }},
    {"file_missing", {}, "File not found", 0x0040, 0, 0x0005,
     [](fake::Machine& m) { m.file_exists = false; }},
    {"probe_no_handle", {refuse(Call::open_file, 1, 4)}, "Too many files", 0x0040},
    {"probe_sharing", {refuse(Call::open_file, 1, 5, 0x20)}, "Permission denied", 0x0040},
    {"probe_lock", {refuse(Call::open_file, 1, 5, 0x21)}, "Permission denied", 0x0040},
    {"probe_denied", {refuse(Call::open_file, 1, 5)}, "Path/File access error", 0x0040},
    {"probe_sharing_dos2", {refuse(Call::open_file, 1, 5, 0x20)}, "Path/File access error", 0x0040, 0, dos_2_10},
    {"probe_other_code", {refuse(Call::open_file, 1, 0x0C)}, "File not found", 0x0040},
    {"probe_no_memory", {refuse(Call::open_file, 1, 8)}, "Out of memory", 0x0040},
    {"update_path", {refuse(Call::open_file, 2, 3)}, "Path not found", 0x0050},
    {"update_no_handle", {refuse(Call::open_file, 2, 4)}, "Too many files", 0x0050},
    {"update_other_code", {refuse(Call::open_file, 2, 0x0C)}, "Path/File access error", 0x0050},
    {"update_no_memory", {refuse(Call::open_file, 2, 8)}, "Out of memory", 0x0050},
    {"update_read_only_attempt_sharing",
     {refuse(Call::open_file, 2, 5), refuse(Call::open_file, 3, 5), refuse(Call::open_file, 4, 5, 0x20)},
     "Permission denied", 0x0050},
    {"update_read_only_attempt_denied",
     {refuse(Call::open_file, 2, 5), refuse(Call::open_file, 3, 5), refuse(Call::open_file, 4, 5)},
     "Path/File access error", 0x0050},
    {"update_write_only_then_path", {refuse(Call::open_file, 2, 5), refuse(Call::open_file, 3, 3)},
     "Path not found", 0x0050},
    {"creation_no_entry", {refuse(Call::open_file, 2, 2), refuse(Call::create_file, 1, 5, 0x52)},
     "Too many files", 0x0050},
    {"creation_denied", {refuse(Call::open_file, 2, 2), refuse(Call::create_file, 1, 5)},
     "Path/File access error", 0x0050},
    {"creation_denied_dos2", {refuse(Call::open_file, 2, 2), refuse(Call::create_file, 1, 5)},
     "Too many files", 0x0050, 0, dos_2_10},
    {"creation_not_found", {refuse(Call::open_file, 2, 2), refuse(Call::create_file, 1, 2)},
     "File not found", 0x0050},
    {"creation_other_code", {refuse(Call::open_file, 2, 2), refuse(Call::create_file, 1, 3)},
     "Path/File access error", 0x0050},
    {"creation_close", {refuse(Call::open_file, 2, 2), refuse(Call::close_file, 2, 6)},
     "Path/File access error", 0x0050},
    {"reopen_not_found", {refuse(Call::open_file, 2, 2), refuse(Call::open_file, 3, 2)},
     "File not found", 0x0050},
    {"reopen_other_code", {refuse(Call::open_file, 2, 2), refuse(Call::open_file, 3, 3)},
     "Path/File access error", 0x0050},
    {"reopen_read_only_attempt",
     {refuse(Call::open_file, 2, 2), refuse(Call::open_file, 3, 5), refuse(Call::open_file, 4, 5),
      refuse(Call::open_file, 5, 5, 0x21)},
     "Permission denied", 0x0050},
    {"probe_close", {refuse(Call::close_file, 1, 6)}, "Path/File access error", 0x0040},
    {"probe_close_sharing", {refuse(Call::close_file, 1, 5, 0x20)}, "Permission denied", 0x0040},
    {"first_move", {refuse(Call::move_pointer, 1, 6)}, "Bad record number", row_step(0)},
    {"last_move", {refuse(Call::move_pointer, 3, 1)}, "Bad record number", row_step(18), 18},
    {"first_write_sharing", {refuse(Call::write_file, 1, 5, 0x20)}, "Permission denied", row_step(0)},
    {"seventh_write_denied", {refuse(Call::write_file, 7, 6)}, "Path/File access error", row_step(6), 6},
    {"write_sharing_dos2", {refuse(Call::write_file, 1, 5, 0x20)}, "Path/File access error", row_step(0), 0,
     dos_2_10},
    {"disk_full_at_row_5", {short_write(5, 0)}, "Disk full", row_step(4), 4},
    {"disk_full_last_row", {short_write(19, 0)}, "Disk full", row_step(18), 18},
    {"final_close", {refuse(Call::close_file, 2, 6)}, "Path/File access error", 0x0100, 19},
    {"final_close_sharing", {refuse(Call::close_file, 2, 5, 0x21)}, "Permission denied", 0x0100, 19},
};

INSTANTIATE_TEST_SUITE_P(Table, Failure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(Failure, BytesOfAShortWriteStayAndTheFileIsClosedFirst) {
    std::vector<uint8_t> before = support::noise(1144, 5);
    fake::Machine& m = support::redirected(before);
    m.tail = "0";
    m.faults = {short_write(3, 2)};
    EXPECT_EQ(fake::run(), 255);
    std::vector<uint8_t> expected = patched(before, 0, 2);
    expected[180] = 1;
    expected[181] = 0;
    EXPECT_EQ(m.file, expected);
    // The close comes before the report's first character.
    size_t close_at = 0, report_at = 0;
    for (size_t i = 0; i < m.calls.size(); ++i) {
        if (m.calls[i].call == Call::close_file) close_at = i;
        if (m.calls[i].call == Call::console_output && !report_at) report_at = i;
    }
    EXPECT_LT(close_at, report_at);
    EXPECT_EQ(m.count(Call::close_file), 2);  // probe, then the close before "Disk full"
}

TEST(Failure, ARefusedCloseClosesOnceMoreAndAsksTheExtendedErrorFirst) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {refuse(Call::close_file, 2, 5, 0x20)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Permission denied", 0x0100));
    std::vector<Call> tail_calls;
    for (const fake::Record& r : m.calls) {
        if (r.call == Call::close_file || r.call == Call::get_extended_error) tail_calls.push_back(r.call);
    }
    const std::vector<Call> expected = {Call::close_file, Call::close_file, Call::get_extended_error,
                                        Call::close_file};
    EXPECT_EQ(tail_calls, expected);  // probe close; refused close, 59h, the close once more
    EXPECT_TRUE(m.open_handles.empty());
}

TEST(Failure, AFailureAfterTheOpenClosesTheFileAtTheEnd) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {refuse(Call::write_file, 3, 6)};
    EXPECT_EQ(fake::run(), 255);
    ASSERT_GE(m.calls.size(), 3u);
    const fake::Record& last_close = m.calls[m.calls.size() - 3];  // then break check, then the end
    EXPECT_EQ(last_close.call, Call::close_file);
    EXPECT_EQ(m.calls.back().call, Call::end_program);
    EXPECT_TRUE(m.open_handles.empty());
}

struct CriticalCase {
    const char* name;
    Fault fault;
    const char* failure;
};

void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

class CriticalError : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalError, IsAnsweredByTheProgram) {
    const CriticalCase& c = GetParam();
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {c.fault};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report(c.failure, row_step(0)));
    EXPECT_EQ(m.count(Call::disk_reset), c.fault.error.code == 0 && c.fault.error.extended_error == 0);
    EXPECT_TRUE(m.open_handles.empty());
}

const CriticalCase critical_cases[] = {
    {"sharing", critical(Call::write_file, 1, 0x0C, true, 0, 0x20), "Permission denied"},
    {"lock", critical(Call::write_file, 1, 0x02, true, 0, 0x21), "Permission denied"},
    {"write_protected", critical(Call::write_file, 1, 0x00, true), "Permission denied"},
    {"unit_unknown", critical(Call::write_file, 1, 0x01, true), "Device unavailable"},
    {"out_of_paper", critical(Call::write_file, 1, 0x09, false), "Out of paper"},
    {"write_fault", critical(Call::write_file, 1, 0x0A, true), "Device fault"},
    {"disk_not_ready", critical(Call::write_file, 1, 0x02, true), "Disk not ready"},
    {"not_ready_device_says_disk", critical(Call::write_file, 1, 0x02, false, 0x0080), "Disk not ready"},
    {"media_unknown", critical(Call::write_file, 1, 0x07, true), "Disk-media error"},
    {"device_timeout", critical(Call::write_file, 1, 0x02, false, 0x8000), "Device timeout"},
    {"media_not_on_disk", critical(Call::write_file, 1, 0x07, false), "Device I/O error"},
    {"read_fault", critical(Call::write_file, 1, 0x0B, true), "Device I/O error"},
    {"general_failure", critical(Call::write_file, 1, 0x0C, false), "Device I/O error"},
};

INSTANTIATE_TEST_SUITE_P(Table, CriticalError, testing::ValuesIn(critical_cases),
                         [](const testing::TestParamInfo<CriticalCase>& param) { return param.param.name; });

TEST(CriticalError, DuringAPointerMoveItIsStillTheHardwareError) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {critical(Call::move_pointer, 1, 0x02, true)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Disk not ready", row_step(0)));
}

TEST(CriticalError, DuringACloseTheHandleIsClosedOnceMore) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {critical(Call::close_file, 2, 0x00, true)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Permission denied", 0x0100));
    EXPECT_EQ(m.count(Call::close_file), 3);
    EXPECT_EQ(m.count(Call::disk_reset), 1);
    EXPECT_TRUE(m.open_handles.empty());
}

TEST(CriticalError, DuringTheProbeOpen) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {critical(Call::open_file, 1, 0x01, false)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Device unavailable", 0x0040));
}

}  // namespace
