// Publishing rows to an MQTT broker: the topics and payloads of a row, the rate and the
// bounded queue, and the publisher against a real mosquitto broker: retained values and
// status, records, the broker going and coming back, a refused login and certificate.
#include "logger/MqttPublisher.h"
#include "tests/logger/MqttBroker.h"
#include "tests/support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Converts to std::string so that gtest prints a mismatched topic or payload as readable text.
std::string Text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Reads an ISO time with milliseconds and offset; text that does not parse gives an invalid
// QDateTime, which then fails the comparisons that use it.
QDateTime At(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// Two controllers; the second's third channel had no valid value.
TMqttRow TwoPortRow() {
    TMqttRow row;
    row.Time = At("2026-12-13T05:56:44.011+01:00");
    row.Ports = {{"COM5", 12.345, false, true}, {"COM6", 13.8, true, true}};
    // The names hold '/', '+', '#' and quotes, so the tests can check that topics replace some
    // characters while the JSON record keeps every name as given.
    row.Channels = {{"Cyl 1", 0.9187, true}, {"Cyl 2", 1.0, true},    {"Cyl 3", 0.85, true},
                    {"Cyl 4", 1.2345, true}, {"Cyl/5+#", 0.7, true},  {"Cyl 6", 0.98, true},
                    {"Cyl 7", 0.99, false},  {"Cyl \"8\"", 1.5, true}};
    return row;
}

// Order expected: each valid channel's lambda in channel order (Cyl 7 is skipped), then each
// port's supply and warmup, then one record that is not retained. Lambda has three decimals,
// supply two, and warmup is 0 or 1. In topics, "Cyl/5+#" becomes "Cyl_5__", while quotes pass
// through unchanged.
TEST(MqttMessages, ARowGivesRetainedValuesThenOneRecord) {
    const std::vector<TMqttMessage> messages = MqttMessages("uego/bench", TwoPortRow());
    const std::vector<std::tuple<std::string, std::string, bool>> expected{
        {"uego/bench/Cyl 1/lambda", "0.919", true},
        {"uego/bench/Cyl 2/lambda", "1.000", true},
        {"uego/bench/Cyl 3/lambda", "0.850", true},
        {"uego/bench/Cyl 4/lambda", "1.234", true}, // 1.2345 lies just below as a double
        {"uego/bench/Cyl_5__/lambda", "0.700", true},
        {"uego/bench/Cyl 6/lambda", "0.980", true},
        {"uego/bench/Cyl \"8\"/lambda", "1.500", true},
        {"uego/bench/COM5/supply", "12.35", true}, // 12.345 lies just above
        {"uego/bench/COM5/warmup", "0", true},
        {"uego/bench/COM6/supply", "13.80", true},
        {"uego/bench/COM6/warmup", "1", true},
        {"uego/bench/record",
         R"({"time":"2026-12-13T05:56:44.011+01:00","lambda":{"Cyl 1":0.919,"Cyl 2":1.000,)"
         R"("Cyl 3":0.850,"Cyl 4":1.234,"Cyl/5+#":0.700,"Cyl 6":0.980,"Cyl \"8\"":1.500},)"
         R"("supply":{"COM5":12.35,"COM6":13.80},"warmup":{"COM5":0,"COM6":1}})",
         false},
    };
    // The sizes are checked first so that the indexing below stays in range.
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text(messages[i].Topic), std::get<0>(expected[i]));
        EXPECT_EQ(Text(messages[i].Payload), std::get<1>(expected[i]));
        // The topic is streamed with the failure so that a retain mismatch names its message.
        EXPECT_EQ(messages[i].Retain, std::get<2>(expected[i])) << std::get<0>(expected[i]);
    }
}

TEST(MqttMessages, TheRecordReadsAsJsonWithTheNamesAsGiven) {
    // The record is the last message, as the test above shows.
    const QByteArray record = MqttMessages("p", TwoPortRow()).back().Payload;
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(record, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // The record's time text is parsed back and must give the row's own time.
    EXPECT_EQ(At(object["time"].toString().toLatin1().constData()), TwoPortRow().Time);
    const QJsonObject lambda = object["lambda"].toObject();
    // Seven, not eight: Cyl 7 had no valid value, so it is left out of the record as well as the
    // topics.
    EXPECT_EQ(lambda.size(), 7);
    // In JSON the name keeps its '/', '+' and '#', and the escaped quotes decode back to the
    // original name.
    EXPECT_DOUBLE_EQ(lambda["Cyl/5+#"].toDouble(), 0.7);
    EXPECT_DOUBLE_EQ(lambda["Cyl \"8\""].toDouble(), 1.5);
    EXPECT_FALSE(lambda.contains("Cyl 7"));
    EXPECT_DOUBLE_EQ(object["supply"].toObject()["COM6"].toDouble(), 13.8);
    EXPECT_EQ(object["warmup"].toObject()["COM6"].toInt(), 1);
}

TEST(MqttMessages, APortWithoutAValidAnswerGivesNothing) {
    TMqttRow row = TwoPortRow();
    row.Ports[0].Valid = false;
    // The first four channels are made invalid together with the first port.
    for (int i = 0; i < 4; ++i)
        row.Channels[std::size_t(i)].Valid = false;
    const std::vector<TMqttMessage> messages = MqttMessages("p", row);
    for (const TMqttMessage& message : messages)
        EXPECT_EQ(message.Topic.indexOf("COM5"), -1) << Text(message.Topic);
    EXPECT_EQ(Text(messages.back().Payload).find("Cyl 1"), std::string::npos);
    // The supply object keeps only the port that is still valid.
    EXPECT_NE(Text(messages.back().Payload).find(R"("supply":{"COM6":13.80})"), std::string::npos);

    row.Ports[1].Valid = false;
    for (TMqttChannelValue& channel : row.Channels)
        channel.Valid = false;
    // With no valid port and no valid channel, nothing at all is produced, not even a record.
    EXPECT_TRUE(MqttMessages("p", row).empty());
}

// Local time east and west of UTC, and UTC itself, keep their offset in the record.
TEST(MqttMessages, TheRecordsTimeKeepsItsOffset) {
    // An offset east of UTC, one west of it, and UTC itself; UTC is written as "Z" rather than
    // "+00:00", and milliseconds always have three digits.
    const std::vector<std::pair<QDateTime, std::string>> cases{
        {QDateTime(QDate(2026, 12, 13), QTime(5, 56, 44, 11), QTimeZone(3600)),
         "2026-12-13T05:56:44.011+01:00"},
        {QDateTime(QDate(2026, 7, 1), QTime(23, 0, 0, 999), QTimeZone(-5 * 3600)),
         "2026-07-01T23:00:00.999-05:00"},
        {QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 0), QTimeZone::utc()),
         "2026-01-02T00:00:00.000Z"},
    };
    for (const auto& [time, text] : cases) {
        TMqttRow row = TwoPortRow();
        row.Time = time;
        const std::string record = Text(MqttMessages("p", row).back().Payload);
        // starts_with also checks that "time" is the record's first key.
        EXPECT_TRUE(record.starts_with(R"({"time":")" + text + '"')) << record;
    }
}

// ParseMqttUrl returns nullopt on success. Without a port, mqtt defaults to 1883 and mqtts to
// 8883. An IPv6 host loses its brackets, and a lone trailing '/' is accepted.
TEST(MqttUrl, ReadsHostAndPortAndRefusesTheRest) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool tls;
    };
    for (const Case& c : {Case{"mqtt://broker.local", "broker.local", 1883, false},
                          Case{"mqtt://10.0.0.5:1884", "10.0.0.5", 1884, false},
                          Case{"mqtts://broker", "broker", 8883, true},
                          Case{"mqtts://[::1]:8884/", "::1", 8884, true}}) {
        // A fresh broker for each case, so no field left from the previous case can satisfy the
        // checks.
        TMqttBroker broker;
        EXPECT_EQ(ParseMqttUrl(c.url, broker), std::nullopt) << c.url;
        EXPECT_EQ(broker.Host.toStdString(), c.host);
        EXPECT_EQ(broker.Port, c.port);
        EXPECT_EQ(broker.Tls, c.tls);
    }
    // Refused inputs: no scheme, a wrong scheme, no host, user info, a path, a port above 65535,
    // and a query.
    for (const char* bad : {"broker:1883", "http://broker", "mqtt://", "mqtt://user@broker",
                            "mqtt://broker/topic", "mqtt://broker:99999", "mqtt://broker?x=1"}) {
        TMqttBroker broker;
        EXPECT_NE(ParseMqttUrl(bad, broker), std::nullopt) << bad;
    }
    TMqttBroker v6;
    v6.Host = "::1";
    v6.Port = 1883;
    // Url() puts the brackets back around an IPv6 host so that the port stays separable.
    EXPECT_EQ(v6.Url().toStdString(), "mqtt://[::1]:1883");
}

TEST(MqttPassword, TheFilesFirstLineElseTheEnvironment) {
    QTemporaryDir dir;
    const QString file = dir.filePath("password");
    // The file ends its first line with CRLF; the expected password keeps its inner space and
    // loses the CR.
    ASSERT_TRUE(WriteTextFile(file, "s3cret word\r\nsecond line\n"));
    // The variable is set before the file is read, so the file is shown to win even when the
    // environment has a value.
    qputenv("UEGO_MQTT_PASSWORD", "from env");
    EXPECT_EQ(MqttPassword(file).toStdString(), "s3cret word");
    EXPECT_EQ(MqttPassword({}).toStdString(), "from env");
    qunsetenv("UEGO_MQTT_PASSWORD");
    EXPECT_EQ(MqttPassword({}).toStdString(), "");
    // A named file that does not exist throws instead of giving an empty password.
    EXPECT_THROW(MqttPassword(dir.filePath("none")), std::runtime_error);
}

TEST(MqttRateGate, OneRowPerSlot) {
    using Clock = TMqttRateGate::Clock;
    struct Case {
        double pollHz;
        double publishHz;
        // Odd rounds arrive this many milliseconds late.
        int jitterMs; // every other round this much late
        int passedOf100;
    };
    // Slots are centred on the multiples of the period from the first row: 100 rows at 50 Hz
    // span 1.98 s, and so reach into 21 slots of 0.1 s.
    for (const Case c : {Case{10, 10, 0, 100}, Case{10, 10, 40, 100}, Case{50, 10, 0, 21},
                         Case{50, 10, 5, 21}, Case{10, 1, 0, 11}, Case{100, 10, 3, 11}}) {
        TMqttRateGate gate(c.publishHz);
        // The clock's epoch serves as the first row's time, so slot centres fall on whole
        // multiples of the period.
        const Clock::time_point start{};
        int passed = 0;
        for (int round = 0; round < 100; ++round) {
            // The time is rounded to whole microseconds so that, for example, 50 Hz gives exactly
            // 20000 µs per round.
            const auto at = start +
                            std::chrono::microseconds(std::llround(round * 1e6 / c.pollHz)) +
                            std::chrono::milliseconds(round % 2 ? c.jitterMs : 0);
            passed += gate.Pass(at) ? 1 : 0;
        }
        EXPECT_EQ(passed, c.passedOf100) << c.pollHz << " Hz polled, " << c.publishHz
                                         << " Hz published, " << c.jitterMs << " ms late";
    }
}

TEST(MqttQueue, AFullQueueDropsItsOldestRowsAndCountsThem) {
    // Room for three rows; each push beyond that pushes out the oldest one.
    TMqttQueue queue(3);
    for (int i = 0; i < 5; ++i) {
        TMqttRow row;
        row.Time = At("2026-12-13T05:56:44.000Z").addSecs(i);
        queue.Push(row);
    }
    // Five pushes into three places drop the first two rows.
    EXPECT_EQ(queue.Dropped(), 2);
    // Front gives an id together with the row; the same id is later passed to PopPublished.
    const auto front = queue.Front();
    ASSERT_TRUE(front);
    // The front is the third row pushed, one second after the second dropped row.
    EXPECT_EQ(front->second.Time, At("2026-12-13T05:56:46.000Z"));
    queue.PopPublished(front->first);
    // A second pop with the same id removes nothing more, so the next front is the fourth row.
    queue.PopPublished(front->first); // taken once
    EXPECT_EQ(queue.Front()->second.Time, At("2026-12-13T05:56:47.000Z"));
    queue.DropAll();
    // The two earlier drops plus the two rows still queued make four.
    EXPECT_EQ(queue.Dropped(), 4);
    EXPECT_FALSE(queue.Front());
}

// ---- Against a real broker ----------------------------------------------------------------

TMqttRow SinglePortRow(double lambda, double supply = 12.55) {
    // The row carries the current time; CH4 is invalid, so it never appears on the broker.
    TMqttRow row;
    row.Time = QDateTime::currentDateTime();
    row.Ports = {{"COM7", supply, false, true}};
    row.Channels = {
        {"CH1", lambda, true}, {"CH2", 1.0234, true}, {"CH3", 0.85, true}, {"CH4", 1.0, false}};
    return row;
}

// EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
// value.
TMqttSettings Settings(const TestBroker& broker, const char* scheme = "mqtt") {
    TMqttSettings settings;
    EXPECT_EQ(ParseMqttUrl(QString::fromStdString(broker.Url(scheme)), settings.Broker),
              std::nullopt);
    settings.Prefix = "uego/test";
    return settings;
}

// A publisher whose rate gate sees a second pass between rows, and whose lines are kept.
struct Publisher {
    explicit Publisher(const TMqttSettings& settings) : publisher(settings) {
        // Each call advances one second, starting at 1 s. The lambdas capture this, so the object
        // must stay where it was built.
        publisher.Now = [this] { return TMqttPublisher::Clock::time_point{} + 1s * ++calls; };
        // Kept lines let tests require silence, or the exact gone and back messages.
        publisher.OnMessage = [this](const QString& line) { lines << line; };
    }
    // Only an exact, whole-line match counts.
    bool Said(const QString& line) const { return lines.count(line) > 0; }

    TMqttPublisher publisher;
    QStringList lines;
    int calls = 0;
};

TEST(MqttPublisher, PublishesRetainedValuesAndRecordsAndGoesOfflineAtTheEnd) {
    TestBroker broker;
    Subscriber watcher(broker, "uego/test/#");
    Publisher p(Settings(broker));
    // Start returns nullopt when it has connected.
    ASSERT_EQ(p.publisher.Start(), std::nullopt);
    // Waiting for the status confirms that the publisher is connected and the watcher receives,
    // before any row goes out.
    ASSERT_TRUE(watcher.WaitForLine("uego/test/status online")) << watcher.stdoutText;

    p.publisher.Publish(SinglePortRow(0.98765));
    p.publisher.Publish(SinglePortRow(0.5, 11.0));
    // Reads until both records have arrived; the value lines come before them.
    ASSERT_TRUE(watcher.ReadUntil([&] {
        const auto lines = watcher.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const auto& l) { return l.starts_with("uego/test/record "); }) == 2;
    }));
    std::vector<std::string> values;
    for (const std::string& line : watcher.Lines())
        if (!line.starts_with("uego/test/record "))
            values.push_back(line);
    // CH4 had no valid value: nothing of it.
    EXPECT_EQ(values,
              std::vector<std::string>({"uego/test/status online", "uego/test/CH1/lambda 0.988",
                                        "uego/test/CH2/lambda 1.023", "uego/test/CH3/lambda 0.850",
                                        "uego/test/COM7/supply 12.55", "uego/test/COM7/warmup 0",
                                        "uego/test/CH1/lambda 0.500", "uego/test/CH2/lambda 1.023",
                                        "uego/test/CH3/lambda 0.850", "uego/test/COM7/supply 11.00",
                                        "uego/test/COM7/warmup 0"}));
    for (const std::string& line : watcher.Lines()) {
        if (!line.starts_with("uego/test/record "))
            continue;
        QJsonParseError error{};
        const QJsonDocument record = QJsonDocument::fromJson(
            QByteArray::fromStdString(line.substr(std::strlen("uego/test/record "))), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        // Only the valid channels are present, and CH4 is not.
        EXPECT_EQ(record["lambda"].toObject().keys(), QStringList({"CH1", "CH2", "CH3"}));
        EXPECT_TRUE(record["supply"].toObject().contains("COM7"));
    }

    // One who comes later gets the latest values and the status, kept by the broker, and no
    // record.
    Subscriber late(broker, "uego/test/#");
    // Warmup is a row's last value topic, so it is waited for before checking the other retained
    // lines.
    ASSERT_TRUE(late.WaitForLine("uego/test/COM7/warmup 0")) << late.stdoutText;
    const std::vector<std::string> retained{
        "uego/test/status online",    "uego/test/CH1/lambda 0.500",  "uego/test/CH2/lambda 1.023",
        "uego/test/CH3/lambda 0.850", "uego/test/COM7/supply 11.00", "uego/test/COM7/warmup 0"};
    for (const std::string& line : retained)
        EXPECT_TRUE(late.WaitForLine(line)) << line << "\n" << late.stdoutText;

    p.publisher.Stop();
    EXPECT_TRUE(watcher.WaitForLine("uego/test/status offline")) << watcher.stdoutText;
    // The count is of rows, not messages: two rows each sent several messages.
    EXPECT_EQ(p.publisher.Published(), 2);
    EXPECT_EQ(p.publisher.Dropped(), 0);
    EXPECT_TRUE(p.lines.isEmpty()) << p.lines.join('\n').toStdString();
    // A subscriber that joins after Stop still gets "offline", so the offline status is retained
    // too.
    Subscriber after(broker, "uego/test/status");
    EXPECT_TRUE(after.WaitForLine("uego/test/status offline")) << after.stdoutText;
    const auto lines = late.Lines();
    // Records are not retained, so the late subscriber got none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.starts_with("uego/test/record"); }),
              0);
}

TEST(MqttPublisher, RowsFasterThanTheRateAreLeftOut) {
    TestBroker broker;
    Subscriber watcher(broker, "uego/test/CH1/lambda");
    TMqttSettings settings = Settings(broker);
    // Two rows a second means slots of 0.5 s.
    settings.Rate = 2;
    TMqttPublisher publisher(settings);
    TMqttPublisher::Clock::time_point now{};
    // The clock returns the test's own variable, so the gate sees exactly the times set below.
    publisher.Now = [&] { return now; };
    ASSERT_EQ(publisher.Start(), std::nullopt);
    // 10 Hz for 1 s into slots of 0.5 s centred on 0, 0.5 and 1 s: the rows at 0, 0.3 and 0.8 s.
    for (int i = 0; i < 10; ++i) {
        // The lambda identifies the row that passed: 0.903 is the row at 0.3 s.
        publisher.Publish(SinglePortRow(0.9 + i / 1000.0));
        now += 100ms;
    }
    // After the loop the time is 1.0 s; 0.3 s more gives 1.3 s, inside the slot centred on 1.5 s,
    // which covers 1.25 to 1.75 s.
    now += 300ms;
    publisher.Publish(SinglePortRow(0.777)); // 1.3 s: the next slot
    ASSERT_TRUE(watcher.WaitForLine("uego/test/CH1/lambda 0.777")) << watcher.stdoutText;
    // The watcher only follows CH1, so each row that passed shows as exactly one line.
    EXPECT_EQ(watcher.Lines(), std::vector<std::string>(
                                   {"uego/test/CH1/lambda 0.900", "uego/test/CH1/lambda 0.903",
                                    "uego/test/CH1/lambda 0.908", "uego/test/CH1/lambda 0.777"}));
    EXPECT_EQ(publisher.Published(), 4);
}

TEST(MqttPublisher, ABrokerGoneAndBackIsSaidOnceEachAndPublishingResumes) {
    TestBroker broker;
    TMqttSettings settings = Settings(broker);
    // Room for five rows while the broker is away.
    settings.QueueRows = 5;
    Publisher p(settings);
    const QString url = QString::fromStdString(broker.Url());
    ASSERT_EQ(p.publisher.Start(), std::nullopt);
    p.publisher.Publish(SinglePortRow(0.9));
    ASSERT_TRUE(WaitUntil([&] { return p.publisher.Published() == 1; }, 30000));

    broker.Stop();
    const QString gone = "MQTT broker " + url + " gone (the connection was lost); logging goes on";
    ASSERT_TRUE(WaitUntil([&] { return !p.lines.isEmpty(); }, 30000));
    // Exactly one line about the loss.
    EXPECT_EQ(p.lines.join('\n').toStdString(), gone.toStdString());
    for (int i = 0; i < 12; ++i) // more than the queue holds, while the broker is away
        p.publisher.Publish(SinglePortRow(0.601 + i / 1000.0));
    // Twelve rows into five places: the seven oldest are dropped, and the newest five (0.608 to
    // 0.612) wait.
    EXPECT_EQ(p.publisher.Dropped(), 7);
    // Tries fail meanwhile (at once, 1 s and 2 s later), and are not said again.
    const int tries = p.publisher.ConnectTries();
    // Waits for at least two more failed tries, so the check below shows that failed retries added
    // no lines.
    ASSERT_TRUE(WaitUntil([&] { return p.publisher.ConnectTries() >= tries + 2; }, 30000));

    broker.Start();
    const QString back = "MQTT broker " + url + " back";
    ASSERT_TRUE(WaitUntil([&] { return p.Said(back); }, 60000)) << p.lines.join('\n').toStdString();
    // The exact join shows that "back" was said once and that the failed tries in between said
    // nothing.
    EXPECT_EQ(p.lines.join('\n').toStdString(), (gone + '\n' + back).toStdString());
    // The row sent before the loss plus the five queued rows make six.
    ASSERT_TRUE(WaitUntil([&] { return p.publisher.Published() == 6; }, 30000));
    Subscriber watcher(broker, "uego/test/#");
    EXPECT_TRUE(watcher.WaitForLine("uego/test/status online")) << watcher.stdoutText;
    // 0.612 is the last queued row (i = 11); it is retained, so a watcher that joins afterwards
    // still gets it.
    EXPECT_TRUE(watcher.WaitForLine("uego/test/CH1/lambda 0.612")) << watcher.stdoutText;
    p.publisher.Publish(SinglePortRow(0.7));
    EXPECT_TRUE(watcher.WaitForLine("uego/test/CH1/lambda 0.700")) << watcher.stdoutText;
    // Sending the queued rows after the broker returned dropped nothing more.
    EXPECT_EQ(p.publisher.Dropped(), 7);
}

TEST(MqttPublisher, ABrokerAwayAtTheStartIsWaitedFor) {
    // Nothing listens on this port, so connecting is refused.
    const int port = FreeLoopbackPort();
    TMqttSettings settings;
    ASSERT_EQ(ParseMqttUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(port), settings.Broker),
              std::nullopt);
    Publisher p(settings);
    // A broker that is absent does not fail the start, unlike a refused login or certificate; it
    // is only reported.
    ASSERT_EQ(p.publisher.Start(), std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return !p.lines.isEmpty(); }, 30000));
    EXPECT_EQ(p.lines.join('\n').toStdString(),
              "MQTT broker mqtt://127.0.0.1:" + std::to_string(port) +
                  " gone (connection refused); logging goes on");
}

TEST(MqttPublisher, ALoginTheBrokerRefusesEndsTheStart) {
    // The broker accepts only this user and password.
    TestBroker broker(BrokerLogin("bench", "right"));
    struct Case {
        const char* user;
        const char* password;
        std::optional<std::string> error;
    };
    // Wrong password, wrong user and empty credentials all give the same refusal text.
    const std::string refused = "MQTT broker " + broker.Url() + ": login refused: ";
    for (const Case& c :
         {Case{"bench", "right", std::nullopt}, Case{"bench", "wrong", refused + "not authorised"},
          Case{"other", "right", refused + "not authorised"},
          Case{"", "", refused + "not authorised"}}) {
        TMqttSettings settings = Settings(broker);
        settings.User = c.user;
        settings.Password = c.password;
        Publisher p(settings);
        const std::optional<QString> error = p.publisher.Start();
        EXPECT_EQ(error ? std::optional(error->toStdString()) : std::nullopt, c.error)
            << c.user << "/" << c.password;
        // The publisher is connected exactly when Start reported no error.
        EXPECT_EQ(p.publisher.Connected(), !c.error);
    }
}

TEST(MqttPublisher, ACertificateThatFailsEndsTheStart) {
    TestBroker broker(BrokerTls, true);
    const QString dir = broker.Dir().path();
    struct Case {
        QString ca;
        std::optional<std::string> error;
    };
    for (const Case& c : {Case{dir + "/ca.crt", std::nullopt},
                          Case{dir + "/other.crt", "MQTT broker " + broker.Url("mqtts") +
                                                       ": TLS failed: certificate verify failed"},
                          Case{dir + "/none.crt",
                               "MQTT CA file " + dir.toStdString() + "/none.crt cannot be read"}}) {
        // A new watcher for each case sees only that case's status.
        Subscriber watcher(broker, "uego/test/status");
        TMqttSettings settings = Settings(broker, "mqtts");
        settings.CaFile = c.ca;
        Publisher p(settings);
        const std::optional<QString> error = p.publisher.Start();
        EXPECT_EQ(error ? std::optional(error->toStdString()) : std::nullopt, c.error)
            << c.ca.toStdString();
        // Only a start that succeeded is expected to have published "online".
        if (!c.error) {
            EXPECT_TRUE(watcher.WaitForLine("uego/test/status online")) << watcher.stdoutText;
        }
    }
}

} // namespace
