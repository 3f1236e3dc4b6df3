// Makes each service call of a successful run fail in turn, in each way that
// call can fail, and checks what is left: one report, status 255, no handle
// open, and not one byte outside the nineteen fields changed.
#include <gtest/gtest.h>

#include <set>

#include "support.h"

namespace {

using fake::Call;
using fake::Fault;

const std::set<std::string> failure_texts = {
    "Overflow", "Out of memory", "Out of string space", "Device timeout", "Device fault",
    "Out of paper", "File not found", "Device I/O error", "Disk full", "Bad record number",
    "Too many files", "Device unavailable", "Permission denied", "Disk not ready",
    "Disk-media error", "Path/File access error", "Path not found",
};

std::vector<Fault> ways_to_fail(Call call, int nth) {
    std::vector<Fault> ways;
    auto code = [&](uint16_t c, uint16_t extended = 0) {
        Fault f{call, nth, c};
        f.extended = extended;
        ways.push_back(f);
    };
    auto hardware = [&](uint8_t c, bool disk) {
        Fault f{call, nth};
        f.critical = true;
        f.error = {c, disk, 0, 0};
        ways.push_back(f);
    };
    switch (call) {
    case Call::get_disk_free_space:
        code(0xFFFF);
        break;
    case Call::open_file:
    case Call::create_file:
    case Call::move_pointer:
    case Call::write_file:
    case Call::close_file:
        for (uint16_t c : {2, 3, 4, 5, 6, 8, 12}) code(c);
        code(5, 0x20);
        hardware(0x00, true);
        hardware(0x02, true);
        hardware(0x0C, false);
        if (call == Call::write_file) {
            for (int n : {0, 1, 3}) {
                Fault f{call, nth};
                f.short_count = n;
                ways.push_back(f);
            }
        }
        break;
    default:
        break;
    }
    return ways;
}

TEST(FaultSweep, EveryFailingCallEndsCleanly) {
    const std::vector<uint8_t> before = support::noise(1144, 11);
    for (int player = 0; player < 4; player += 3) {
        fake::Machine& clean = support::redirected(before);
        clean.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        const std::vector<fake::Record> calls = clean.calls;
        const std::vector<uint8_t> after = clean.file;

        std::map<Call, int> seen;
        int failures_tried = 0;
        for (const fake::Record& r : calls) {
            int nth = ++seen[r.call];
            for (const Fault& fault : ways_to_fail(r.call, nth)) {
                fake::Machine& m = support::redirected(before);
                m.tail = std::to_string(player);
                m.faults = {fault};
                int status = fake::run();
                std::string where = std::string(fake::name(r.call)) + " #" + std::to_string(nth) +
                                    " code " + std::to_string(fault.code) +
                                    (fault.critical ? " critical" : "") +
                                    " short " + std::to_string(fault.short_count);
                EXPECT_TRUE(m.open_handles.empty()) << where;
                ASSERT_EQ(m.file.size(), before.size()) << where;
                for (size_t i = 0; i < before.size(); ++i) {
                    // Every byte is as before or as a clean run leaves it.
                    ASSERT_TRUE(m.file[i] == before[i] || m.file[i] == after[i]) << where << " byte " << i;
                }
                if (status == 0) {  // some refusals are answered, not fatal
                    EXPECT_EQ(m.file, after) << where;
                    EXPECT_EQ(m.console, "") << where;
                    continue;
                }
                ++failures_tried;
                EXPECT_EQ(status, 255) << where;
                const std::string prefix = "\r\n", suffix = "\r\n";
                ASSERT_GT(m.console.size(), 40u) << where;
                size_t in = m.console.find(" in module QUELVAN  at address 1234:");
                ASSERT_NE(in, std::string::npos) << where << ": " << m.console;
                EXPECT_EQ(m.console.substr(0, 2), prefix) << where;
                EXPECT_TRUE(failure_texts.count(m.console.substr(2, in - 2))) << where << ": " << m.console;
                EXPECT_EQ(m.console.size(), in + 36 + 4 + 2) << where;
                EXPECT_EQ(m.console.substr(m.console.size() - 2), suffix) << where;
            }
        }
        EXPECT_GT(failures_tried, 19 * 10) << "the sweep reached the writes";
    }
}

}  // namespace
