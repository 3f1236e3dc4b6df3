// Makes each service call of a successful run fail in turn, in each way that
// call can fail, once or from then on, and checks what is left: one report,
// status 255, no handle open, and not one byte outside the nineteen fields
// changed.
#include <gtest/gtest.h>

#include <map>

#include "support.h"

namespace {

using fake::Call;
using fake::Fault;

// Lists the single-shot faults for the nth call of one kind, counted from 1. A kind that falls to
// the default gives an empty list, so the sweep passes over it.
std::vector<Fault> ways_to_fail(Call call, int nth) {
    namespace error = dos::error;
    std::vector<Fault> ways;
    switch (call) {
    case Call::get_disk_free_space:
        ways.push_back(Fault::refuse(call, nth, dos::invalid_drive));
        ways.push_back(Fault::critical(call, nth, {dos::critical::general_failure, true, 0, 0}));
        break;
    case Call::open_file:
    case Call::create_file:
    case Call::move_pointer:
    case Call::write_file:
    case Call::close_file:
        for (uint16_t code :
             {error::file_not_found, error::path_not_found, error::too_many_open_files,
              error::access_denied, error::invalid_handle, error::insufficient_memory,
              error::invalid_access}) {
            ways.push_back(Fault::refuse(call, nth, code));
        }
        // The same refusal code as above, but with an extended code that tells a sharing violation
        // from a plain denial.
        ways.push_back(
            Fault::refuse(call, nth, error::access_denied, dos::extended::sharing_violation));
        ways.push_back(Fault::critical(call, nth, {dos::critical::write_protect, true, 0, 0}));
        ways.push_back(Fault::critical(call, nth, {dos::critical::not_ready, true, 0, 0}));
        ways.push_back(Fault::critical(call, nth, {dos::critical::general_failure, false, 0, 0}));
        if (call == Call::write_file) {
            // A field is four bytes, so 0, 1 and 3 all fall short of a whole write.
            for (uint16_t count : {0, 1, 3}) ways.push_back(Fault::short_write(nth, count));
        }
        break;
    default: break;
    }
    return ways;
}

bool is_failure_text(const std::string& text) {
    for (const support::FailureText& failure : support::failure_texts) {
        if (text == failure.text) return true;
    }
    return false;
}

// Counts attempts, refused ones included, since a refused call is recorded too.
int closes_of(const fake::Machine& m, dos::Handle handle) {
    int closes = 0;
    for (const fake::Record& r : m.calls_of({Call::close_file})) closes += r.argument == handle;
    return closes;
}

// A clean run supplies both the list of calls to break and the file a success must leave. Each
// fault then gets a run of its own from the same starting bytes.
TEST(FaultSweep, EveryFailingCallEndsCleanly) {
    const std::vector<uint8_t> before = support::noise(facts::save_size, 11);
    // Players 0 and 3 only, the first and the last record.
    for (int player = 0; player < 4; player += 3) {
        fake::Machine& clean = support::redirected(before);
        clean.tail = std::to_string(player);
        ASSERT_EQ(fake::run(), 0);
        // Copies, because the runs below set the machine up again while the sweep still walks this
        // list.
        const std::vector<fake::Record> calls = clean.calls;
        const std::vector<uint8_t> after = clean.file;

        std::map<Call, int> seen;
        int failures_tried = 0;
        for (const fake::Record& r : calls) {
            // Faults are addressed by kind and position within the kind, so the second close in
            // the list becomes close 2 whatever came between.
            int nth = ++seen[r.call];
            std::vector<Fault> faults;
            for (const Fault& once : ways_to_fail(r.call, nth)) {
                faults.push_back(once);
                faults.push_back(once.from_then_on());
            }
            for (const Fault& fault : faults) {
                fake::Machine& m = support::redirected(before);
                m.tail = std::to_string(player);
                m.faults = {fault};
                int status = fake::run();
                const std::string where = fault.describe();
                if (fault.persistent && fault.call == Call::close_file) {
                    // A DOS that refuses every close keeps the handle; the
                    // program must still have tried once more.
                    for (dos::Handle handle : m.open_handles) {
                        EXPECT_GE(closes_of(m, handle), 2) << where;
                    }
                } else {
                    EXPECT_TRUE(m.open_handles.empty()) << where;
                }
                ASSERT_EQ(m.file.size(), before.size()) << where;
                // Compared by byte and not by field, because a short write of 1 or 3 bytes leaves
                // a field half changed.
                for (size_t i = 0; i < before.size(); ++i) {
                    // Every byte is as before or as a clean run leaves it.
                    ASSERT_TRUE(m.file[i] == before[i] || m.file[i] == after[i])
                        << where << " byte " << i;
                }
                // A run that got round its fault must match the clean one in full and print
                // nothing. It does not count as a failure.
                if (status == 0) {  // some refusals are answered, not fatal
                    EXPECT_EQ(m.file, after) << where;
                    EXPECT_EQ(m.console, "") << where;
                    continue;
                }
                ++failures_tried;
                EXPECT_EQ(status, 255) << where;
                const std::string prefix = "\r\n", suffix = "\r\n";
                const std::string middle = support::report_middle();
                ASSERT_GT(m.console.size(), 40u) << where;
                // The middle part splits the report: before it stand the line end and the failure
                // text, after it the address digits.
                size_t in = m.console.find(middle);
                ASSERT_NE(in, std::string::npos) << where << ": " << m.console;
                EXPECT_EQ(m.console.substr(0, 2), prefix) << where;
                EXPECT_TRUE(is_failure_text(m.console.substr(2, in - 2)))
                    << where << ": " << m.console;
                // Four digits and a line end are all that may follow the middle, so a second
                // report would make the size wrong.
                EXPECT_EQ(m.console.size(), in + middle.size() + 4 + 2) << where;
                EXPECT_EQ(m.console.substr(m.console.size() - 2), suffix) << where;
            }
        }
        // Each write can fail in 14 ways, 28 with the persistent forms, which makes 532 for
        // nineteen writes. The two drive tests, two opens, two closes and three moves give 162 at
        // most, so passing 380 takes failures in the writes.
        EXPECT_GT(failures_tried, 2 * 19 * 10) << "the sweep reached the writes";
    }
}

}  // namespace
