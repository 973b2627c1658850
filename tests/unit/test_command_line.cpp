// The standard command-line forms.
#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(CommandLine, StandardForms) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string file, printer;
    };
    const Case cases[] = {
        {{}, CommandLine::New, "", ""},
        {{"pic.vx"}, CommandLine::Open, "pic.vx", ""},
        {{"/p", "pic.vx"}, CommandLine::Print, "pic.vx", ""},
        {{"-P", "pic.vx"}, CommandLine::Print, "pic.vx", ""},
        {{"/pt", "pic.vx", "Office", "drv", "port"}, CommandLine::PrintTo, "pic.vx", "Office"},
        {{"/p"}, CommandLine::New, "", ""},
        {{"/unknown", "pic.vx"}, CommandLine::Open, "pic.vx", ""},
        {{"/dde"}, CommandLine::Dde, "", ""},
    };
    for (const Case& c : cases) {
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.file, c.file);
        EXPECT_EQ(cl.printer, c.printer);
    }
}
