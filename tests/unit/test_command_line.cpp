// The standard command-line forms; on Linux a leading "/" is a path unless it names a known switch.
#include <gtest/gtest.h>

#include "app/command_line.h"

// Checks the text that goes into and out of the programs, mostly by running tables of cases
// through one function and comparing its whole result. The first two tests feed argument vectors
// to the two parsers and look at the chosen action or selection, the values read and the message
// of a refusal. The spooling test works on the real system instead: it writes small shell scripts,
// points $PATH at them and runs them, so it changes process-wide state and has to put it back
// before its own clean-up. The last test compares raw text with its escaped form.
TEST(CommandLine, StandardForms) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string file, printer, driver, port;
    };
    // Print switches are taken with "/" or "-" and in either case, while --help and --version must
    // match exactly. The first argument decides the action: "pic.vx" followed by --help opens the
    // picture. After /p the next argument is the file whatever it looks like, so "/p --version"
    // prints a file named "--version".
    const Case cases[] = {
        {{}, CommandLine::New, "", "", "", ""},
        {{"pic.vx"}, CommandLine::Open, "pic.vx", "", "", ""},
        {{"/p", "pic.vx"}, CommandLine::Print, "pic.vx", "", "", ""},
        {{"-P", "pic.vx"}, CommandLine::Print, "pic.vx", "", "", ""},
        {{"/pt", "pic.vx", "Office", "drv", "port"}, CommandLine::PrintTo, "pic.vx", "Office", "drv", "port"},
        {{"/pt", "pic.vx", "Office"}, CommandLine::PrintTo, "pic.vx", "Office", "", ""},
        {{"/p"}, CommandLine::Refused, "", "", "", ""},  // a print switch needs a file
        {{"-pt"}, CommandLine::Refused, "", "", "", ""},
        {{"/dde"}, CommandLine::Dde, "", "", "", ""},
        // Absolute paths are file names, wherever they stand.
        {{"/home/u/doc.vx"}, CommandLine::Open, "/home/u/doc.vx", "", "", ""},
        {{"/p", "/home/u/doc.vx"}, CommandLine::Print, "/home/u/doc.vx", "", "", ""},
        {{"/pt", "/abs/doc", "Office", "drv", "FILE:/tmp/o.ps"}, CommandLine::PrintTo, "/abs/doc", "Office", "drv", "FILE:/tmp/o.ps"},
        {{"/unknown", "pic.vx"}, CommandLine::Open, "/unknown", "", "", ""},
        {{"/P"}, CommandLine::Refused, "", "", "", ""},
        // --help and --version as the first argument; anywhere else, and in other forms, file names.
        {{"--help"}, CommandLine::Help, "", "", "", ""},
        {{"--version", "pic.vx"}, CommandLine::Version, "", "", "", ""},
        {{"pic.vx", "--help"}, CommandLine::Open, "pic.vx", "", "", ""},
        {{"/p", "--version"}, CommandLine::Print, "--version", "", "", ""},
        {{"./--help"}, CommandLine::Open, "./--help", "", "", ""},
        {{"--Help"}, CommandLine::Open, "--Help", "", "", ""},
    };
    for (const Case& c : cases) {
        // Puts the argument list into each failure below, since the comparisons themselves don't
        // show which row they came from.
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The vector starts with the first real argument; the program's own name is not part of
        // it.
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.file, c.file);
        EXPECT_EQ(cl.printer, c.printer);
        EXPECT_EQ(cl.driver, c.driver);
        EXPECT_EQ(cl.port, c.port);
        // A refusal names the switch as typed.
        EXPECT_EQ(cl.refusal.empty(), c.action != CommandLine::Refused);
        // Refused rows need at least one argument, because args[0] is read here.
        if (c.action == CommandLine::Refused) {
            // The spaces on both sides make this a match on the whole word: for "/P" the message
            // must contain " /P ", so neither "/p" nor "/pt" would do.
            EXPECT_NE(cl.refusal.find(" " + c.args[0] + " "), std::string::npos) << cl.refusal;
        }
    }
}

// vantix-grab's arguments: what each form means, and the one-line refusals.
#include "grab/grab_options.h"

// Runs each argument list through the parser and checks acceptance first, then the selection or
// the error text. The single checks after the table cover values the table has no column for.
TEST(GrabArguments, FormsAndRefusals) {
    using S = GrabOptions::Select;
    struct Row {
        std::vector<std::string> args;
        bool ok;
        S select;
    };
    // The first two rows give the same number in two notations: 0x1a00007 is 27262983. Besides
    // numbers, --id takes a uuid with or without braces and a run of 32 hex digits; 31 digits are
    // refused. For the encoders, quality 1 passes while 0 and 101 fail, and PNG level 9 passes
    // while 10 and -1 fail.
    const Row rows[] = {
        {{"--id", "0x1a00007"}, true, S::Id},
        {{"--id=27262983", "-o", "x.png"}, true, S::Id},
        {{"--id", "0x55d0c0ffee10"}, true, S::Id},  // Hyprland's addresses
        {{"--id", "{61d04e25-7c7c-4aa4-807c-9882d95ce1f2}"}, true, S::Id},  // KWin's uuids
        {{"--id", "61D04E25-7C7C-4AA4-807C-9882D95CE1F2"}, true, S::Id},
        {{"--id", "fbbb8a1a4a91c08bd807c1a65dc51321"}, true, S::Id},  // a wlroots toplevel's identifier
        {{"--id", "fbbb8a1a4a91c08bd807c1a65dc5132"}, false, S::None},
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
        {{"--active", "--clipboard"}, true, S::Active},
        {{"--active", "--clipboard", "-o", "x.png"}, false, S::Active},  // the picture goes to one place
        {{"--list", "--clipboard"}, false, S::None},
        {{"--active", "--clipboard=yes"}, false, S::Active},
        // The screen, a monitor, a region; the encoders' settings.
        {{"--screen", "-o", "s.png"}, true, S::Screen},
        {{"--monitor", "HDMI-1", "--delay=3"}, true, S::Monitor},
        {{"--monitor="}, false, S::None},
        {{"--region", "-10,20,640x480"}, true, S::Region},
        {{"--region", "10,20 640x480"}, true, S::Region},  // as slurp prints it
        {{"--region", "10,20,0x480"}, false, S::None},     // no area
        {{"--region", "10,20,640x"}, false, S::None},
        {{"--region", "10;20,640x480"}, false, S::None},
        {{"--region", "10,20,99999999999x4"}, false, S::None},
        {{"--screen", "--active"}, false, S::Screen},
        {{"--screen", "--no-frame"}, false, S::Screen},
        {{"--region", "0,0,5x5", "--no-raise"}, false, S::Region},
        {{"--active", "--no-raise"}, true, S::Active},
        {{"--active", "--no-raise", "--like-dialog"}, false, S::Active},
        {{"--screen", "--quality", "1", "--png-level", "9"}, true, S::Screen},
        {{"--screen", "--quality", "0"}, false, S::Screen},
        {{"--screen", "--quality", "101"}, false, S::Screen},
        {{"--screen", "--quality", "high"}, false, S::Screen},
        {{"--screen", "--png-level", "10"}, false, S::Screen},
        {{"--screen", "--png-level", "-1"}, false, S::Screen},
        {{"--screen", "--png-level", " 3"}, false, S::Screen},
        // Pointing on the screen.
        {{"--select", "-o", "x.png", "--delay", "2"}, true, S::OnScreen},
        {{"--select-window", "--no-frame", "--clipboard"}, true, S::OnScreen},
        {{"--select-region", "--quality", "50"}, true, S::OnScreen},
        {{"--select-region", "--no-frame"}, false, S::OnScreen},  // a rectangle has no frame
        {{"--select", "--no-raise"}, false, S::OnScreen},
        {{"--select", "--like-dialog"}, false, S::OnScreen},
        {{"--select", "--active"}, false, S::OnScreen},
        {{"--select=yes"}, false, S::None},
    };
    for (const Row& r : rows) {
        const ParsedGrabArguments p = ParseGrabArguments(r.args);
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        EXPECT_EQ(p.ok, r.ok) << joined << p.error;
        // The select column counts only for accepted rows. In a refused row it is not compared;
        // there the parser has to supply an error text instead.
        if (p.ok) EXPECT_EQ(p.options.select, r.select) << joined;
        else EXPECT_FALSE(p.error.empty()) << joined;
    }
    // All three pointing switches give Select::OnScreen, so the table cannot tell them apart; only
    // the pointing field does.
    EXPECT_EQ(ParseGrabArguments({"--select-window"}).options.pointing, GrabOptions::Pointing::Window);
    EXPECT_EQ(ParseGrabArguments({"--select-region"}).options.pointing, GrabOptions::Pointing::Region);
    EXPECT_EQ(ParseGrabArguments({"--select"}).options.pointing, GrabOptions::Pointing::Any);
    EXPECT_EQ(ParseGrabArguments({"--id", "0x10"}).options.id, 16u);
    // This value takes 47 bits. An id cut to 32 bits would come back as 0xc0ffee10.
    EXPECT_EQ(ParseGrabArguments({"--id", "0x55d0c0ffee10"}).options.id, 0x55d0c0ffee10u);
    EXPECT_EQ(ParseGrabArguments({"--id", "0x10"}).options.idText, "0x10");  // the desktop reads it
    // 2.5 has an exact binary form, so plain equality works on the floating-point value. The
    // option also stands before --active here, which shows that the order is free.
    EXPECT_EQ(ParseGrabArguments({"--delay=2.5", "--active"}).options.delaySeconds, 2.5);
    // Help holds even though an unknown option follows it.
    EXPECT_EQ(ParseGrabArguments({"-h", "--bogus"}).options.action, GrabOptions::Action::Help);
    EXPECT_TRUE(ParseGrabArguments({"--active", "--clipboard"}).options.clipboard);
    // With the "=" form the value may begin with a minus sign, which belongs to the x coordinate.
    const GrabOptions region = ParseGrabArguments({"--region=-10,20,640x480", "--quality=75", "--png-level=1"}).options;
    // Comparing the four numbers as one vector makes a failure print the whole rectangle.
    EXPECT_EQ(std::vector<int>({region.regionX, region.regionY, region.regionW, region.regionH}), std::vector<int>({-10, 20, 640, 480}));
    EXPECT_EQ(region.jpegQuality, 75);
    EXPECT_EQ(region.pngLevel, 1);
    // Without --quality the JPEG setting is 90.
    EXPECT_EQ(ParseGrabArguments({"--screen"}).options.jpegQuality, 90);
}

// The print run's hand-over to lpr: a stand-in lpr on $PATH records what it was given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "view/print_spool.h"

TEST(PrintSpool, NoProgramRefusalAndTheArgumentsLprGets) {
    // A writable array, because mkdtemp replaces the X's in place; the directory name is copied
    // from it only afterwards.
    char tmpl[] = "/tmp/vantix-lpr-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl, lpr = dir + "/lpr", log = dir + "/args";
    const char* oldPath = std::getenv("PATH");
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    const std::string savedPath = oldPath ? oldPath : "";
    // The search path holds this directory alone, so an lpr installed on the machine cannot be
    // found and the first row really has none. The scripts still run: they name /bin/sh by its
    // full path and use only shell built-ins.
    setenv("PATH", dir.c_str(), 1);
    struct Row {
        const char* script;  // the stand-in lpr, or nullptr for none at all
        const char* printer;
        SpoolResult::Outcome outcome;
        // The exit status of lpr, or -1 when there was no program to run; compared only for rows
        // that do not print.
        int status;
        const char* textHas;
    };
    const Row rows[] = {
        {nullptr, "", SpoolResult::NoProgram, -1, "No print program (lpr) was found"},
        {"#!/bin/sh\necho 'lpr: Error - no default destination available.' >/dev/null\nexit 1\n", "", SpoolResult::Refused, 1,
         "refused the page (lpr ended with status 1)"},
        {"#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > LOG\n", "Office 2", SpoolResult::Printed, 0, ""},
        {"#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > LOG\n", "", SpoolResult::Printed, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.script ? r.script : "no lpr");
        // Each row starts without the previous row's script and log. A log left behind could pass
        // for the arguments of a run that never took place. On the first row both files are
        // missing, so the results are ignored.
        unlink(lpr.c_str());
        unlink(log.c_str());
        if (r.script) {
            std::string text = r.script;
            // Only the recording scripts contain the LOG placeholder; the refusing one is written
            // as it stands.
            const size_t at = text.find("LOG");
            if (at != std::string::npos) text.replace(at, 3, log);
            // The temporary stream closes the file at the end of this statement. Linux refuses to
            // execute a file that is still open for writing.
            std::ofstream(lpr) << text;
            ASSERT_EQ(chmod(lpr.c_str(), 0755), 0);
        }
        const SpoolResult got = SpoolPostScript("/tmp/page one.ps", r.printer);
        EXPECT_EQ(got.outcome, r.outcome);
        if (r.outcome != SpoolResult::Printed) {
            EXPECT_EQ(got.status, r.status);
        }
        EXPECT_NE(PrintFailureText(got).find(r.textHas), std::string::npos) << PrintFailureText(got);
        if (r.outcome == SpoolResult::Printed) {
            std::ifstream f(log);
            const std::string args((std::istreambuf_iterator<char>(f)), {});
            // The script writes one argument per line, so "Office 2" split at its space would take
            // two lines. With no printer name, -P must be left out altogether.
            EXPECT_EQ(args, *r.printer ? "-P\nOffice 2\n/tmp/page one.ps\n" : "/tmp/page one.ps\n");
        }
    }
    // Restored before the clean-up, because the shell finds rm through $PATH.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(GrabText, OtherProgramsTextIsMadeSafeForTheTerminalAndTheList) {
    const std::pair<std::string, std::string> rows[] = {
        {"Plain title", "Plain title"},
        {"Grüße – 日本 🙂", "Grüße – 日本 🙂"},             // valid UTF-8 stays
        {"two\nlines\tand\rreturn", "two\\nlines\\tand\\rreturn"},
        {"\x1b[31mred\x1b[0m\a", "\\x1b[31mred\\x1b[0m\\x07"},
        {"back\\slash", "back\\\\slash"},                   // so that every escape reads one way
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"bad \xff\xfe utf-8 \xc3", "bad \\xff\\xfe utf-8 \\xc3"},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"},
        {"c1 \xc2\x9b" "2J", "c1 \\u009b2J"},                 // the one-byte CSI of some terminals
        {"", ""},
    };
    for (const auto& [raw, shown] : rows) EXPECT_EQ(PrintableText(raw), shown);
}
