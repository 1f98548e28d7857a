// uego-log's text and file names as a user meets them: a file named with bytes that are not
// UTF-8 is made under those bytes, and a sheet log under Japanese or Korean settings keeps
// its dates whole, in UTF-8 behind a byte-order mark.
#include "chart/LogReader.h"
#include "core/DateTime.h"
#include "tests/logger/LoggerController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GermanNumbers.h"
#include "tests/support/LogFiles.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The names in a folder, as bytes.
std::vector<std::string> Names(const QString& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// The environment variable set for the object's lifetime (the program inherits it).
class Environment {
public:
    Environment(const char* name, const QByteArray& value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~Environment() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST(LoggerText, AFileNameKeepsItsBytes) {
    auto controller = StartController(80);
    QTemporaryDir dir;
    const std::string name = "bad\xff\xfe.csv";
    ChildProcess run(BuildProgramPath("uego-log"),
                     {"--port", "80", "--duration", "0.5", "--format", "precise", "--out",
                      QFile::encodeName(dir.path()).toStdString() + "/" + name, "--quiet"});
    EXPECT_EQ(run.End(), 0) << run.stderrText;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
    // Qt's own names cannot hold these bytes, so the folder is emptied by them.
    ::unlink((QFile::encodeName(dir.path()).toStdString() + "/" + name).c_str());
}

// Under Japanese and Korean settings: the sheet log in UTF-8 behind a byte-order mark with
// its dates in ISO 8601, which spreadsheets in those languages read; the main window's log
// with the date and clock in the locale's words, whole, which the chart reads.
TEST(LoggerText, LogsUnderJapaneseAndKoreanSettingsKeepTheirDates) {
    const struct {
        const char* locale;
        const char* date;  // the window log's header date
        const char* clock; // a window log record's clock
    } cases[] = {
        {"ja_JP.UTF-8", "\\d{4}\u5e74\\d\\d\u6708\\d\\d\u65e5",
         "\\d\\d\u6642\\d\\d\u5206\\d\\d\u79d2"},
        {"ko_KR.UTF-8", "\\d{4}\ub144 \\d\\d\uc6d4 \\d\\d\uc77c",
         "\\d\\d\uc2dc \\d\\d\ubd84 \\d\\d\ucd08"},
    };
    auto controller = StartController(81);
    const auto run = [](const QString& path, const char* format) {
        ChildProcess log(BuildProgramPath("uego-log"),
                         {"--port", "81", "--duration", "1", "--format", format, "--out",
                          path.toStdString(), "--quiet"});
        EXPECT_EQ(log.End(), 0) << log.stderrText;
    };
    for (const auto& c : cases)
        WithTestLocale(c.locale, {LC_CTYPE}, [&] {
            SCOPED_TRACE(c.locale);
            Environment all("LC_ALL", c.locale);
            QTemporaryDir dir;
            const QString sheet = dir.filePath("sheet.csv");
            run(sheet, "sheet");
            const QByteArray bytes = FileBytes(sheet);
            ASSERT_TRUE(bytes.startsWith("\xef\xbb\xbfTime,CH1 lambda,CH2 lambda,CH3 lambda,"
                                         "CH4 lambda,Supply V\r\n"))
                << bytes.left(80).toStdString();
            const QList<QByteArray> lines = bytes.split('\n');
            ASSERT_GE(lines.size(), 3);
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},"
                                           "0\\.988,1\\.023,0\\.850,1\\.000,\\d+\\.\\d\\d\r$"))
                            .match(QString::fromLatin1(lines[1]))
                            .hasMatch())
                << lines[1].toStdString();

            const QString window = dir.filePath("window.csv");
            run(window, "window");
            const QStringList text =
                QString::fromUtf8(FileBytes(window)).split(QStringLiteral("\r\n"));
            ASSERT_GE(text.size(), 4);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^VORLANX Log V1\\.0  ") +
                                           QString::fromUtf8(c.date) + QLatin1Char('$'))
                            .match(text[0])
                            .hasMatch())
                << text[0].toStdString();
            EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + QString::fromUtf8(c.clock) +
                                           QStringLiteral(", 0\\.988, 1\\.020, 0\\.850, 1\\.000$"))
                            .match(text[2])
                            .hasMatch())
                << text[2].toStdString();
            TLogParser chart;
            chart.Feed(FileBytes(window).toStdString());
            EXPECT_EQ(chart.State(), TLogParser::TState::Log);
            EXPECT_EQ(chart.Malformed(), 0u);
            ASSERT_EQ(chart.Series().Size(), std::size_t(text.size() - 3));
            EXPECT_EQ(chart.Series().Value(0, 0), 0.988f);
            EXPECT_TRUE(ParseLogDate(chart.Date())) << chart.Date().toStdString();
        });
}
