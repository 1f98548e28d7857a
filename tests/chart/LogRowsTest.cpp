// The chart's reading of uego-log's logs of several controllers, precise and sheet: the
// channel names, a series a controller holding the rows where it had values, and a log
// followed while it grows.
#include "chart/LogReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Opening in Append mode adds the bytes after whatever the file already holds, so two calls can
// grow one file in pieces. Because ASSERT_TRUE is used in a void helper, a failed open returns
// from Append only, and the calling test goes on.
void Append(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes.data(), qint64(bytes.size()));
}

// Two controllers in one precise log. The first controller's values are the first four cylinder
// columns and the second's are the last four, as the expected series show. Row two carries only
// the first controller, and row three only the second. Row four gives the first controller zeros
// with a warm-up cell of 1.
const std::string TwoPrecise =
    "time,elapsed_s,Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8,COM5 supply_v,COM6 "
    "supply_v,COM5 warmup,COM6 warmup\r\n"
    "2025-12-09T14:03:27.100+01:00,0.100,0.901,0.902,0.903,0.904,1.101,1.102,1.103,1.104,"
    "12.55,12.60,0,0\r\n"
    "2025-12-09T14:03:27.200+01:00,0.200,0.911,0.912,0.913,0.914,,,,,12.55,,0,\r\n"
    "2025-12-09T14:03:27.300+01:00,0.300,,,,,1.121,1.122,1.123,1.124,,12.60,,0\r\n"
    "2025-12-09T14:03:27.400+01:00,0.400,0.000,0.000,0.000,0.000,1.131,1.132,1.133,1.134,"
    "12.55,12.60,1,0\r\n";

// The same run as sheet text, with semicolons and decimal commas. There are no warm-up columns,
// and row four leaves the first controller's cells empty, so both layouts should give equal
// series.
const std::string TwoSheet = "Time;Cyl 1 lambda;Cyl 2 lambda;Cyl 3 lambda;Cyl 4 lambda;Cyl 5 "
                             "lambda;Cyl 6 lambda;Cyl 7 lambda;Cyl 8 lambda;COM5 Supply V;COM6 "
                             "Supply V\r\n"
                             "09.12.2025 14:03:27,100;0,901;0,902;0,903;0,904;1,101;1,102;1,103;"
                             "1,104;12,55;12,60\r\n"
                             "09.12.2025 14:03:27,200;0,911;0,912;0,913;0,914;;;;;12,55;\r\n"
                             "09.12.2025 14:03:27,300;;;;;1,121;1,122;1,123;1,124;;12,60\r\n"
                             "09.12.2025 14:03:27,400;;;;;1,131;1,132;1,133;1,134;;12,60\r\n";

// Both layouts are expected to give these bare names, so the " lambda" suffix of the sheet header
// is not part of a channel name.
const QStringList Cylinders{"Cyl 1", "Cyl 2", "Cyl 3", "Cyl 4", "Cyl 5", "Cyl 6", "Cyl 7", "Cyl 8"};

struct Expected {
    double time;
    float first; // the controller's first channel
    float last;  // its fourth
};

// The size is asserted first so that the loop never indexes past a short series. Channel values
// are compared exactly because the parsed text should give the same float as the literal, while
// time gets a tolerance of 1e-9 seconds.
void ExpectSeries(const TLogSeries& series, const std::vector<Expected>& records) {
    ASSERT_EQ(series.Size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_NEAR(series.Time(i), records[i].time, 1e-9) << i;
        EXPECT_EQ(series.Value(0, i), records[i].first) << i;
        EXPECT_EQ(series.Value(3, i), records[i].last) << i;
    }
}

TEST(LogRows, EachControllerHasTheRowsWhereItHadValues) {
    const struct {
        const char* name;
        const std::string& bytes;
        TLogParser::TFormat format;
        // The number of warm-up records each layout should report: 1 for the precise log's fourth
        // row, and 0 for the sheet, which has no warm-up cells.
        std::size_t warmUp;
    } cases[] = {
        {"precise", TwoPrecise, TLogParser::TFormat::Precise, 1},
        {"sheet", TwoSheet, TLogParser::TFormat::Sheet, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLogParser parser;
        parser.Feed(c.bytes);
        EXPECT_EQ(parser.State(), TLogParser::TState::Log);
        EXPECT_EQ(parser.Format(), c.format);
        EXPECT_EQ(parser.Malformed(), 0u);
        EXPECT_EQ(parser.Controllers(), 2u);
        EXPECT_EQ(parser.ChannelNames(), Cylinders);
        // The rows' clock in seconds since midnight: 14·3600 + 3·60 + 27 = 50607. Series times are
        // expected to be this plus the fraction, with the date and the +01:00 offset not added.
        const double t = 14 * 3600 + 3 * 60 + 27;
        // The first controller keeps rows one and two only. Row three is empty for it, and row
        // four holds either empty cells or, in the precise log, a warm-up record that is counted
        // but not charted.
        ExpectSeries(parser.Series(0), {{t + 0.1, 0.901f, 0.904f}, {t + 0.2, 0.911f, 0.914f}});
        ExpectSeries(
            parser.Series(1),
            {{t + 0.1, 1.101f, 1.104f}, {t + 0.3, 1.121f, 1.124f}, {t + 0.4, 1.131f, 1.134f}});
        EXPECT_EQ(parser.WarmUpRecords(), c.warmUp);
    }
}

// Rows that do not fit the header are skipped and counted; a header of neither layout
// is no log.
TEST(LogRows, RowsThatDoNotFitTheHeaderAreMalformed) {
    TLogParser parser;
    // Three rows under the precise header, each expected to be malformed. The first has eight
    // cells instead of fourteen, the second leaves one of the first controller's four values
    // empty, and the third has a warm-up cell of 2.
    parser.Feed(TwoPrecise.substr(0, TwoPrecise.find('\n') + 1) +
                "2025-12-09T14:03:27.100+01:00,0.100,0.901,0.902,0.903,0.904,12.55,0\r\n"
                "2025-12-09T14:03:27.100+01:00,0.100,0.901,,0.903,0.904,,,,,12.55,,0,\r\n"
                "2025-12-09T14:03:27.100+01:00,0.100,0.901,0.902,0.903,0.904,,,,,12.55,,2,\r\n");
    EXPECT_EQ(parser.Malformed(), 3u);
    EXPECT_EQ(parser.Series(0).Size(), 0u);
    // The first header has two supply_v and warm-up columns with no controller prefix. The second
    // ends in "Supply" rather than "Supply V", and the third names its channels AFR rather than
    // lambda. Each must be refused.
    for (const std::string header : {"time,elapsed_s,a,b,c,d,e,f,g,h,supply_v,supply_v,w,w",
                                     "Time;a lambda;b lambda;c lambda;d lambda;Supply",
                                     "Time;a AFR;b AFR;c AFR;d AFR;Supply V"}) {
        TLogParser other;
        // A header line alone is enough for the parser to decide the state.
        other.Feed(header + "\r\n");
        EXPECT_EQ(other.State(), TLogParser::TState::NotALog) << header;
    }
}

// One controller with named channels reads as any precise log of one, with its names.
TEST(LogRows, OneNamedControllerKeepsItsNames) {
    TLogParser parser;
    parser.Feed("time,elapsed_s,Front,Rear,Left,Right,supply_v,warmup\r\n"
                "2025-12-09T14:03:27.100+01:00,0.100,0.901,0.902,0.903,0.904,12.55,0\r\n");
    EXPECT_EQ(parser.Controllers(), 1u);
    EXPECT_EQ(parser.ChannelNames(), QStringList({"Front", "Rear", "Left", "Right"}));
    // Series() without an index is expected to give the single controller's series.
    EXPECT_EQ(parser.Series().Size(), 1u);
}

// Rows appended in pieces, a line cut in two, are taken as they complete.
TEST(LogRows, AGrowingLogIsFollowed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    // The cut falls inside the second data row. The first piece therefore ends with the header,
    // one whole row and a row without its line end.
    const std::size_t cut = TwoPrecise.find("0.911");
    Append(path, TwoPrecise.substr(0, cut));
    TLogFollower follower;
    // Open reads what is there. The whole first row gives each controller one record, and the
    // unfinished row must not be counted yet.
    follower.Open(path);
    EXPECT_EQ(follower.Parser().Series(0).Size(), 1u);
    EXPECT_EQ(follower.Parser().Series(1).Size(), 1u);
    Append(path, TwoPrecise.substr(cut));
    // Poll is expected to report true once the file has grown.
    EXPECT_TRUE(follower.Poll());
    // These counts equal those from reading the whole text at once. Together with Malformed
    // staying 0, they show that the cut row was joined before it was parsed.
    EXPECT_EQ(follower.Parser().Series(0).Size(), 2u);
    EXPECT_EQ(follower.Parser().Series(1).Size(), 3u);
    EXPECT_EQ(follower.Parser().Malformed(), 0u);
}

} // namespace
