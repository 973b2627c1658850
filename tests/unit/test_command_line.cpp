// The standard command-line forms; on Linux a leading "/" is a path unless it names a known switch.
#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(CommandLine, StandardForms) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string file, printer, driver, port;
    };
    const Case cases[] = {
        {{}, CommandLine::New, "", "", "", ""},
        {{"pic.vx"}, CommandLine::Open, "pic.vx", "", "", ""},
        {{"/p", "pic.vx"}, CommandLine::Print, "pic.vx", "", "", ""},
        {{"-P", "pic.vx"}, CommandLine::Print, "pic.vx", "", "", ""},
        {{"/pt", "pic.vx", "Office", "drv", "port"}, CommandLine::PrintTo, "pic.vx", "Office", "drv", "port"},
        {{"/pt", "pic.vx", "Office"}, CommandLine::PrintTo, "pic.vx", "Office", "", ""},
        {{"/p"}, CommandLine::New, "", "", "", ""},
        {{"/dde"}, CommandLine::Dde, "", "", "", ""},
        // Absolute paths are file names, wherever they stand.
        {{"/home/u/doc.vx"}, CommandLine::Open, "/home/u/doc.vx", "", "", ""},
        {{"/p", "/home/u/doc.vx"}, CommandLine::Print, "/home/u/doc.vx", "", "", ""},
        {{"/pt", "/abs/doc", "Office", "drv", "FILE:/tmp/o.ps"}, CommandLine::PrintTo, "/abs/doc", "Office", "drv", "FILE:/tmp/o.ps"},
        {{"/unknown", "pic.vx"}, CommandLine::Open, "/unknown", "", "", ""},
        {{"/P"}, CommandLine::New, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.file, c.file);
        EXPECT_EQ(cl.printer, c.printer);
        EXPECT_EQ(cl.driver, c.driver);
        EXPECT_EQ(cl.port, c.port);
    }
}
