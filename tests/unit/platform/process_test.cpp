#include "platform/process.h"

#include <gtest/gtest.h>

namespace korvix::platform {
namespace {

TEST(CommandLineArguments, TakesEverythingAfterTheProgramNameAsTyped) {
    struct {
        const char* line;
        const char* arguments;
    } cases[] = {
        {"Korvix -v -t 0 0xD4", "-v -t 0 0xD4"},
        {"\"C:\\Program Files\\Korvix\\Korvix.com\" -x -f 0 -t 0 0xD4 \"C:\\My Firmware\\fw.bin\"",
         "-x -f 0 -t 0 0xD4 \"C:\\My Firmware\\fw.bin\""},
        {"Korvix.com \t  -?  ", "-?  "},       // blanks after the name go, the rest stays
        {"C:\\My\" \"Tools\\Korvix -v", "-v"}, // a quote inside the name still hides the blank
        {"\"C:\\Tools\\Korvix\"", ""},
        {"Korvix", ""},
        {"", ""},
        {"\"unclosed name -v", ""},
        {"Korvix \"a  b\"\t\"\" \\\"x", "\"a  b\"\t\"\" \\\"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_line_arguments(std::string(c.line)), c.arguments) << c.line;
    EXPECT_EQ(command_line_arguments(std::wstring(L"\"K x.com\" -v")), L"-v");
}

} // namespace
} // namespace korvix::platform
