// uego-log with several controllers in one run, each an emulator on its own pseudo-terminal:
// one row a round with every port's values in their columns, a port that falls silent or
// goes away leaving its cells empty while the others go on, and the options that do not go
// together with several ports.
#include "tests/logger/LoggerTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogFiles.h"
#include "tools/ControllerEmulator.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Starts the built uego-log with the given arguments as a child process. The tests then read its
// `stderrText` and the status that `End` returns.
struct LoggerRun : ChildProcess {
    explicit LoggerRun(const std::vector<std::string>& args)
        : ChildProcess(BuildProgramPath("uego-log"), args) {}
};

// A warm controller on COM<port> whose channels read `lambda`, supply 12.55 V.
std::unique_ptr<sim::ControllerEmulator> StartController(int port, std::array<double, 4> lambda,
                                                         int baud = 0) {
    // Warm-up is zero and the pattern is constant, so every answer carries the same values from
    // the first request on. That is what lets each row be compared against one fixed cell string.
    sim::EmulatorOptions options;
    options.port = port;
    options.warmupSeconds = 0;
    options.pattern = sim::LambdaPattern::Constant;
    options.lambda = lambda;
    options.supplyRaw = 200;
    // A baud of 0 is passed through as given. Only the max-rate case sets 19200, and it does so
    // for every emulator in the case.
    options.baud = baud;
    auto controller = std::make_unique<sim::ControllerEmulator>(options);
    controller->Start();
    return controller;
}

// Each value encodes its set and its channel in its digits, so a value landing in another port's
// or channel's column changes the cell string and fails the comparison.
const std::array<double, 4> ValuesA{0.801, 0.802, 0.803, 0.804};
const std::array<double, 4> ValuesB{1.101, 1.102, 1.103, 1.104};
const std::array<double, 4> ValuesC{0.901, 0.902, 0.903, 0.904};

std::string Text(const QString& s) {
    return s.toStdString();
}

// The search resumes one character after each hit, so overlapping matches count too: "aaa" holds
// "aa" twice.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at)
        ++count;
    return count;
}

// The stamp and elapsed time of a precise record, then the cells after them.
const QRegularExpression Stamp(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d),\\d+\\.\\d{3},"));

// Strips the stamp and elapsed columns so rows can be compared by their cells alone, whatever
// their time. A record without a valid stamp yields "no stamp", which never equals an expected
// cell string, so the check fails with the record shown.
QString Cells(const QString& record) {
    const QRegularExpressionMatch match = Stamp.match(record);
    return match.hasMatch() ? record.mid(match.capturedLength()) : QStringLiteral("no stamp");
}

// One case of the first test. The controllers' values are given in port order from COM70, and
// `baud` applies to every emulator in the case. The expected header lists each port's four
// channels in port order, then every supply, then every warm-up flag.
struct Polled {
    const char* name;
    std::vector<std::array<double, 4>> controllers;
    std::vector<std::string> options;
    int baud;
    std::string header;
    QString cells; // every record's cells after the stamp
};

TEST(LoggerPorts, EachRoundIsOneRowWithEveryPortsValuesInItsColumns) {
    const Polled cases[] = {
        {"two ports at 10 Hz",
         {ValuesA, ValuesB},
         {"--rate", "10"},
         0,
         "time,elapsed_s,COM70 CH1,COM70 CH2,COM70 CH3,COM70 CH4,COM71 CH1,COM71 CH2,COM71 "
         "CH3,COM71 CH4,COM70 supply_v,COM71 supply_v,COM70 warmup,COM71 warmup",
         "0.801,0.802,0.803,0.804,1.101,1.102,1.103,1.104,12.55,12.55,0,0"},
        {"three ports at the lines' limit, named",
         {ValuesA, ValuesB, ValuesC},
         {"--rate", "max", "--names", "Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8,A,B,C,D"},
         19200,
         "time,elapsed_s,Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8,A,B,C,D,COM70 "
         "supply_v,COM71 supply_v,COM72 supply_v,COM70 warmup,COM71 warmup,COM72 warmup",
         "0.801,0.802,0.803,0.804,1.101,1.102,1.103,1.104,0.901,0.902,0.903,0.904,12.55,12.55,"
         "12.55,0,0,0"},
    };
    for (const Polled& c : cases) {
        SCOPED_TRACE(c.name);
        // The emulators stay in this vector until the case ends, so they keep answering while the
        // logger runs.
        std::vector<std::unique_ptr<sim::ControllerEmulator>> controllers;
        // With `--quiet` a healthy run leaves standard error empty, which is checked after the run
        // ends.
        std::vector<std::string> args{"--format", "precise", "--quiet"};
        for (std::size_t k = 0; k < c.controllers.size(); ++k) {
            // Ports are given as 70, 71, 72 in this order; the expected header's column order
            // follows it.
            controllers.push_back(StartController(70 + int(k), c.controllers[k], c.baud));
            args.insert(args.end(), {"--port", std::to_string(70 + k)});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        args.insert(args.end(), {"--out", Text(path)});
        LoggerRun run(args);
        // More than 30 whole lines means a header plus at least 30 records, enough for the median
        // gap and the in-step check below to rest on a sample.
        ASSERT_TRUE(Eventually([&] { return WholeLines(path) > 30; })) << run.stderrText;
        // SIGTERM ends the run, and it must still end with status 0.
        ASSERT_EQ(run.End(SIGTERM), 0) << run.stderrText;
        EXPECT_EQ(run.stderrText, "");

        const QStringList lines = FileLines(path);
        ASSERT_GT(lines.size(), 30);
        EXPECT_EQ(Text(lines[0]), c.header);
        std::vector<qint64> gaps;
        QDateTime previous;
        // Each record's cells must match exactly. Gaps between consecutive stamps are collected in
        // milliseconds, and the first record only sets `previous`.
        for (const QString& record : lines.mid(1)) {
            EXPECT_EQ(Cells(record), c.cells) << Text(record);
            const QDateTime stamp =
                QDateTime::fromString(record.section(',', 0, 0), Qt::ISODateWithMs);
            if (previous.isValid())
                gaps.push_back(previous.msecsTo(stamp));
            previous = stamp;
        }
        // Rows come a round apart: a tenth of a second, or the exchange's time on the line.
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        // The median is used, so single late rows on a busy machine do not move it. At 10 Hz it
        // must be 100 ms within 2 ms. At max rate only an upper bound of 60 ms is held.
        if (c.baud == 0)
            EXPECT_NEAR(double(gaps[gaps.size() / 2]), 100, 2);
        else
            EXPECT_LT(gaps[gaps.size() / 2], 60);
        // In step: each of the first port's requests is matched by the others' at once.
        const auto first = controllers[0]->LiveAnswers();
        for (std::size_t k = 1; k < controllers.size(); ++k) {
            const auto other = controllers[k]->LiveAnswers();
            std::vector<double> apart;
            for (const auto& answer : first) {
                // Starting at 1e9 ms means a port that gave no answers leaves every distance at
                // 1e9, and the check fails for that port.
                double nearest = 1e9;
                for (const auto& o : other)
                    nearest = std::min(nearest, std::abs(std::chrono::duration<double, std::milli>(
                                                             o.heard - answer.heard)
                                                             .count()));
                apart.push_back(nearest);
            }
            std::nth_element(apart.begin(), apart.begin() + std::ptrdiff_t(apart.size() / 2),
                             apart.end());
            EXPECT_LT(apart[apart.size() / 2], 10) << "port " << k << " not polled in step";
        }
    }
}

// Keeps a terminal's number taken while its line is down.
struct HeldTerminal {
    // The terminal is opened without becoming the controlling terminal and without blocking. With
    // O_CLOEXEC the logger child does not inherit the descriptor.
    explicit HeldTerminal(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    // If the open failed, `fd` is negative and nothing is closed.
    ~HeldTerminal() {
        if (fd >= 0)
            ::close(fd);
    }
    const int fd;
};

// `gone` is matched in full as the line said when the outage begins. `back` may be only the start
// of the return line, since in the silent case that line goes on with a duration.
struct Outage {
    sim::Fault fault;
    std::string gone; // standard error when it begins
    std::string back; // and when it ends
};

// While the second controller is silent or its line is gone, its cells stay empty and the
// first's values go on in every row; one line says it, one line says it is back.
TEST(LoggerPorts, APortWithoutAnswersLeavesItsCellsEmptyAndTheOthersGoOn) {
    const QString both =
        QStringLiteral("0.801,0.802,0.803,0.804,1.101,1.102,1.103,1.104,12.55,12.55,0,0");
    // The columns run COM73 CH1–CH4, COM74 CH1–CH4, then the two supplies, then the two warm-up
    // flags. So COM74's outage empties cells five to eight, the tenth and the twelfth.
    const QString firstOnly = QStringLiteral("0.801,0.802,0.803,0.804,,,,,12.55,,0,");
    const Outage cases[] = {
        {sim::Fault::Silent, "uego-log: COM74: no valid answer for 3 s (no answer at all)\n",
         "uego-log: COM74: valid answers again after "},
        {sim::Fault::HangUp,
         "uego-log: COM74: the line is gone (adapter unplugged?); retrying once a second\n",
         "uego-log: COM74 is back; logging resumes\n"},
    };
    for (const Outage& c : cases) {
        SCOPED_TRACE(c.gone);
        auto first = StartController(73, ValuesA);
        auto second = StartController(74, ValuesB);
        // The second controller's terminal is held from before the run until the case ends, in
        // both the silent and the hang-up case.
        const HeldTerminal held(second->SlavePath());
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        // Without `--quiet`, the start line naming both ports is on standard error and is checked
        // below.
        LoggerRun run({"--port", "73", "--port", "74", "--rate", "20", "--format", "precise",
                       "--out", Text(path)});
        // Re-reads the file on each call and counts the records whose cells equal the given string
        // exactly.
        const auto rows = [&](const QString& cells) {
            const QStringList records = FileLines(path).mid(1);
            return std::count_if(records.begin(), records.end(),
                                 [&](const QString& r) { return Cells(r) == cells; });
        };
        ASSERT_TRUE(Eventually([&] { return rows(both) > 5; })) << run.stderrText;
        // The order matters. Rows with both ports' values must exist first; then the fault starts,
        // and the gone line and more than ten one-port rows are awaited before the fault is
        // cleared.
        second->SetFault(c.fault, true);
        ASSERT_TRUE(run.WaitFor(c.gone, run.stderrText)) << run.stderrText;
        ASSERT_TRUE(Eventually([&] { return rows(firstOnly) > 10; })) << run.stderrText;
        // Counted before the fault is cleared, so the later wait needs at least six rows with both
        // ports written after the return.
        const auto bothBefore = rows(both);
        second->SetFault(c.fault, false);
        ASSERT_TRUE(run.WaitFor(c.back, run.stderrText)) << run.stderrText;
        ASSERT_TRUE(Eventually([&] { return rows(both) > bothBefore + 5; })) << run.stderrText;
        ASSERT_EQ(run.End(SIGTERM), 0) << run.stderrText;

        // Each message must appear once, not once per round spent in the outage.
        EXPECT_EQ(Occurrences(run.stderrText, c.gone), 1u) << run.stderrText;
        EXPECT_EQ(Occurrences(run.stderrText, c.back), 1u) << run.stderrText;
        EXPECT_TRUE(run.stderrText.starts_with("uego-log: logging COM73 (" + first->AliasPath() +
                                               "), COM74 (" + second->AliasPath() +
                                               ") at 20 Hz to "))
            << run.stderrText;
        const QStringList records = FileLines(path).mid(1);
        // Every row holds either both ports' values or the first port's alone; no other mix is
        // accepted.
        for (const QString& record : records)
            EXPECT_TRUE(Cells(record) == both || Cells(record) == firstOnly) << Text(record);
        // The empty rows lie in one stretch: the outage.
        const auto firstEmpty = std::find_if(records.begin(), records.end(), [&](const QString& r) {
            return Cells(r) == firstOnly;
        });
        // `lastEmpty.base()` points one past the last one-port row, so the range covers both ends.
        // The earlier wait for more than ten one-port rows ensures both searches find one.
        const auto lastEmpty =
            std::find_if(records.rbegin(), records.rend(),
                         [&](const QString& r) { return Cells(r) == firstOnly; });
        EXPECT_EQ(std::count_if(firstEmpty, lastEmpty.base(),
                                [&](const QString& r) { return Cells(r) == both; }),
                  0);
    }
}

// Two controllers both silent from the start: no row at all, and the run says why.
TEST(LoggerPorts, ARoundWithoutAValidAnswerIsNoRow) {
    // Both emulators are silenced before the logger starts, so no valid answer ever comes.
    auto first = StartController(75, ValuesA);
    auto second = StartController(76, ValuesB);
    first->SetFault(sim::Fault::Silent, true);
    second->SetFault(sim::Fault::Silent, true);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    // `--duration 1` lets the run end by itself. `End` without a signal then yields its status,
    // which must be 1.
    LoggerRun run({"--port", "75", "--port", "76", "--rate", "20", "--duration", "1", "--format",
                   "sheet", "--quiet", "--out", Text(path)});
    EXPECT_EQ(run.End(), 1) << run.stderrText;
    // One reason line per port, in port order.
    EXPECT_EQ(run.stderrText, "uego-log: COM75: no record written: no answer came\n"
                              "uego-log: COM76: no record written: no answer came\n");
    // Only the header line is in the file.
    EXPECT_EQ(FileLines(path).size(), 1);
}

// The sheet format under the C locale: its header, and each port's values where they belong.
TEST(LoggerPorts, SheetRowsCarryEveryPortsColumns) {
    auto first = StartController(77, ValuesA);
    auto second = StartController(78, ValuesB);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    // LC_ALL=C is set through env for the logger alone, not for the test process. Eight names
    // cover two ports' channels, while the supply columns keep the port names.
    ChildProcess run("/usr/bin/env",
                     {"LC_ALL=C", BuildProgramPath("uego-log"), "--port", "77", "--port", "78",
                      "--rate", "20", "--format", "sheet", "--quiet", "--names",
                      "Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8", "--out", Text(path)});
    ASSERT_TRUE(Eventually([&] { return WholeLines(path) > 10; })) << run.stderrText;
    ASSERT_EQ(run.End(SIGTERM), 0) << run.stderrText;
    const QStringList lines = FileLines(path);
    EXPECT_EQ(Text(lines[0]), "Time,Cyl 1 lambda,Cyl 2 lambda,Cyl 3 lambda,Cyl 4 lambda,Cyl 5 "
                              "lambda,Cyl 6 lambda,Cyl 7 lambda,Cyl 8 lambda,COM77 Supply V,COM78 "
                              "Supply V");
    // Under the C locale every value has a dot as its decimal mark, and each row holds eight
    // values then two supplies.
    const QRegularExpression record(QStringLiteral(
        "^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3},0\\.801,0\\.802,0\\.803,0\\.804,"
        "1\\.101,1\\.102,1\\.103,1\\.104,12\\.55,12\\.55$"));
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(record.match(line).hasMatch()) << Text(line);
}

// Options that do not go together with several ports: status 2 and one line that says why.
TEST(LoggerPorts, OptionsThatDoNotFitThePortsAreRefused) {
    // Each refusal is one line that says why, followed by the pointer to the help, with status 2
    // and nothing on standard output.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--port", "1", "--port", "2"},
         "uego-log: --format window logs one port; several ports are logged in the precise and "
         "sheet formats\n"},
        {{"--port", "1", "--port", "2", "--format", "sheet", "--names", "a,b,c,d"},
         "uego-log: --names: 4 names for 2 ports (8 channels)\n"},
        {{"--format", "precise", "--names", "a,b,c,d,e"},
         "uego-log: --names: 5 names for 1 port (4 channels)\n"},
        {{"--format", "precise", "--names", "a,b,,d"},
         "uego-log: --names: 'a,b,,d' holds an empty name\n"},
        {{"--format", "precise", "--names", "a,b,a,d"}, "uego-log: --names: 'a' is given twice\n"},
        {{"--names", "a,b,c,d"},
         "uego-log: --names: the window format has no channel names; the precise and sheet "
         "formats have\n"},
        {{"--port", "3", "--port", "3", "--format", "precise"},
         "uego-log: --port: '3' is given twice\n"},
        {{"--format", "precise", "--port", "1", "--port", "2", "--port", "3", "--port", "4",
          "--port",   "5",       "--port", "6", "--port", "7", "--port", "8", "--port", "9"},
         "uego-log: --port: at most 8 ports in one run\n"},
    };
    // The first case gives no `--format` and is refused as the window format; the `--names` case
    // without a format is refused the same way. So window is what a run without `--format` uses.
    for (const auto& c : cases) {
        LoggerRun run(c.args);
        EXPECT_EQ(run.End(), 2) << c.said;
        EXPECT_EQ(run.stderrText, c.said + "Try 'uego-log --help'.\n");
        EXPECT_EQ(run.stdoutText, "");
    }
}

} // namespace
