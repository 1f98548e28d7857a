// What the logger says on standard error, alone: the status line's bytes on a clock of the
// test's own, and each notice and error as the words it is.
#include "logger/LogStatus.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A fixed starting point 1000 s after the clock's epoch; every time below is an offset from it, so
// rates and silences come out as exact numbers.
const TLogStatus::Clock::time_point T0{1000s};

// Collects what the status hands its two callbacks: message lines one by one, and the raw terminal
// bytes run together, escape sequences included; Said joins the lines with newlines, so all
// messages compare as one string.
struct Heard {
    QStringList lines;
    QByteArray terminal;
    std::string Said() const { return lines.join('\n').toStdString(); }
};

void Listen(TLogStatus& status, Heard& heard) {
    status.OnMessage = [&heard](const QString& line) { heard.lines << line; };
    status.OnTerminal = [&heard](const QByteArray& bytes) { heard.terminal += bytes; };
}

TEST(LogStatusLine, ShowsRateValuesSilenceRejectsAndStateAndIsClearedBeforeALine) {
    // The first argument is the port number the messages name (7 gives COM7 below), the second the
    // quiet flag.
    TLogStatus status(4, false);
    Heard heard;
    Listen(status, heard);
    // Records, the time silence is counted from, rejected answers and whether the line is gone, as
    // the expected text shows: silent 0.5 s is 2 s minus 1.5 s.
    TStatusFigures figures{12, T0 + 1500ms, 0, false};
    status.Figures = [&figures] { return figures; };
    status.StartLine(T0);
    status.ShowLine(T0 + 2s);
    // \r returns to the line's start and ESC [K erases the rest, so a shorter line leaves nothing
    // of a longer one; 6.0/s is 12 records over the 2 s since StartLine.
    EXPECT_EQ(heard.terminal, QByteArray("\r12 records  6.0/s  silent 0.5 s\x1b[K"));

    heard.terminal.clear();
    // Answer supplies the values shown, to three decimals (0.98765 gives 0.988); its last argument
    // is the warm-up flag.
    status.Answer({0.98765f, 1.0234f, 0.85f, 1.0f}, 12.55, true);
    figures = {13, T0 + 4s, 2, true};
    // The rate counts only since the previous showing: one more record over 5 s gives 0.2/s, not
    // 13 over 7 s; the figures' true adds line gone.
    status.ShowLine(T0 + 7s);
    EXPECT_EQ(heard.terminal, QByteArray("\r13 records  0.2/s  lambda 0.988 1.023 0.850 1.000  "
                                         "12.55 V  silent 3.0 s  rejected 2  warm-up  line "
                                         "gone\x1b[K"));

    heard.terminal.clear();
    // Messages go to OnMessage, never into the terminal bytes; the terminal gets only the erase of
    // the status line.
    status.Say(QStringLiteral("an error"));
    status.Say(QStringLiteral("another"));
    EXPECT_EQ(heard.terminal, QByteArray("\r\x1b[K")); // cleared once, before the first
    EXPECT_EQ(heard.Said(), "an error\nanother");
}

// With one record the word is singular.
TEST(LogStatusLine, OneRecord) {
    TLogStatus status(1, false);
    Heard heard;
    Listen(status, heard);
    status.Figures = [] { return TStatusFigures{1, T0, 0, false}; };
    status.StartLine(T0);
    status.ShowLine(T0); // no time gone: no rate yet
    EXPECT_EQ(heard.terminal, QByteArray("\r1 record  0.0/s  silent 0.0 s\x1b[K"));
}

// Each text as said, and whether --quiet keeps it back.
TEST(LogStatusTexts, NoticesAndErrorsInTheirWords) {
    struct Case {
        std::function<void(TLogStatus&)> say;
        const char* line;
        bool error; // said also with --quiet
    };
    // The cases show the rules of form: a trailing period of the system error is dropped, 71.9 a
    // second is said as about 71, cut and not rounded, and durations take one decimal (3.06 gives
    // 3.1, 12.345 gives 12.3).
    const Case cases[] = {
        {[](TLogStatus& s) { s.PortFailed("Error 13, Permission denied"); },
         "COM7: Error 13, Permission denied", true},
        {[](TLogStatus& s) { s.PortAbsent("No such file or directory."); },
         "COM7: No such file or directory; waiting for it to appear", false},
        {[](TLogStatus& s) { s.Logging("/dev/ttyUSB0", 10, "run.csv"); },
         "logging COM7 (/dev/ttyUSB0) at 10 Hz to run.csv", false},
        {[](TLogStatus& s) { s.Logging("/dev/ttyS0", 2.5, "standard output"); },
         "logging COM7 (/dev/ttyS0) at 2.5 Hz to standard output", false},
        {[](TLogStatus& s) { s.Logging("/dev/ttyS0", std::nullopt, "a.csv"); },
         "logging COM7 (/dev/ttyS0) at the line's limit to a.csv", false},
        {[](TLogStatus& s) { s.LineLimit(200, 71.9); },
         "--rate 200 is more than the line carries; it carries about 71 a second", false},
        {[](TLogStatus& s) { s.Silent(3s, 0); }, "COM7: no valid answer for 3 s (no answer at all)",
         true},
        {[](TLogStatus& s) { s.Silent(3s, 4); }, "COM7: no valid answer for 3 s (4 rejected)",
         true},
        {[](TLogStatus& s) { s.Silent(3s, 1); }, "COM7: no valid answer for 3 s (1 rejected)",
         true},
        {[](TLogStatus& s) { s.ValidAgain(12.345); }, "COM7: valid answers again after 12.3 s",
         true},
        {[](TLogStatus& s) { s.LineGone(); },
         "COM7: the line is gone (adapter unplugged?); retrying once a second", true},
        {[](TLogStatus& s) { s.LineBack(); }, "COM7 is back; logging resumes", false},
        {[](TLogStatus& s) { s.Summary(1, 0.04, 0, 0); }, "1 record in 0.0 s", false},
        {[](TLogStatus& s) { s.Summary(250, 3.06, 2, 5); },
         "250 records in 3.1 s; answers rejected: 2 with a bad checksum, 5 late or incomplete",
         false},
        {[](TLogStatus& s) { s.Summary(3, 1, 0, 1); },
         "3 records in 1.0 s; answers rejected: 0 with a bad checksum, 1 late or incomplete",
         false},
        {[](TLogStatus& s) { s.NoRecord(false, 0); },
         "COM7: no record written: the port never opened", true},
        {[](TLogStatus& s) { s.NoRecord(true, 0); }, "COM7: no record written: no answer came",
         true},
        {[](TLogStatus& s) { s.NoRecord(true, 3); },
         "COM7: no record written: no valid answer came (3 rejected)", true},
        {[](TLogStatus& s) { s.NoRecord(true, 1); },
         "COM7: no record written: no valid answer came (1 rejected)", true},
        {[](TLogStatus& s) {
             // A warm-up answer seen earlier makes warm-up the reason, ahead of the three rejected
             // answers.
             s.Answer({1, 1, 1, 1}, 12, true);
             s.NoRecord(true, 3);
         },
         "COM7: no record written: the controller was in sensor warm-up all along", true},
    };
    for (const bool quiet : {false, true}) {
        for (const Case& c : cases) {
            // A new status for each case and each quiet setting, so no case's remembered state
            // reaches the next.
            TLogStatus status(7, quiet);
            Heard heard;
            Listen(status, heard);
            c.say(status);
            // Under quiet only error lines are said; the rest produce no line at all, so Said is
            // empty.
            EXPECT_EQ(heard.Said(), quiet && !c.error ? "" : c.line) << (quiet ? "quiet" : "");
        }
    }
}

// With several ports each port's line names it, the line's limit too; the run's notice
// lists the ports.
TEST(LogStatusTexts, WithSeveralPortsEachLineNamesItsPort) {
    // The third argument names the port even on lines that name none with one port, as LineLimit's
    // COM7 prefix shows.
    TLogStatus status(7, false, true);
    Heard heard;
    Listen(status, heard);
    status.LineLimit(200, 71.9);
    status.LoggingPorts("COM7 (/dev/ttyUSB0), COM8 (/dev/ttyUSB1)", 10, "v8.csv");
    EXPECT_EQ(heard.Said(), "COM7: --rate 200 is more than the line carries; it carries about 71 "
                            "a second\n"
                            "logging COM7 (/dev/ttyUSB0), COM8 (/dev/ttyUSB1) at 10 Hz to v8.csv");
}

TEST(LogStatusTexts, APortWaitedForIsReportedOnceForEachReason) {
    TLogStatus status(3, false);
    Heard heard;
    Listen(status, heard);
    // Only a change of reason is said again: repeats are dropped, and a return to an earlier
    // reason counts as a change, so five calls give three lines.
    for (const char* error : {"No such file or directory", "No such file or directory",
                              "No such device", "No such device", "No such file or directory"})
        status.PortAbsent(error);
    EXPECT_EQ(heard.Said(), "COM3: No such file or directory; waiting for it to appear\n"
                            "COM3: No such device; waiting for it to appear\n"
                            "COM3: No such file or directory; waiting for it to appear");
}

} // namespace
