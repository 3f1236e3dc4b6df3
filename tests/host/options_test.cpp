// The two options as the hosted entries test them: which command lines are
// an option, for narrow arguments as on Linux and wide ones as on Windows,
// and the texts' bounds.
#include "system/hosted/hosted_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using hosted::Option;

struct Case {
    std::vector<std::string> arguments;  // after the program's name
    Option option;
};

const Case cases[] = {
    {{"--help"}, Option::help},
    {{"-h"}, Option::help},
    {{"/?"}, Option::help},
    {{"--version"}, Option::version},
    {{}, Option::none},
    {{""}, Option::none},
    {{"-v"}, Option::none},
    {{"--HELP"}, Option::none},
    {{"-H"}, Option::none},
    {{"-help"}, Option::none},
    {{"--hel"}, Option::none},
    {{"--helpx"}, Option::none},
    {{"--help "}, Option::none},
    {{" -h"}, Option::none},
    {{"/"}, Option::none},
    {{"/??"}, Option::none},
    {{"--versio"}, Option::none},
    {{"--version="}, Option::none},
    {{"--help", "2"}, Option::none},
    {{"--version", "3"}, Option::none},
    {{"2", "--help"}, Option::none},
    {{"-h", ""}, Option::none},
};

template <typename Char>
Option option_of(const std::vector<std::basic_string<Char>>& arguments) {
    std::vector<const Char*> argv{nullptr};  // the program's name is never looked at
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return hosted::option_of(static_cast<int>(arguments.size() + 1), argv.data());
}

TEST(Options, NarrowAndWideArgumentsAlike) {
    for (const Case& c : cases) {
        std::vector<std::wstring> wide;
        for (const std::string& argument : c.arguments) {
            wide.emplace_back(argument.begin(), argument.end());
        }
        std::string shown = "{";
        for (const std::string& argument : c.arguments) shown += "\"" + argument + "\" ";
        EXPECT_EQ(option_of(c.arguments), c.option) << shown << "}";
        EXPECT_EQ(option_of(wide), c.option) << "wide " << shown << "}";
    }
}

// A wide character is no ASCII one because its low byte is.
TEST(Options, WideCharactersAreComparedWhole) {
    const std::vector<std::wstring> lookalikes[] = {
        {L"\u012F?"},           // low byte '/'
        {L"\u012D\u012Dhelp"},  // low bytes "--"
        {L"-\u0168"},           // low byte 'h'
        {L"--versio\u016E"},    // low byte 'n'
    };
    for (const auto& arguments : lookalikes) EXPECT_EQ(option_of(arguments), Option::none);
}

TEST(Options, NoArgumentsAtAll) {
    const char* argv[] = {nullptr};
    EXPECT_EQ(hosted::option_of(0, argv), Option::none);
}

TEST(Options, TextsStayInsideTheirRoom) {
    std::string long_folder(3 * hosted::option_text_capacity, 'x');
    const hosted::HostFacts facts[] = {
        {"folder", "manual"}, {long_folder.c_str(), "manual"}, {"folder", long_folder.c_str()}};
    for (const hosted::HostFacts& host : facts) {
        for (Option option : {Option::help, Option::version, Option::none}) {
            std::vector<char> out(hosted::option_text_capacity + 64, '#');
            uint16_t length = hosted::option_text(option, host, out.data());
            EXPECT_LE(length, hosted::option_text_capacity);
            EXPECT_EQ(std::string(out.begin() + hosted::option_text_capacity, out.end()),
                      std::string(64, '#'));
            EXPECT_EQ(std::string(out.begin() + length, out.begin() + length + 1), "#");
            if (option == Option::none) {
                EXPECT_EQ(length, 0);
            }
        }
    }
}

TEST(Options, TheUsageHoldsTheHostsFacts) {
    char out[hosted::option_text_capacity];
    uint16_t length = hosted::option_text(Option::help, {"FOLDER-OF-C", "READ-THIS"}, out);
    std::string text(out, length);
    EXPECT_NE(text.find("FOLDER-OF-C.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("READ-THIS\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(Options, TheVersionIsOneLine) {
    char out[hosted::option_text_capacity];
    uint16_t length = hosted::option_text(Option::version, {"folder", "manual"}, out);
    std::string text(out, length);
    ASSERT_GT(text.size(), std::strlen("quelvan \r\n"));
    EXPECT_EQ(text.substr(0, 8), "quelvan ");
    EXPECT_EQ(text.find_first_not_of("0123456789.", 8), text.size() - 2) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
