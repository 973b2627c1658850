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

// vantix-grab's arguments: what each form means, and the one-line refusals.
#include "grab/grab_options.h"

TEST(GrabArguments, FormsAndRefusals) {
    using S = GrabOptions::Select;
    struct Row {
        std::vector<std::string> args;
        bool ok;
        S select;
    };
    const Row rows[] = {
        {{"--id", "0x1a00007"}, true, S::Id},
        {{"--id=27262983", "-o", "x.png"}, true, S::Id},
        {{"--id", "{61d04e25-7c7c-4aa4-807c-9882d95ce1f2}"}, true, S::Id},  // KWin's uuids
        {{"--id", "61D04E25-7C7C-4AA4-807C-9882D95CE1F2"}, true, S::Id},
        {{"--id", "{61d04e25-7c7c}"}, false, S::None},
        {{"--id", "firefox"}, false, S::None},
        {{"--title", "^Firefox", "--verbose"}, true, S::Title},
        {{"--pid", "42", "--no-frame", "--delay", "0.5"}, true, S::Pid},
        {{"--active", "--like-dialog", "-o", "-"}, true, S::Active},
        {{"--list", "--json"}, true, S::None},
        {{}, false, S::None},                            // no window chosen
        {{"--id", "12", "--active"}, false, S::Id},      // two ways at once
        {{"--id", "-3"}, false, S::None},
        {{"--id", "0"}, false, S::None},
        {{"--pid"}, false, S::None},
        {{"--title", "(["}, false, S::None},
        {{"--active", "--delay", "soon"}, false, S::Active},
        {{"--active", "--delay", "-1"}, false, S::Active},
        {{"--active", "--json"}, false, S::Active},
        {{"--list", "--active"}, false, S::None},
        {{"--active", "--like-dialog", "--no-frame"}, false, S::Active},
        {{"--active", "-x"}, false, S::Active},
        {{"--list=yes"}, false, S::None},
    };
    for (const Row& r : rows) {
        const ParsedGrabArguments p = ParseGrabArguments(r.args);
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        EXPECT_EQ(p.ok, r.ok) << joined << p.error;
        if (p.ok) EXPECT_EQ(p.options.select, r.select) << joined;
        else EXPECT_FALSE(p.error.empty()) << joined;
    }
    EXPECT_EQ(ParseGrabArguments({"--id", "0x10"}).options.id, 16u);
    EXPECT_EQ(ParseGrabArguments({"--id", "0x10"}).options.idText, "0x10");  // the desktop reads it
    EXPECT_EQ(ParseGrabArguments({"--delay=2.5", "--active"}).options.delaySeconds, 2.5);
    EXPECT_EQ(ParseGrabArguments({"-h", "--bogus"}).options.action, GrabOptions::Action::Help);
}
