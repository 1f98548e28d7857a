// uego-log with --mqtt, run as a user runs it, against the controller emulator and a real
// mosquitto broker: the records and values arrive, the will when the program is killed,
// and a refused login ends the run at its start.
#include "tests/logger/LoggerController.h"
#include "tests/logger/MqttBroker.h"
#include "tests/support/LogFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Starts the built uego-log with the given arguments as a child process; End, WaitFor and
// stderrText come from ChildProcess.
struct LoggerRun : ChildProcess {
    explicit LoggerRun(const std::vector<std::string>& args)
        : ChildProcess(BuildProgramPath("uego-log"), args) {}
};

// Keeps the subscriber's lines published on the record topic and cuts the topic and its space,
// leaving each record's JSON.
std::vector<std::string> Records(const Subscriber& watcher) {
    std::vector<std::string> records;
    for (const std::string& line : watcher.Lines())
        if (line.starts_with("cell/com41/record "))
            records.push_back(line.substr(std::strlen("cell/com41/record ")));
    return records;
}

TEST(LoggerMqtt, RecordsAndValuesReachTheBrokerAndTheWillSaysOffline) {
    auto controller = StartController(41);
    TestBroker broker;
    Subscriber watcher(broker, "cell/com41/#");
    QTemporaryDir dir;
    const std::string log = dir.filePath("run.csv").toStdString();
    LoggerRun run({"--port", "41", "--rate", "20", "--format", "precise", "--out", log, "--quiet",
                   "--mqtt", broker.Url(), "--mqtt-topic", "cell/com41", "--mqtt-rate", "20"});
    // Up to 60 s for twenty published records; on failure the subscriber's and the logger's texts
    // say why.
    ASSERT_TRUE(
        watcher.ReadUntil([&] { return Records(watcher).size() >= 20; }, std::chrono::seconds(60)))
        << watcher.stdoutText << run.stderrText;
    // Each value also goes to a topic of its own, the lambdas under the channel, supply and
    // warm-up under the port name; the numbers are the emulator's constant answer.
    for (const char* line :
         {"cell/com41/status online", "cell/com41/CH1/lambda 0.988", "cell/com41/CH2/lambda 1.023",
          "cell/com41/CH3/lambda 0.850", "cell/com41/CH4/lambda 1.000",
          "cell/com41/COM41/supply 12.55", "cell/com41/COM41/warmup 0"})
        EXPECT_GE(watcher.Count(line), 1) << line << "\n" << watcher.stdoutText;
    for (const std::string& record : Records(watcher)) {
        QJsonParseError error{};
        // Each record is a JSON object: an ISO time with milliseconds, lambdas keyed by channel,
        // supply and warm-up keyed by port.
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(record), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << record;
        EXPECT_TRUE(QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs).isValid());
        EXPECT_EQ(object["lambda"].toObject()["CH1"].toDouble(), 0.988) << record;
        EXPECT_EQ(object["lambda"].toObject()["CH4"].toDouble(), 1.0) << record;
        EXPECT_EQ(object["supply"].toObject()["COM41"].toDouble(), 12.55) << record;
        EXPECT_EQ(object["warmup"].toObject()["COM41"].toInt(), 0) << record;
    }
    // Offline must not appear while the program runs, or the check after the kill would prove
    // nothing.
    EXPECT_EQ(watcher.Count("cell/com41/status offline"), 0);

    // Killed: no clean end, and the broker publishes the will.
    EXPECT_EQ(run.End(SIGKILL), -1);
    // Killed, the program could not publish offline itself: this offline is the will the broker
    // held for it.
    EXPECT_TRUE(watcher.WaitForLine("cell/com41/status offline")) << watcher.stdoutText;
    // A subscriber that comes after the kill still gets offline, so the will is retained.
    Subscriber late(broker, "cell/com41/status");
    EXPECT_TRUE(late.WaitForLine("cell/com41/status offline")) << late.stdoutText;
}

TEST(LoggerMqtt, ACleanEndSaysOfflineAndTheLogHasEveryRecord) {
    auto controller = StartController(42);
    TestBroker broker;
    Subscriber watcher(broker, "cell/com41/#");
    QTemporaryDir dir;
    const std::string log = dir.filePath("run.csv").toStdString();
    LoggerRun run({"--port", "42", "--rate", "10", "--format", "precise", "--out", log, "--quiet",
                   "--mqtt", broker.Url(), "--mqtt-topic", "cell/com41"});
    ASSERT_TRUE(
        watcher.ReadUntil([&] { return Records(watcher).size() >= 5; }, std::chrono::seconds(60)))
        << run.stderrText;
    // SIGTERM is a clean end: status 0, the program's own offline, and with --quiet nothing on
    // stderr.
    EXPECT_EQ(run.End(SIGTERM), 0) << run.stderrText;
    EXPECT_TRUE(watcher.WaitForLine("cell/com41/status offline")) << watcher.stdoutText;
    EXPECT_EQ(run.stderrText, "");
    // At 10 Hz, the rate of both, the records written reached the broker; a round the busy
    // machine held up by more than half a period shares its slot with the next one.
    const int logged = int(FileBytes(QString::fromStdString(log)).count('\n')) - 1;
    const int published = int(Records(watcher).size());
    // The log's lines minus its header, against those published: at most every logged record
    // arrives, at least three quarters of them, so with 20 logged, 15 must arrive.
    EXPECT_LE(published, logged);
    EXPECT_GE(published, logged * 3 / 4);
}

int LoggedRecords(const std::string& log) {
    // The file is read anew at each call, so the count can be polled as the log grows.
    return int(FileBytes(QString::fromStdString(log)).count('\n')) - 1;
}

// The broker stopped mid-run and started again: the log goes on meanwhile, each change is
// said once, and publishing resumes.
TEST(LoggerMqtt, ABrokerStoppedMidRunLeavesTheLogWholeAndIsSaidGoneAndBack) {
    auto controller = StartController(44);
    TestBroker broker;
    QTemporaryDir dir;
    const std::string log = dir.filePath("run.csv").toStdString();
    LoggerRun run({"--port", "44", "--rate", "10", "--format", "precise", "--out", log, "--quiet",
                   "--mqtt", broker.Url(), "--mqtt-topic", "cell/com44"});
    {
        // In its own scope, so its subscription is gone before the broker stops.
        Subscriber watcher(broker, "cell/com44/record");
        ASSERT_TRUE(watcher.ReadUntil([&] { return watcher.Lines().size() >= 3; },
                                      std::chrono::seconds(60)))
            << run.stderrText;
    }
    broker.Stop();
    // The exact words expected once on stderr; --quiet does not hold them back.
    const std::string gone = "uego-log: MQTT broker " + broker.Url() +
                             " gone (the connection was lost); logging goes on\n";
    ASSERT_TRUE(run.WaitFor(gone, run.stderrText, std::chrono::seconds(60))) << run.stderrText;
    const int before = LoggedRecords(log);
    // The logger says nothing meanwhile: the file is looked at every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Thirty more records are 3 s at 10 Hz; they must come while the broker is down.
    while (LoggedRecords(log) < before + 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(LoggedRecords(log), before + 30) << "the log stopped with the broker";

    broker.Start();
    const std::string back = "uego-log: MQTT broker " + broker.Url() + " back\n";
    ASSERT_TRUE(run.WaitFor(back, run.stderrText, std::chrono::seconds(60))) << run.stderrText;
    // A new subscriber, since the old one's connection ended with the broker; the logger says
    // online again after reconnecting.
    Subscriber watcher(broker, "cell/com44/#");
    EXPECT_TRUE(watcher.WaitForLine("cell/com44/status online")) << watcher.stdoutText;
    EXPECT_TRUE(watcher.ReadUntil(
        [&] {
            const auto lines = watcher.Lines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                       return line.starts_with("cell/com44/record ");
                   }) >= 3;
        },
        std::chrono::seconds(60)))
        << watcher.stdoutText;
    EXPECT_EQ(run.End(SIGTERM), 0);
    // Each change was said exactly once, gone then back, and nothing else.
    EXPECT_EQ(run.stderrText, gone + back);
}

TEST(LoggerMqtt, ARefusedLoginEndsTheRunWithStatusOne) {
    auto controller = StartController(43);
    TestBroker broker(BrokerLogin("bench", "right"));
    // The password comes from the environment, not the command line; it is set for the child's
    // start and removed at once so later tests do not see it.
    qputenv("UEGO_MQTT_PASSWORD", "wrong");
    LoggerRun run(
        {"--port", "43", "--out", "/dev/null", "--mqtt", broker.Url(), "--mqtt-user", "bench"});
    qunsetenv("UEGO_MQTT_PASSWORD");
    // A refused login ends the run with status 1 and one line naming the broker and the reason.
    EXPECT_EQ(run.End(), 1);
    EXPECT_EQ(run.stderrText,
              "uego-log: MQTT broker " + broker.Url() + ": login refused: not authorised\n");
    // No request reached the controller: the refusal ended the run before the port was asked
    // anything.
    EXPECT_EQ(controller->LiveRequestCount(), 0u) << "the run went on";
}

} // namespace
