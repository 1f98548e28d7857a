// uego-log's command line and its precise record line.
#include "logger/LogOptions.h"
#include "link/Frames.h"
#include "logger/UegoLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Parses a command line that must come out as a run; any other command fails the current test,
// naming the arguments joined by spaces. The options are returned either way, so the caller's
// checks still run. A usage error thrown here escapes to the test, and gtest reports it as a
// failure.
TLogOptions Parsed(const QStringList& arguments) {
    TLogOptions options;
    EXPECT_EQ(ParseLogOptions(arguments, options), TLogCommand::Run)
        << arguments.join(' ').toStdString();
    return options;
}

TEST(LogOptions, DefaultsAreTenHertzWindowFormatToStandardOutputOnPortOne) {
    // An empty command line gives the defaults. MaxRate, Duration, Quiet and WaitForPort all test
    // false, so each stays off unless it is asked for.
    const TLogOptions options = Parsed({});
    EXPECT_EQ(options.Port, 1);
    EXPECT_EQ(options.Rate, 10);
    EXPECT_FALSE(options.MaxRate);
    EXPECT_TRUE(options.ToStandardOutput());
    EXPECT_EQ(options.Format, TLogFormat::Window);
    EXPECT_FALSE(options.Duration);
    EXPECT_FALSE(options.Quiet);
    EXPECT_EQ(options.Existing, TExistingOutput::Refuse);
    EXPECT_FALSE(options.WaitForPort);
}

TEST(LogOptions, EveryOptionIsRead) {
    // Options are read alike as "--name value" or "--name=value", and the word max for --rate sets
    // MaxRate.
    const TLogOptions options =
        Parsed({"--port", "5", "--rate=max", "--out", "run.csv", "--format", "precise",
                "--duration=2.5", "--quiet", "--wait-for-port", "--append"});
    EXPECT_EQ(options.Port, 5);
    EXPECT_TRUE(options.MaxRate);
    EXPECT_EQ(options.Out, QStringLiteral("run.csv"));
    EXPECT_FALSE(options.ToStandardOutput());
    EXPECT_EQ(options.Format, TLogFormat::Precise);
    EXPECT_EQ(options.Duration, 2.5);
    EXPECT_TRUE(options.Quiet);
    EXPECT_TRUE(options.WaitForPort);
    EXPECT_EQ(options.Existing, TExistingOutput::Append);

    // A fractional rate is kept as given, and "-" as the output means standard output. A repeated
    // --format keeps the last one. --force with a file means Replace, and --append given twice is
    // still Append.
    EXPECT_EQ(Parsed({"--rate", "33.5"}).Rate, 33.5);
    EXPECT_TRUE(Parsed({"--out", "-"}).ToStandardOutput());
    EXPECT_EQ(Parsed({"--format", "precise", "--format", "window"}).Format, TLogFormat::Window);
    EXPECT_EQ(Parsed({"--format", "sheet"}).Format, TLogFormat::Sheet);
    EXPECT_EQ(Parsed({"--force", "--out", "run.csv"}).Existing, TExistingOutput::Replace);
    EXPECT_EQ(Parsed({"--append", "--append", "--out", "run.csv"}).Existing,
              TExistingOutput::Append);
}

TEST(LogOptions, HelpAndVersionWinOverTheRest) {
    // --help wins even after a valid --port. The returned command, not the options, tells the
    // caller what to do.
    TLogOptions options;
    EXPECT_EQ(ParseLogOptions({"--port", "3", "--help"}, options), TLogCommand::Help);
    EXPECT_EQ(ParseLogOptions({"--version"}, options), TLogCommand::Version);
}

// Each command line is refused with its message.
void ExpectRefused(const std::vector<std::pair<QStringList, std::string>>& cases) {
    // Each case must throw EUsageError with exactly its message. A line that is accepted fails
    // through ADD_FAILURE and the loop goes on. An exception of any other type leaves the loop and
    // fails the whole test.
    for (const auto& [arguments, message] : cases) {
        TLogOptions options;
        try {
            ParseLogOptions(arguments, options);
            ADD_FAILURE() << arguments.join(' ').toStdString() << " was accepted";
        } catch (const EUsageError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(LogOptions, BadOptionsNameTheOptionAndWhatIsWrong) {
    // Every message starts with the option it blames, and ranges include both ends. A number too
    // large to convert, such as twenty nines, is reported as out of range, not as "not a whole
    // number". "nan" is refused as not a number. Of --append and --force, the message names
    // whichever comes second. --force with "-" as the output is refused like no --out at all.
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{"--port", "0"}, "--port: '0' is out of range (1..255)"},
        {{"--port", "256"}, "--port: '256' is out of range (1..255)"},
        {{"--port", "x"}, "--port: 'x' is not a whole number"},
        {{"--port", "99999999999999999999"},
         "--port: '99999999999999999999' is out of range (1..255)"},
        {{"--port", "1.5"}, "--port: '1.5' is not a whole number"},
        {{"--port"}, "--port needs a value"},
        {{"--rate", "0"}, "--rate: '0' is out of range (0.1..1000)"},
        {{"--rate", "fast"}, "--rate: 'fast' is not a number"},
        {{"--rate", "nan"}, "--rate: 'nan' is not a number"},
        {{"--format", "csv"}, "--format: 'csv' is not one of window, precise, sheet"},
        {{"--format", "design"}, "--format: 'design' is not one of window, precise, sheet"},
        {{"--append", "--force", "--out", "a"}, "--force: --append and --force exclude each other"},
        {{"--force", "--append", "--out", "a"},
         "--append: --append and --force exclude each other"},
        {{"--append"}, "--append needs --out FILE"},
        {{"--force", "--out", "-"}, "--force needs --out FILE"},
        {{"--wait-for-port=1"}, "--wait-for-port takes no value"},
        {{"--force=yes"}, "--force takes no value"},
        {{"--duration", "-1"}, "--duration: '-1' is out of range (0.001..1000000000)"},
        {{"--answer-timeout", "0"}, "--answer-timeout: '0' is out of range (1..60000)"},
        {{"--answer-timeout", "1.5"}, "--answer-timeout: '1.5' is not a whole number"},
        {{"--out", ""}, "--out: '' is not a file name"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"run.csv"}, "unexpected argument 'run.csv'"},
    };
    ExpectRefused(cases);
}

TLiveBuf LiveBufOf(std::vector<std::uint8_t> frame) {
    // Appends frames::Checksum over the given bytes, then stores byte i at position i + 1, so the
    // first byte goes at 1, not 0. A 16-byte frame below thus fills positions 1 to 17.
    frame.push_back(frames::Checksum(frame.data(), frame.size()));
    TLiveBuf buffer;
    for (std::size_t i = 0; i < frame.size(); ++i)
        buffer.Store(int(i) + 1, frame[i]);
    return buffer;
}

TEST(PreciseFormat, RecordHoldsStampElapsedLambdasSupplyAndWarmUp) {
    // The record is: the stamp with milliseconds and its UTC offset, elapsed seconds to three
    // decimals (1.23456 becomes 1.235, 0 becomes 0.000), four channels to three decimals, the
    // supply to two, then the warm-up flag as 0 or 1.
    const QDateTime when(QDate(2025, 12, 9), QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 3600);
    const TLiveBuf running = LiveBufOf(
        {0xC0, 0x11, 0x27, 0x03, 0xE8, 0x05, 0xDC, 0xFF, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 200});
    EXPECT_EQ(
        PreciseRecordLine(when, 1.23456, running),
        QStringLiteral("2025-12-09T12:00:00.250+01:00,1.235,1.000,1.500,65.535,0.001,12.55,0"));
    const TLiveBuf warming = LiveBufOf(
        {0xC0, 0x11, 0x27, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0, 1, 0, 0, 255});
    // An offset of -4 * 3600 s is written as -04:00. The time 23:59:59.999 keeps its milliseconds
    // and is not rounded into the next day.
    const QDateTime west(QDate(2025, 6, 1), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, -4 * 3600);
    EXPECT_EQ(
        PreciseRecordLine(west, 0, warming),
        QStringLiteral("2025-06-01T23:59:59.999-04:00,0.000,1.000,1.000,1.000,1.000,16.00,1"));
    // The header names the same eight columns in the same order as the record.
    EXPECT_STREQ(PreciseHeaderLine, "time,elapsed_s,ch1,ch2,ch3,ch4,supply_v,warmup");
}

} // namespace

namespace {

// ---- --mqtt ----

TEST(LogOptions, MqttOptionsAreRead) {
    // The file holds the password followed by a newline, and the expected value has no newline, so
    // it is stripped. UEGO_MQTT_PASSWORD is set too, yet the file wins. QTemporaryDir removes the
    // file when dir goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath("password");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("from file\n");
    out.close();
    qputenv("UEGO_MQTT_PASSWORD", "from env");
    const TLogOptions options = Parsed(
        {"--rate", "20", "--mqtt", "mqtts://broker:8884", "--mqtt-topic", "cell/3", "--mqtt-user",
         "bench", "--mqtt-password-file", file, "--mqtt-ca", "ca.crt", "--mqtt-rate", "5"});
    ASSERT_TRUE(options.Mqtt);
    EXPECT_EQ(options.Mqtt->Broker.Url().toStdString(), "mqtts://broker:8884");
    EXPECT_EQ(options.Mqtt->Prefix.toStdString(), "cell/3");
    EXPECT_EQ(options.Mqtt->User.toStdString(), "bench");
    EXPECT_EQ(options.Mqtt->Password.toStdString(), "from file");
    EXPECT_EQ(options.Mqtt->CaFile.toStdString(), "ca.crt");
    EXPECT_EQ(options.Mqtt->Rate, 5);

    // Without a password file, the password comes from UEGO_MQTT_PASSWORD. The topic prefix
    // defaults to DefaultMqttPrefix(). The MQTT rate follows the default poll rate of 10.
    const TLogOptions fromEnv = Parsed({"--mqtt", "mqtt://broker", "--mqtt-user", "bench"});
    EXPECT_EQ(fromEnv.Mqtt->Password.toStdString(), "from env");
    EXPECT_EQ(fromEnv.Mqtt->Prefix, DefaultMqttPrefix());
    EXPECT_EQ(fromEnv.Mqtt->Rate, 10);
    // Unset here so that the variable does not reach later parses or tests.
    qunsetenv("UEGO_MQTT_PASSWORD");
    // Without --mqtt-rate, the MQTT rate follows --rate (4 gives 4), but --rate max gives 10. With
    // no --mqtt at all, Mqtt stays empty.
    EXPECT_EQ(Parsed({"--rate", "4", "--mqtt", "mqtt://b"}).Mqtt->Rate, 4);
    EXPECT_EQ(Parsed({"--rate", "max", "--mqtt", "mqtt://b"}).Mqtt->Rate, 10);
    EXPECT_FALSE(Parsed({}).Mqtt);
}

TEST(LogOptions, MqttOptionsThatCannotBeRunAreRefused) {
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{"--mqtt", "broker"}, "--mqtt: 'broker' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {{"--mqtt-topic", "x"}, "the --mqtt-... options need --mqtt URL"},
        {{"--mqtt", "mqtt://b", "--mqtt-topic", "a/#"},
         "--mqtt-topic: 'a/#' is not a topic prefix (no +, # or / at the end)"},
        {{"--mqtt", "mqtt://b", "--mqtt-ca", "ca.crt"}, "--mqtt-ca needs an mqtts:// URL"},
        {{"--mqtt", "mqtt://b", "--mqtt-rate", "20"},
         "--mqtt-rate: '20' is above the poll rate (--rate 10)"},
        {{"--mqtt", "mqtt://b", "--mqtt-password-file", "p"},
         "--mqtt-password-file needs --mqtt-user"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "/nonexistent/p"},
         "--mqtt-password-file: cannot read the password file /nonexistent/p: No such file or "
         "directory"},
        {{"--mqtt-password", "x"}, "unknown option '--mqtt-password'"},
    };
    ExpectRefused(cases);
}

// --port again adds a port, the first staying Port; --names are read trimmed, in order.
TEST(LogOptions, SeveralPortsAndTheirNames) {
    // With no --port, PortNumbers is {1}. Otherwise it lists every --port in the order given, with
    // the first also in Port.
    const TLogOptions one = Parsed({});
    EXPECT_EQ(one.PortNumbers(), std::vector<int>{1});
    // --names splits on commas and trims each name (" a" becomes "a", "b " becomes "b") but keeps
    // inner spaces ("Cyl 12"). Twelve names against three ports are accepted.
    const TLogOptions options = Parsed({"--port", "5", "--port=9", "--port", "6", "--format",
                                        "sheet", "--names", " a,b ,c,d,e,f,g,h,i,j,k,Cyl 12"});
    EXPECT_EQ(options.Port, 5);
    EXPECT_EQ(options.PortNumbers(), std::vector<int>({5, 9, 6}));
    EXPECT_EQ(options.Names,
              QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "Cyl 12"}));
}

} // namespace
