// The save-file patch on the fake: the shape of the requests, the bytes, and
// every row of the failure tables, DOS before 3.0 included.
#include <gtest/gtest.h>

#include <functional>

#include "patch/patch.h"
#include "support.h"

namespace {

using fake::Call;
using fake::Fault;
using facts::step::patch_row;
using support::patched;
namespace step = facts::step;
namespace error = dos::error;
namespace extended = dos::extended;
namespace critical = dos::critical;

constexpr uint16_t dos_2_10 = support::version(2, 10);
constexpr uint16_t dos_5_0 = support::version(5, 0);

// The loop checks that bytes outside the fields are untouched, and the comparison with patched at
// the end checks the values inside them. The player number also seeds the noise, so the four runs
// start from different files.
TEST(Patch, EachPlayerChangesOnlyItsNineteenFields) {
    for (int player = 0; player < 4; ++player) {
        std::vector<uint8_t> before = support::noise(facts::save_size, static_cast<unsigned>(player));
        fake::Machine& m = support::redirected(before);
        m.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        ASSERT_EQ(m.file.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            bool in_field = false;
            for (const support::Row& r : support::rows()) {
                // Records follow each other at a fixed stride, and a row's offset counts from the
                // start of its record. Each field covers the four bytes from here on.
                size_t at = facts::record_stride * static_cast<size_t>(player) + r.offset;
                in_field = in_field || (i >= at && i < at + 4);
            }
            if (!in_field) {
                EXPECT_EQ(m.file[i], before[i]) << "player " << player << " byte " << i;
            }
        }
        EXPECT_EQ(m.file, patched(before, player));
    }
}

// Starting from zeros, any byte that is not zero afterwards was written by the patch. The literal
// bytes are a check independent of support::patched, which the other tests compare with.
TEST(Patch, PlayerZeroOnZerosGivesTheDocumentedBytes) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    // Two adjacent fields of 200, stored as 32-bit values with the low byte first.
    const std::vector<uint8_t> c8 = {0xC8, 0, 0, 0, 0xC8, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(m.file.begin() + 92, m.file.begin() + 100), c8);
    // Eight fields of 1 fill offsets 180 to 211, and eight of 1,000,000 (000F4240h) follow
    // directly from 212 to 243.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m.file[180 + 4 * i], 0x01);
        EXPECT_EQ(std::vector<uint8_t>(m.file.begin() + 212 + 4 * i, m.file.begin() + 216 + 4 * i),
                  (std::vector<uint8_t>{0x40, 0x42, 0x0F, 0x00}));
    }
    // The last field lies apart from the others, at 252 to 255. Its neighbours on both sides must
    // still be zero.
    EXPECT_EQ(m.file[252], 3);
    EXPECT_EQ(m.file[251], 0);
    EXPECT_EQ(m.file[256], 0);
}

// The pointer is moved only where the next field does not follow the one just written. The fields
// form three runs, of 2, 16 and 1, so three moves serve nineteen writes.
TEST(Patch, ThreeMovesAndNineteenFourByteWrites) {
    fake::Machine& m = support::redirected();
    m.tail = "3";
    ASSERT_EQ(fake::run(), 0);
    std::vector<fake::Record> moves = m.calls_of({Call::move_pointer});
    ASSERT_EQ(moves.size(), 3u);
    // The stride is 286, so player 3's record starts at 858. Adding the runs' offsets 92, 180 and
    // 252 gives 950, 1038 and 1110.
    EXPECT_EQ(moves[0].argument, 950u);
    EXPECT_EQ(moves[1].argument, 1038u);
    EXPECT_EQ(moves[2].argument, 1110u);
    EXPECT_EQ(m.count(Call::write_file), 19);
    // The record lies wholly inside a file of full size, so patching it must not make the file
    // longer.
    EXPECT_EQ(m.file.size(), facts::save_size);
}

// The file is first opened for reading only, to see that it is there, and closed again before the
// open for update. The drive test comes before each of the two opens. Both closes name the first
// handle, which shows that the probe had given its handle back by then.
TEST(Patch, ProbeThenUpdateOpenInOrder) {
    fake::Machine& m = support::redirected();
    m.tail = "1";
    ASSERT_EQ(fake::run(), 0);
    std::vector<std::pair<Call, uint32_t>> file_calls;
    for (const fake::Record& r : m.calls_of(
             {Call::get_disk_free_space, Call::open_file, Call::close_file, Call::create_file})) {
        file_calls.push_back({r.call, r.argument});
    }
    const std::vector<std::pair<Call, uint32_t>> expected = {
        {Call::get_disk_free_space, dos::drive_c}, {Call::open_file, dos::read_only},
        {Call::close_file, fake::first_handle},    {Call::get_disk_free_space, dos::drive_c},
        {Call::open_file, dos::read_write},        {Call::close_file, fake::first_handle},
    };
    EXPECT_EQ(file_calls, expected);
    // The file here is no character device, so the switch to raw mode must not be asked for.
    EXPECT_FALSE(m.raw_mode_set);
}

// Even the first move goes past the end of an empty file, for player 3 to 950. The writes have to
// extend it, and the result must end exactly where the player's record does.
TEST(Patch, AnEmptyFileIsExtendedToTheRecord) {
    for (int player : {0, 3}) {
        fake::Machine& m = support::redirected({});
        m.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        EXPECT_EQ(m.file.size(), facts::record_stride * static_cast<unsigned>(player) + facts::record_end);
        EXPECT_EQ(m.file, patched({}, player));
    }
}

// The layers take the save file's facts from the core: the same as the tests'.
TEST(Patch, ExportsTheFactsItPatchesBy) {
    // The core and the tests each hold their own copy of these facts, so a change to one alone
    // fails here.
    EXPECT_STREQ(save_file_path, facts::save_path);
    EXPECT_EQ(record_stride, facts::record_stride);
    EXPECT_EQ(record_end, facts::record_end);
}

TEST(Patch, ACharacterDeviceIsSwitchedToRawMode) {
    fake::Machine& m = support::redirected();
    m.file_device_info = dos::other_device;
    m.tail = "0";
    ASSERT_EQ(fake::run(), 0);
    // Needed beside the loop below, which would pass without a check if no switch had been made.
    EXPECT_TRUE(m.raw_mode_set);
    // C0h with the raw bit 20h, the high byte dropped as 44h/01h wants it.
    for (const fake::Record& r : m.calls_of({Call::set_device_info})) EXPECT_EQ(r.argument, 0xE0u);
}

// The probe succeeds, then the file is gone when the update open comes. That open is refused as
// not found, and the program creates the file, closes it and opens it again for the update.
TEST(Patch, AFileThatVanishesAfterTheProbeIsCreatedAndPatched) {
    fake::Machine& m = support::redirected(support::noise(facts::save_size));
    m.tail = "2";
    m.before_call = [&m](Call call) {
        // The hook runs before a call is recorded, so a count of 1 means that the probe's open is
        // done and the second is about to be made.
        if (call == Call::open_file && m.count(Call::open_file) == 1) {  // the update open
            m.file_exists = false;
        }
    };
    ASSERT_EQ(fake::run(), 0);
    // Nothing of the earlier noise may survive, so the expected file is built from an empty one.
    EXPECT_EQ(m.file, patched({}, 2));
    std::vector<Call> order =
        support::kinds(m.calls_of({Call::open_file, Call::create_file, Call::close_file}));
    // In pairs: the probe's open and close, the refused update open with the creation that answers
    // it, the close of the new file with its reopening, and the final close.
    const std::vector<Call> expected = {Call::open_file,   Call::close_file, Call::open_file,
                                        Call::create_file, Call::close_file, Call::open_file,
                                        Call::close_file};
    EXPECT_EQ(order, expected);
    ASSERT_EQ(m.count(Call::create_file), 1);
    EXPECT_EQ(m.calls_of({Call::create_file})[0].argument, 0u);  // attribute: a normal file
}

// The update open falls back from read and write to write only and then to read only, and the last
// of these succeeds. The trouble therefore shows only at the first write, which is why the report
// carries the step of row 0 and not that of the open.
TEST(Patch, AReadOnlyFileIsOpenedForReadingAndTheFirstWriteFails) {
    std::vector<uint8_t> before = support::noise(facts::save_size);
    fake::Machine& m = support::redirected(before);
    m.read_only_file = true;
    m.tail = "1";
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Path/File access error", patch_row(0)));
    EXPECT_EQ(m.file, before);
    // The first entry is the probe's, the other three are the attempts of the update open in their
    // order.
    std::vector<uint32_t> access;
    for (const fake::Record& r : m.calls_of({Call::open_file})) access.push_back(r.argument);
    EXPECT_EQ(access, (std::vector<uint32_t>{dos::read_only, dos::read_write, dos::write_only,
                                             dos::read_only}));
    EXPECT_TRUE(m.open_handles.empty());
}

// One row of the failure table. Conditions that a refused call cannot express, such as a missing
// folder, are made by setup instead of by faults.
struct FailureCase {
    const char* name;
    // Positions count within one kind of call. Open 1 is the probe, and 2, 3 and 4 are the
    // update's attempts to read and write, to write only and to read only. Where open 2 is refused
    // as not found, open 3 is instead the reopening after the creation, with 4 and 5 as its
    // fallbacks. A case that is to reach a late attempt must refuse the earlier ones with
    // access_denied.
    std::vector<Fault> faults;
    const char* failure;
    uint16_t step;
    // Rows patched before the failure stay in the file, as nothing is rolled back. A refused
    // seventh write leaves 6, a refused final close all 19.
    size_t rows_written = 0;
    uint16_t version = dos_5_0;
    std::function<void(fake::Machine&)> setup = nullptr;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The table's instances run under the suite name Table/Failure, apart from the plain tests named
// Failure below.
class Failure : public testing::TestWithParam<FailureCase> {};

// Checks four things for each row: the status, the exact report, the file as the completed rows
// leave it, and that no handle is left open. Player 1 is used, so a patch applied to the wrong
// record would show as well.
TEST_P(Failure, StopsWithItsReport) {
    const FailureCase& c = GetParam();
    std::vector<uint8_t> before = support::noise(facts::save_size, 3);
    fake::Machine& m = support::redirected(before);
    m.tail = "1";
    m.version = c.version;
    m.faults = c.faults;
    // Runs after the other settings, so a case can override them before the program starts.
    if (c.setup) c.setup(m);
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report(c.failure, c.step));
    EXPECT_EQ(m.file, patched(before, 1, c.rows_written));
    EXPECT_TRUE(m.open_handles.empty()) << "a handle was left open";
    if (!dos::has_extended_error(c.version)) {
        EXPECT_EQ(m.count(Call::get_extended_error), 0) << "no extended error before DOS 3.0";
    }
}

// clang-format off
const FailureCase failure_cases[] = {
    {"drive_invalid_at_probe", {},
     "Device unavailable", step::probe_save_file, 0, dos_5_0,
     [](fake::Machine& m) { m.drive_c = false; }},
    {"drive_invalid_at_update", {Fault::refuse(Call::get_disk_free_space, 2, dos::invalid_drive)},
     "Device unavailable", step::open_for_update},
    {"folder_missing", {},
     "Path not found", step::probe_save_file, 0, dos_5_0,
     [](fake::Machine& m) { m.folder = false; }},
    {"file_missing", {},
     "File not found", step::probe_save_file, 0, dos_5_0,
     [](fake::Machine& m) { m.file_exists = false; }},
    {"probe_no_handle", {Fault::refuse(Call::open_file, 1, error::too_many_open_files)},
     "Too many files", step::probe_save_file},
    {"probe_sharing",
     {Fault::refuse(Call::open_file, 1, error::access_denied, extended::sharing_violation)},
     "Permission denied", step::probe_save_file},
    {"probe_lock",
     {Fault::refuse(Call::open_file, 1, error::access_denied, extended::lock_violation)},
     "Permission denied", step::probe_save_file},
    {"probe_denied", {Fault::refuse(Call::open_file, 1, error::access_denied)},
     "Path/File access error", step::probe_save_file},
    {"probe_sharing_dos2",
     {Fault::refuse(Call::open_file, 1, error::access_denied, extended::sharing_violation)},
     "Path/File access error", step::probe_save_file, 0, dos_2_10},
    {"probe_other_code", {Fault::refuse(Call::open_file, 1, error::invalid_access)},
     "File not found", step::probe_save_file},
    {"probe_no_memory", {Fault::refuse(Call::open_file, 1, error::insufficient_memory)},
     "Out of memory", step::probe_save_file},
    {"update_path", {Fault::refuse(Call::open_file, 2, error::path_not_found)},
     "Path not found", step::open_for_update},
    {"update_no_handle", {Fault::refuse(Call::open_file, 2, error::too_many_open_files)},
     "Too many files", step::open_for_update},
    {"update_other_code", {Fault::refuse(Call::open_file, 2, error::invalid_access)},
     "Path/File access error", step::open_for_update},
    {"update_no_memory", {Fault::refuse(Call::open_file, 2, error::insufficient_memory)},
     "Out of memory", step::open_for_update},
    {"update_read_only_attempt_sharing",
     {Fault::refuse(Call::open_file, 2, error::access_denied),
      Fault::refuse(Call::open_file, 3, error::access_denied),
      Fault::refuse(Call::open_file, 4, error::access_denied, extended::sharing_violation)},
     "Permission denied", step::open_for_update},
    {"update_read_only_attempt_denied",
     {Fault::refuse(Call::open_file, 2, error::access_denied),
      Fault::refuse(Call::open_file, 3, error::access_denied),
      Fault::refuse(Call::open_file, 4, error::access_denied)},
     "Path/File access error", step::open_for_update},
    {"update_write_only_then_path",
     {Fault::refuse(Call::open_file, 2, error::access_denied),
      Fault::refuse(Call::open_file, 3, error::path_not_found)},
     "Path not found", step::open_for_update},
    {"creation_no_entry",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::create_file, 1, error::access_denied, extended::cannot_make_entry)},
     "Too many files", step::open_for_update},
    {"creation_denied",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::create_file, 1, error::access_denied)},
     "Path/File access error", step::open_for_update},
    {"creation_denied_dos2",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::create_file, 1, error::access_denied)},
     "Too many files", step::open_for_update, 0, dos_2_10},
    {"creation_not_found",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::create_file, 1, error::file_not_found)},
     "File not found", step::open_for_update},
    {"creation_other_code",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::create_file, 1, error::path_not_found)},
     "Path/File access error", step::open_for_update},
    {"creation_close",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::close_file, 2, error::invalid_handle)},
     "Path/File access error", step::open_for_update},
    {"reopen_not_found",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::open_file, 3, error::file_not_found)},
     "File not found", step::open_for_update},
    {"reopen_other_code",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::open_file, 3, error::path_not_found)},
     "Path/File access error", step::open_for_update},
    {"reopen_read_only_attempt",
     {Fault::refuse(Call::open_file, 2, error::file_not_found),
      Fault::refuse(Call::open_file, 3, error::access_denied),
      Fault::refuse(Call::open_file, 4, error::access_denied),
      Fault::refuse(Call::open_file, 5, error::access_denied, extended::lock_violation)},
     "Permission denied", step::open_for_update},
    {"probe_close", {Fault::refuse(Call::close_file, 1, error::invalid_handle)},
     "Path/File access error", step::probe_save_file},
    {"probe_close_sharing",
     {Fault::refuse(Call::close_file, 1, error::access_denied, extended::sharing_violation)},
     "Permission denied", step::probe_save_file},
    {"first_move", {Fault::refuse(Call::move_pointer, 1, error::invalid_handle)},
     "Bad record number", patch_row(0)},
    {"last_move", {Fault::refuse(Call::move_pointer, 3, error::invalid_function)},
     "Bad record number", patch_row(18), 18},
    {"first_write_sharing",
     {Fault::refuse(Call::write_file, 1, error::access_denied, extended::sharing_violation)},
     "Permission denied", patch_row(0)},
    {"seventh_write_denied", {Fault::refuse(Call::write_file, 7, error::invalid_handle)},
     "Path/File access error", patch_row(6), 6},
    {"write_sharing_dos2",
     {Fault::refuse(Call::write_file, 1, error::access_denied, extended::sharing_violation)},
     "Path/File access error", patch_row(0), 0, dos_2_10},
    {"disk_full_at_row_5", {Fault::short_write(5, 0)}, "Disk full", patch_row(4), 4},
    {"disk_full_last_row", {Fault::short_write(19, 0)}, "Disk full", patch_row(18), 18},
    {"final_close", {Fault::refuse(Call::close_file, 2, error::invalid_handle)},
     "Path/File access error", step::close_save_file, 19},
    {"final_close_sharing",
     {Fault::refuse(Call::close_file, 2, error::access_denied, extended::lock_violation)},
     "Permission denied", step::close_save_file, 19},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, Failure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                             // The case's name becomes part of the test's name, so it has to be
                             // unique in the table and made of letters, digits and underscores
                             // only.
                             return param.param.name;
                         });

// A full disk is the case where part of a field can reach the file. The bytes that did are kept,
// and the file is closed before the report and not at the end of the program.
TEST(Failure, BytesOfAShortWriteStayAndTheFileIsClosedFirst) {
    std::vector<uint8_t> before = support::noise(facts::save_size, 5);
    fake::Machine& m = support::redirected(before);
    m.tail = "0";
    m.faults = {Fault::short_write(3, 2)};
    EXPECT_EQ(fake::run(), 255);
    // Write 3 is the field at 180 with the value 1. Two of its four bytes arrive, 01 and 00, so
    // 182 and 183 keep their noise, while the two rows before it are complete.
    std::vector<uint8_t> expected = patched(before, 0, 2);
    expected[180] = 1;
    expected[181] = 0;
    EXPECT_EQ(m.file, expected);
    // The close comes before the report's first character.
    size_t close_at = 0, report_at = 0;
    // Finds the last close and the first character printed. Without any output report_at stays 0,
    // and the comparison below fails as it should.
    for (size_t i = 0; i < m.calls.size(); ++i) {
        if (m.calls[i].call == Call::close_file) close_at = i;
        if (m.calls[i].call == Call::console_output && !report_at) report_at = i;
    }
    EXPECT_LT(close_at, report_at);
    EXPECT_EQ(m.count(Call::close_file), 2);  // probe, then the close before "Disk full"
}

// Close 2 is the final one, after all rows are written. The extended error has to be asked for
// before the close is tried again, since it describes the latest failure and the second close
// could replace it.
TEST(Failure, ARefusedCloseClosesOnceMoreAndAsksTheExtendedErrorFirst) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {
        Fault::refuse(Call::close_file, 2, error::access_denied, extended::sharing_violation)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Permission denied", step::close_save_file));
    std::vector<Call> tail_calls =
        support::kinds(m.calls_of({Call::close_file, Call::get_extended_error}));
    const std::vector<Call> expected = {Call::close_file, Call::close_file,
                                        Call::get_extended_error, Call::close_file};
    EXPECT_EQ(tail_calls, expected);  // probe close; refused close, 59h, the close once more
    EXPECT_TRUE(m.open_handles.empty());
    // The close once more comes before the report's first character, not at the end.
    size_t close_at = 0, report_at = 0;
    // As above, the last close against the first character. Here the last close is the second
    // attempt, so both attempts must lie before the report.
    for (size_t i = 0; i < m.calls.size(); ++i) {
        if (m.calls[i].call == Call::close_file) close_at = i;
        if (m.calls[i].call == Call::console_output && !report_at) report_at = i;
    }
    EXPECT_LT(close_at, report_at);
}

// The numbers as the manual page gives them: 0030 storing the player number,
// 0040 the first open, 0050 the open for update, 0060 plus 8 for each write
// before the failing one (0060 to 00F0), 0100 the final close.
TEST(Failure, EachStepShowsTheNumberTheManualGives) {
    // The lines are spelled out instead of built with support::report, so that a change to the
    // step numbers in the shared facts cannot carry the expectation along with it.
    struct StepCase {
        const char* step;
        // The 39 nines of the first case make the player number itself fail, so that case needs no
        // fault.
        std::string tail;
        std::vector<Fault> faults;
        const char* line;
    };
    // clang-format off
    const StepCase cases[] = {
        {"storing the player number", std::string(39, '9'), {},
         "Overflow in module QUELVAN  at address 1234:0030"},
        {"the first open",  "1", {Fault::refuse(Call::open_file, 1, error::file_not_found)},
         "File not found in module QUELVAN  at address 1234:0040"},
        {"the update open", "1", {Fault::refuse(Call::open_file, 2, error::path_not_found)},
         "Path not found in module QUELVAN  at address 1234:0050"},
        {"the first write", "1", {Fault::refuse(Call::write_file, 1, error::invalid_handle)},
         "Path/File access error in module QUELVAN  at address 1234:0060"},
        {"the second write", "1", {Fault::refuse(Call::write_file, 2, error::invalid_handle)},
         "Path/File access error in module QUELVAN  at address 1234:0068"},
        {"the last write",  "1", {Fault::refuse(Call::write_file, 19, error::invalid_handle)},
         "Path/File access error in module QUELVAN  at address 1234:00F0"},
        {"the final close", "1", {Fault::refuse(Call::close_file, 2, error::invalid_handle)},
         "Path/File access error in module QUELVAN  at address 1234:0100"},
    };
    // clang-format on
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.step);
        fake::Machine& m = support::redirected();
        m.tail = c.tail;
        m.faults = c.faults;
        EXPECT_EQ(fake::run(), 255);
        // For the last write, 18 writes precede it: 0060h plus 18 times 8, which is 90h, gives
        // 00F0h.
        EXPECT_EQ(m.console, std::string("\r\n") + c.line + "\r\n");
    }
}

// Unlike a full disk, a refused write leaves the file open while the report is printed. The handle
// is closed only on the way out, just before the break check is put back and the program ends.
TEST(Failure, AFailureAfterTheOpenClosesTheFileAtTheEnd) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::refuse(Call::write_file, 3, error::invalid_handle)};
    EXPECT_EQ(fake::run(), 255);
    // Keeps the index below from wrapping round when too few calls were made.
    ASSERT_GE(m.calls.size(), 3u);
    const fake::Record& last_close = m.calls[m.calls.size() - 3];  // then break check, then the end
    EXPECT_EQ(last_close.call, Call::close_file);
    EXPECT_EQ(m.calls.back().call, Call::end_program);
    EXPECT_TRUE(m.open_handles.empty());
}

// Each raised by the first write.
struct CriticalCase {
    const char* name;
    // In order: the error code, whether a disk raised it, the device's attributes and the extended
    // code. One code can give several reports. For not_ready it is "Disk not ready" when the flag
    // or the attributes say disk, "Device timeout" for a character device, and "Permission denied"
    // when the extended code is a lock violation, which goes before the rest.
    dos::CriticalError error;
    const char* failure;
    int disk_resets;  // buffers of a write-protected disk are dropped once
};

void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

class CriticalError : public testing::TestWithParam<CriticalCase> {};

// The fault hits the first write, so the step is row 0 in all cases and only the text of the
// report varies. The program must come back from the error by itself, report it and still close
// the file.
TEST_P(CriticalError, IsAnsweredByTheProgram) {
    const CriticalCase& c = GetParam();
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::critical(Call::write_file, 1, c.error)};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report(c.failure, patch_row(0)));
    EXPECT_EQ(m.count(Call::disk_reset), c.disk_resets);
    EXPECT_TRUE(m.open_handles.empty());
}

// clang-format off
const CriticalCase critical_cases[] = {
    {"sharing",                    {critical::general_failure, true, 0, extended::sharing_violation},   "Permission denied",  0},
    {"lock",                       {critical::not_ready, true, 0, extended::lock_violation},            "Permission denied",  0},
    {"write_protected",            {critical::write_protect, true, 0, 0},                               "Permission denied",  1},
    {"unit_unknown",               {critical::unknown_unit, true, 0, 0},                                "Device unavailable", 0},
    {"out_of_paper",               {critical::out_of_paper, false, 0, 0},                               "Out of paper",       0},
    {"write_fault",                {critical::write_fault, true, 0, 0},                                 "Device fault",       0},
    {"disk_not_ready",             {critical::not_ready, true, 0, 0},                                   "Disk not ready",     0},
    {"not_ready_device_says_disk", {critical::not_ready, false, critical::attributes_disk_bit, 0},      "Disk not ready",     0},
    {"media_unknown",              {critical::unknown_media, true, 0, 0},                               "Disk-media error",   0},
    {"device_timeout",             {critical::not_ready, false, critical::attributes_character_bit, 0}, "Device timeout",     0},
    {"media_not_on_disk",          {critical::unknown_media, false, 0, 0},                              "Device I/O error",   0},
    {"read_fault",                 {critical::read_fault, true, 0, 0},                                  "Device I/O error",   0},
    {"general_failure",            {critical::general_failure, false, 0, 0},                            "Device I/O error",   0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, CriticalError, testing::ValuesIn(critical_cases),
                         [](const testing::TestParamInfo<CriticalCase>& param) {
                             // Names follow the same rule as in the table above: unique, and
                             // nothing but letters, digits and underscores.
                             return param.param.name;
                         });

// An ordinary refusal of a move is reported as "Bad record number". A critical error during the
// same call must keep its own text.
TEST(CriticalError, DuringAPointerMoveItIsStillTheHardwareError) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::critical(Call::move_pointer, 1, {critical::not_ready, true, 0, 0})};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Disk not ready", patch_row(0)));
}

// Three closes: the probe's, the final one that fails, and the second attempt. The fault strikes
// once only, so that attempt succeeds and no handle remains. Write protection also brings its
// single disk reset here, as it does on a write.
TEST(CriticalError, DuringACloseTheHandleIsClosedOnceMore) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::critical(Call::close_file, 2, {critical::write_protect, true, 0, 0})};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Permission denied", step::close_save_file));
    EXPECT_EQ(m.count(Call::close_file), 3);
    EXPECT_EQ(m.count(Call::disk_reset), 1);
    EXPECT_TRUE(m.open_handles.empty());
}

// The free-space count reads the FAT: its errors are decided as any other,
// at the step of the drive test; only FFFFh alone means no drive C.
TEST(CriticalError, DuringTheDriveTest) {
    // The same call is made at two steps, so nth decides which step the report must show.
    struct Case {
        int nth;  // 1: the probe's drive test, 2: the update's
        dos::CriticalError error;
        const char* failure;
        uint16_t step;
    } cases[] = {
        {1, {critical::general_failure, true, 0, 0}, "Device I/O error", step::probe_save_file},
        {1, {critical::unknown_media, true, 0, 0}, "Disk-media error", step::probe_save_file},
        {2, {critical::not_ready, true, 0, 0}, "Disk not ready", step::open_for_update},
    };
    // At the second drive test the probe's handle is already closed and the update has not opened
    // the file, so no handle may be left here either.
    for (const Case& c : cases) {
        fake::Machine& m = support::redirected();
        m.tail = "0";
        m.faults = {Fault::critical(Call::get_disk_free_space, c.nth, c.error)};
        EXPECT_EQ(fake::run(), 255);
        EXPECT_EQ(m.console, support::report(c.failure, c.step)) << c.failure;
        EXPECT_TRUE(m.open_handles.empty());
    }
}

// No handle exists yet when this open fails, so there is nothing to close, and the report carries
// the probe's step. The disk flag is false here and true in the table's unit_unknown row, yet the
// text is the same.
TEST(CriticalError, DuringTheProbeOpen) {
    fake::Machine& m = support::redirected();
    m.tail = "0";
    m.faults = {Fault::critical(Call::open_file, 1, {critical::unknown_unit, false, 0, 0})};
    EXPECT_EQ(fake::run(), 255);
    EXPECT_EQ(m.console, support::report("Device unavailable", step::probe_save_file));
}

}  // namespace
