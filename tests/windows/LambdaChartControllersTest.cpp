// The lambda chart with a log of several controllers: the legend names every channel, each
// channel is drawn, hidden and counted on its own, and a log that uego-log writes from
// several controllers is followed as it grows.
#include "tests/windows/WindowsRig.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/LogFiles.h"
#include "windows/ChartPlot.h"
#include "windows/LambdaChart.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {
TLambdaChartForm* OpenChart() {
    Form1->Chart1->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(LambdaChartForm));
    return LambdaChartForm;
}

void Append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Rows of two controllers a tenth of a second apart from 10:00:00; the second has no values
// in the rows `gapFrom` to `gapTo`.
QByteArray Rows(int from, int count, bool sheet, int gapFrom = -1, int gapTo = -1) {
    QByteArray text;
    for (int i = from; i < from + count; ++i) {
        const bool second = i < gapFrom || i > gapTo;
        const QString clock = QStringLiteral("10:00:%1.%2")
                                  .arg(i / 10, 2, 10, QLatin1Char('0'))
                                  .arg(i % 10 * 100, 3, 10, QLatin1Char('0'));
        const QString first = i == 5 ? QStringLiteral("0.700,0.910,0.920,0.930")
                                     : QStringLiteral("0.900,0.910,0.920,0.930");
        const QString other =
            second ? QStringLiteral("1.100,1.110,1.120,1.130") : QStringLiteral(",,,");
        QString line = sheet ? QStringLiteral("09.12.2025 %1,%2,%3,12.55,%4")
                                   .arg(clock, first, other, second ? "12.60" : "")
                             : QStringLiteral("2025-12-09T%1Z,%2.%3,%4,%5,12.55,%6,0,%7")
                                   .arg(clock)
                                   .arg(i / 10)
                                   .arg(i % 10 * 100, 3, 10, QLatin1Char('0'))
                                   .arg(first, other, second ? "12.60" : "", second ? "0" : "");
        text += line.toLatin1() + "\r\n";
    }
    return text;
}

const QByteArray PreciseHeader =
    "time,elapsed_s,Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8,COM5 supply_v,COM6 "
    "supply_v,COM5 warmup,COM6 warmup\r\n";
const QByteArray SheetHeader =
    "Time,Cyl 1 lambda,Cyl 2 lambda,Cyl 3 lambda,Cyl 4 lambda,Cyl 5 lambda,Cyl 6 lambda,Cyl 7 "
    "lambda,Cyl 8 lambda,COM5 Supply V,COM6 Supply V\r\n";

// Two controllers' logs, precise and sheet: eight boxes named as the log names them,
// figures for each channel, a channel hidden on its own, and rows appended followed.
TEST(LambdaChartControllers, ALogOfTwoControllersShowsEightNamedChannels) {
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "precise");
        WindowsRig rig;
        QTemporaryDir dir;
        const QString path = dir.filePath("v8.csv");
        Append(path, (sheet ? SheetHeader : PreciseHeader) + Rows(0, 200, sheet, 50, 59));
        TLambdaChartForm* chart = OpenChart();
        chart->OpenLog(path);
        const TLogParser& parser = chart->Log().Parser();
        ASSERT_EQ(parser.Controllers(), 2u);
        EXPECT_EQ(parser.Malformed(), 0u);
        ASSERT_EQ(chart->ChannelBox.size(), 8u);
        ASSERT_EQ(chart->StatsLabel.size(), 8u);
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(chart->ChannelBox[n]->text(), QStringLiteral("Cyl %1").arg(n + 1));
            EXPECT_TRUE(chart->ChannelBox[n]->isVisible()) << n;
        }
        EXPECT_TRUE(chart->StatsLabel[0]->text().startsWith(QStringLiteral("min 0.700")))
            << chart->StatsLabel[0]->text().toStdString();
        EXPECT_TRUE(chart->StatsLabel[0]->text().contains(QStringLiteral("max 0.900")));
        EXPECT_TRUE(chart->StatsLabel[7]->text().contains(QStringLiteral("mean 1.130")))
            << chart->StatsLabel[7]->text().toStdString();

        // Each record has a pixel column of its own: one point a record and channel, the
        // second controller's rows without values left out.
        ASSERT_GT(chart->Plot->Area().width(), 200);
        chart->Plot->repaint();
        EXPECT_EQ(chart->Plot->DrawnPoints(), 4u * 200u + 4u * 190u);
        chart->ChannelBox[6]->setChecked(false);
        chart->Plot->repaint();
        EXPECT_FALSE(chart->Plot->ChannelVisible(6));
        EXPECT_TRUE(chart->Plot->ChannelVisible(2));
        EXPECT_EQ(chart->Plot->DrawnPoints(), 4u * 200u + 3u * 190u);
        EXPECT_TRUE(chart->StatsLabel[6]->text().endsWith(QStringLiteral("\u2014")));

        // The export writes one controller's columns: not offered for two.
        EXPECT_FALSE(chart->ExportCsvAction->isEnabled());
        EXPECT_THROW(chart->ExportCsv(dir.filePath("export.csv")), std::runtime_error);
        EXPECT_FALSE(QFile::exists(dir.filePath("export.csv")));

        chart->UnitBox->setCurrentIndex(1); // AFR gasoline
        EXPECT_TRUE(chart->StatsLabel[4]->text().contains(QStringLiteral("min 16.17")))
            << chart->StatsLabel[4]->text().toStdString();

        Append(path, Rows(200, 50, sheet));
        ASSERT_TRUE(WaitUntil([&] { return parser.Series(1).Size() == 240; }));
        EXPECT_EQ(parser.Series(0).Size(), 250u);
        ASSERT_TRUE(WaitUntil([&] { return chart->Plot->X1() >= parser.Series(1).BackTime(); }))
            << "the view keeps up with the rows";
        chart->UnitBox->setCurrentIndex(0);
    }
}

// Back to the live view: the four channels of the main window again, in the tool bar.
TEST(LambdaChartControllers, TheLiveViewHasItsFourChannelsAgain) {
    WindowsRig rig;
    QTemporaryDir dir;
    const QString path = dir.filePath("v8.csv");
    Append(path, PreciseHeader + Rows(0, 20, false));
    TLambdaChartForm* chart = OpenChart();
    chart->OpenLog(path);
    ASSERT_EQ(chart->ChannelBox.size(), 8u);
    chart->ShowLive();
    ASSERT_EQ(chart->ChannelBox.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(chart->ChannelBox[n]->text(), QStringLiteral("CH%1").arg(n + 1));
        EXPECT_TRUE(chart->ChannelBox[n]->isVisible());
    }
    EXPECT_EQ(chart->Plot->Channels(), 4);
    EXPECT_TRUE(chart->ExportCsvAction->isEnabled());
}

// uego-log logging two controllers in the precise format; the chart follows the file.
TEST(LambdaChartControllers, FollowsALogOfTwoControllersThatUegoLogIsWriting) {
    WindowsRig rig;
    std::vector<std::unique_ptr<sim::ControllerEmulator>> controllers;
    for (int k = 0; k < 2; ++k) {
        sim::EmulatorOptions options;
        options.port = 81 + k;
        options.warmupSeconds = 0;
        options.pattern = k == 0 ? sim::LambdaPattern::Sweep : sim::LambdaPattern::Engine;
        controllers.push_back(std::make_unique<sim::ControllerEmulator>(options));
        controllers.back()->Start();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("v8.csv");
    ChildProcess logger(BuildProgramPath("uego-log"),
                        {"--port", "81", "--port", "82", "--rate", "20", "--format", "precise",
                         "--names", "Cyl 1,Cyl 2,Cyl 3,Cyl 4,Cyl 5,Cyl 6,Cyl 7,Cyl 8", "--out",
                         path.toStdString(), "--quiet"});
    ASSERT_TRUE(WaitUntil([&] { return FileBytes(path).count("\r\n") >= 20; }, 60000))
        << logger.stderrText;
    TLambdaChartForm* chart = OpenChart();
    chart->OpenLog(path);
    const TLogParser& parser = chart->Log().Parser();
    ASSERT_EQ(parser.Controllers(), 2u);
    const std::size_t first = parser.Series(1).Size();
    ASSERT_TRUE(WaitUntil([&] { return parser.Series(1).Size() >= first + 40; }, 60000))
        << "new rows appear";
    EXPECT_EQ(logger.End(SIGTERM), 0) << logger.stderrText;
    EXPECT_EQ(parser.Malformed(), 0u);
    EXPECT_EQ(chart->ChannelBox[4]->text(), QStringLiteral("Cyl 5"));
    chart->Plot->repaint();
    SaveScreenshot(chart, "chart-two-controllers.png");
}
} // namespace
