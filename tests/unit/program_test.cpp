// The main sequence on the fake: command tail to player, range message,
// overflow, and that a rejected number never touches the save file.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using fake::Call;
using support::patched;

const std::string range_line = facts::range_line;
constexpr int range = facts::number::range;
constexpr int overflow = facts::number::overflow;

struct NumberCase {
    std::string tail;
    int outcome;  // the player patched, or range, or overflow
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.tail << '"'; }

class PlayerNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(PlayerNumber, SelectsThePlayerOrRejects) {
    const NumberCase& c = GetParam();
    std::vector<uint8_t> before = support::noise(facts::save_size);
    fake::Machine& m = support::redirected(before);
    m.tail = " " + c.tail;  // DOS keeps the blank after the program's name
    int status = fake::run();
    if (c.outcome >= 0) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(m.file, patched(before, c.outcome));
        EXPECT_EQ(m.stdout_file, "");
        EXPECT_EQ(m.console, "");
    } else if (c.outcome == range) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(m.stdout_file, range_line);
        EXPECT_EQ(m.count(Call::open_file), 0);
        EXPECT_EQ(m.console, "");
    } else {
        EXPECT_EQ(status, 255);
        EXPECT_EQ(m.console, support::report("Overflow", facts::step::store_player_number));
        EXPECT_EQ(m.stdout_file, "");
        EXPECT_EQ(m.count(Call::open_file), 0);
    }
    if (c.outcome < 0) {
        EXPECT_EQ(m.file, before);
    }
}

// The shared table, and blanks that only the program's own tail can hold.
std::vector<NumberCase> number_cases() {
    std::vector<NumberCase> cases;
    for (const facts::number::Case& c : facts::numbers) cases.push_back({c.tail, c.outcome});
    cases.push_back({"\t1", 1});
    cases.push_back({"   3   ", 3});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerNumber, testing::ValuesIn(number_cases()));

TEST(CommandTail, EndsAtTheFirstCarriageReturnOrZeroByte) {
    for (std::string tail : {std::string(" 1\r2"), std::string(" 1\0002", 4)}) {
        fake::Machine& m = support::redirected();
        m.tail = tail;
        EXPECT_EQ(fake::run(), 0);
        EXPECT_EQ(m.file, patched(std::vector<uint8_t>(facts::save_size, 0), 1));
    }
}

TEST(CommandTail, OnlyItsFirst126CharactersCount) {
    fake::Machine& m = support::redirected();
    m.tail = std::string(126, ' ') + "4";  // the 4 lies beyond what DOS stores
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(m.file, patched(std::vector<uint8_t>(facts::save_size, 0), 0));
}

TEST(RangeMessage, RedirectedIsThirtyNineSingleByteWrites) {
    fake::Machine& m = support::redirected();
    m.tail = "7";
    EXPECT_EQ(fake::run(), 0);
    std::vector<fake::Record> writes = m.calls_of({Call::write_file});
    ASSERT_EQ(writes.size(), 39u);
    for (const fake::Record& w : writes) EXPECT_EQ(w.argument, dos::standard_output);
    EXPECT_EQ(m.stdout_file, range_line);
    EXPECT_EQ(m.screen, "");
}

TEST(RangeMessage, ARefusedWriteChangesNothing) {
    fake::Machine& m = support::redirected();
    m.tail = "7";
    m.faults.push_back(fake::Fault::refuse(Call::write_file, 0, dos::error::access_denied));
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(m.count(Call::write_file), 39);
    EXPECT_EQ(m.console, "");
}

TEST(RangeMessage, OnTheConsoleItIsDrawnOnTheScreen) {
    struct Case {
        uint8_t column, columns;
        bool line_end_first;
    } cases[] = {
        {0, 80, false}, {43, 80, false},  // 37 columns left: it fits
        {44, 80, true}, {0, 20, false},   // at the start of a line it never moves down first
        {79, 80, true},
    };
    for (const Case& c : cases) {
        fake::Machine& m = fake::reset();
        m.tail = "5";
        m.cursor_column = c.column;
        m.columns = c.columns;
        EXPECT_EQ(fake::run(), 0);
        EXPECT_EQ(m.screen, (c.line_end_first ? "\r\n" : "") + range_line) << int(c.column);
        EXPECT_EQ(m.stdout_file, "");
        EXPECT_EQ(m.console, "");
        EXPECT_EQ(m.count(Call::flush_and_read_key), 0);  // a normal end waits for no key
    }
}

TEST(NormalEnd, PatchOnTheConsolePrintsNothingAndWaitsForNoKey) {
    fake::Machine& m = fake::reset();
    m.tail = "3";
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(m.console + m.screen + m.stdout_file, "");
    EXPECT_EQ(m.count(Call::flush_and_read_key), 0);
    EXPECT_TRUE(m.open_handles.empty());
}

TEST(NormalEnd, TheSamePlayerTwiceEqualsOnce) {
    std::vector<uint8_t> before = support::noise(facts::save_size, 7);
    fake::Machine& m = support::redirected(before);
    m.tail = "2";
    fake::run();
    std::vector<uint8_t> once = m.file;
    fake::Machine& again = support::redirected(once);
    again.tail = "2";
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(again.file, once);
    EXPECT_EQ(once, patched(before, 2));
}

}  // namespace
