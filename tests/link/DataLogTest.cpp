// The data log file: value format, line ends, code page, errors.
#include "link/DataLog.h"
#include "tests/support/CLocale.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/GermanNumbers.h"
#include "tests/support/LogFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

// Exact ties (1.125, 10.25, 1.375, 0.5625) go to the even neighbour.
TEST(DataLog, ValuesAreRoundedToThreeSignificantDigitsAndWrittenWithThreeDecimals) {
    struct Case {
        double value;
        const char* written;
    } cases[] = {
        {0.98765, "0.988"}, {1.0234, "1.020"}, {0.05, "0.050"},     {10.5, "10.500"},
        {65.535, "65.500"}, {1.0, "1.000"},    {0.0, "0.000"},      {0.9995, "1.000"},
        {1.35f, "1.350"},   {0.65f, "0.650"},  {-92.9f, "-92.900"}, {0.001, "0.001"},
        {1.125, "1.120"},   {10.25, "10.200"}, {1.375, "1.380"},    {0.5625, "0.562"},
    };
    // LogValue rounds to three significant digits before it pads to three decimals. For example,
    // 65.535 becomes 65.5 and prints as 65.500, and 1.0234 becomes 1.02 and prints as 1.020. The
    // float literals such as 1.35f are stored slightly off their decimal value and must still
    // print in the short form.
    for (const Case& c : cases)
        EXPECT_EQ(LogValue(c.value), QString::fromLatin1(c.written)) << c.value;
}

TEST(DataLog, ValuesUseTheLocalesDecimalSeparator) {
    WithGermanNumbers([] {
        // Only the separator changes under German number settings, and the rounding stays the
        // same.
        EXPECT_EQ(LogValue(0.98765), QStringLiteral("0,988"));
        EXPECT_EQ(LogValue(65.535), QStringLiteral("65,500"));
    });
}

// Latin-1 under the C locale, as the log always was; UTF-8 under a UTF-8 locale.
TEST(DataLog, LinesEndInCrLfInTheLocalesCharacterSet) {
    const struct {
        const char* locale;
        QByteArray bytes;
    } cases[] = {
        {"C", "Time, CH1\r\n\xe9 ?\r\n"},
        {"C.UTF-8", "Time, CH1\r\n\xc3\xa9 \xe2\x82\xac\r\n"},
    };
    // The character type is saved before the loop and restored after it, because each case
    // switches the process-wide LC_CTYPE.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const auto& c : cases) {
        ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        TDataLog log;
        log.Create(path);
        log.WriteLine(QStringLiteral("Time, CH1"));
        log.WriteLine(QString::fromUtf8("\u00e9 \u20ac"));
        log.Close();
        EXPECT_EQ(FileBytes(path), c.bytes) << c.locale;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

// The main window's Log Start writes the file the operator chose, through a link too; but a
// dangling link makes no file where it points.
TEST(DataLog, CreateFollowsALinkToAFileButNeverCreatesThroughADanglingOne) {
    QTemporaryDir dir;
    const QString chosen = dir.filePath("chosen.csv");
    const QString file = dir.filePath("file.csv");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older content\r\n");
    }
    // QFile::link makes chosen a symbolic link to file. Create through it must replace file's
    // content, not the link.
    ASSERT_TRUE(QFile::link(file, chosen));
    TDataLog log;
    log.Create(chosen);
    log.WriteLine(QStringLiteral("new"));
    log.Close();
    EXPECT_EQ(FileBytes(file), QByteArray("new\r\n"));

    const QString dangling = dir.filePath("dangling.csv");
    const QString missing = dir.filePath("missing.csv");
    ASSERT_TRUE(QFile::link(missing, dangling));
    try {
        // Create should throw before anything is made, leave the log closed and leave no file at
        // the link's target.
        log.Create(dangling);
        ADD_FAILURE() << "created through a dangling link";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Link to a missing file");
    }
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(DataLog, CreateReplacesAnExistingFilesContent) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The older content is longer than the new line. The expected bytes therefore show that
        // Create truncates rather than overwrites in place.
        old.write("an older and much longer content\r\n");
    }
    TDataLog log;
    log.Create(path);
    log.WriteLine(QStringLiteral("new"));
    log.Close();
    EXPECT_EQ(FileBytes(path), QByteArray("new\r\n"));
}

TEST(DataLog, ErrorsNameTheirCause) {
    TDataLog log;
    try {
        log.Create(QStringLiteral("/nonexistent-folder/log.csv"));
        FAIL() << "creating in a missing folder must fail";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    try {
        // /dev/full exists, but it is a device, so it is refused for not being a regular file
        // rather than failing later on write.
        log.Create(QStringLiteral("/dev/full"));
        FAIL() << "a device is not a log file";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Not a regular file");
    }
    EXPECT_FALSE(log.IsOpen());
    // FromErrno maps known errno values to words. Others, such as EIO, give "I/O error" followed
    // by the number, which is 5 here.
    EXPECT_STREQ(EInOutError::FromErrno(ENOSPC).what(), "Disk full");
    EXPECT_STREQ(EInOutError::FromErrno(EACCES).what(), "File access denied");
    EXPECT_STREQ(EInOutError::FromErrno(EIO).what(), "I/O error 5");
}

TEST(DataLog, HeaderAndTimeFollowTheLocalesDateAndTimeFormats) {
    const CLocaleScope locale;
    const struct {
        TDateTime when;
        const char* header;
        const char* time;
    } cases[] = {
        {46000.5, "VORLANX Log V1.0  12/09/25", "12:00:00"},     // 9 Dec 2025, noon
        {45292.0, "VORLANX Log V1.0  01/01/24", "00:00:00"},     // 1 Jan 2024, midnight
        {45657.99999, "VORLANX Log V1.0  12/31/24", "23:59:59"}, // a second before 2025
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogHeaderLine(c.when).toStdString(), c.header);
        EXPECT_EQ(FormatLocaleTime(c.when).toStdString(), c.time);
    }
    EXPECT_STREQ(LogColumnLine, "Time, CH1, CH2, CH3, CH4");
}

TEST(DataLog, HeaderDateFollowsOtherRegionalSettings) {
    WithGermanLocale(LC_TIME, [] {
        // A German time setting gives day.month and a four-digit year. 46000.75 is three quarters
        // of a day, which is 18:00:00.
        EXPECT_EQ(LogHeaderLine(46000.5).toStdString(), "VORLANX Log V1.0  09.12.2025");
        EXPECT_EQ(FormatLocaleTime(46000.75).toStdString(), "18:00:00");
    });
}

TEST(DataLog, ALineTheDiskTakesOnlyInPartLeavesTheFileOnAWholeLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    TDataLog log;
    log.Create(path);
    log.WriteLine(QStringLiteral("first"));
    // The file may grow by three more bytes: the next line goes in part, then fails.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // "first\r\n" is 7 bytes, so a limit of 10 lets only "sec" of the next line in before the
    // write fails. The expected file shows that those three bytes are removed again and that
    // "third" starts on a whole line.
    limited.rlim_cur = rlim_t(7 + 3);
    setrlimit(RLIMIT_FSIZE, &limited);
    EXPECT_THROW(log.WriteLine(QStringLiteral("second")), EInOutError);
    // The limit is restored before the next write, which must then succeed.
    setrlimit(RLIMIT_FSIZE, &saved);
    log.WriteLine(QStringLiteral("third"));
    log.Close();
    EXPECT_EQ(FileBytes(path), QByteArray("first\r\nthird\r\n"));
}

namespace {
// Truncate makes the file hold exactly the given bytes, even an empty array.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// Continuing a log: what the file held stays, and the next line starts a line of its own.
TEST(DataLog, AppendContinuesAnyFileOnALineOfItsOwn) {
    const struct {
        const char* name;
        // FirstLine is expected to be the file's first line without its line end, or empty when
        // there is no file or the file is empty.
        std::optional<QByteArray> held; // none: no file yet
        QByteArray firstLine;
        QByteArray after;
    } cases[] = {
        {"no file", std::nullopt, "", "next\r\n"},
        {"an empty file", QByteArray(""), "", "next\r\n"},
        {"a whole file", QByteArray("first\r\nsecond\r\n"), "first", "first\r\nsecond\r\nnext\r\n"},
        {"one cut mid-line", QByteArray("first\r\nsec"), "first", "first\r\nsec\r\nnext\r\n"},
        {"one byte", QByteArray("f"), "f", "f\r\nnext\r\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        if (c.held)
            WriteFile(path, *c.held);
        TDataLog log;
        try {
            log.Append(path);
        } catch (const EInOutError& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(log.FirstLine().toStdString(), c.firstLine.toStdString()) << c.name;
        log.WriteLine(QStringLiteral("next"));
        log.Close();
        EXPECT_EQ(FileBytes(path).toStdString(), c.after.toStdString()) << c.name;
    }
}

// logrotate's copytruncate cuts the file to nothing while it is written; a header that
// could not be written leaves it empty too. Either way the next line comes after a fresh
// header, at the file's start, whichever way the file was opened.
TEST(DataLog, AFileFoundEmptyBeginsAgainWithAFreshHeader) {
    const struct {
        const char* name;
        // Each open method is called through a member pointer, so the same sequence runs for
        // Create, CreateNew and Append.
        void (TDataLog::*open)(const QString&);
    } opens[] = {
        {"Create", &TDataLog::Create},
        {"CreateNew", &TDataLog::CreateNew},
        {"Append", &TDataLog::Append},
    };
    for (const auto& o : opens) {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        TDataLog log;
        (log.*o.open)(path);
        // made counts calls to the header function. The number in each header shows how many times
        // it has been rebuilt: 1 at WriteHeader, 2 when record 3 finds the file empty, 3 for the
        // WriteHeader that fails, and 4 when record 5 finds the file empty again.
        int made = 0;
        log.SetHeader([&] {
            ++made;
            return QStringList{QStringLiteral("header %1").arg(made), QStringLiteral("columns")};
        });
        log.WriteHeader();
        log.WriteLine(QStringLiteral("record 1"));
        log.WriteLine(QStringLiteral("record 2"));
        EXPECT_EQ(FileBytes(path).toStdString(), "header 1\r\ncolumns\r\nrecord 1\r\nrecord 2\r\n")
            << o.name;
        // Truncating from outside the log stands for copytruncate. The log's next write must
        // notice the empty file and start at offset 0.
        ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 0), 0);
        log.WriteLine(QStringLiteral("record 3"));
        log.WriteLine(QStringLiteral("record 4"));
        EXPECT_EQ(FileBytes(path).toStdString(), "header 2\r\ncolumns\r\nrecord 3\r\nrecord 4\r\n")
            << o.name;

        ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 0), 0);
        // With a size limit of 0, the header cannot be written at all. The file must stay empty,
        // with no partial header left behind.
        WithFileSizeLimit(0, [&] { EXPECT_THROW(log.WriteHeader(), EInOutError) << o.name; });
        EXPECT_EQ(FileBytes(path).toStdString(), "") << o.name;
        log.WriteLine(QStringLiteral("record 5"));
        log.Close();
        EXPECT_EQ(FileBytes(path).toStdString(), "header 4\r\ncolumns\r\nrecord 5\r\n") << o.name;
    }
}

// Standard output (a pipe) found empty is no log begun anew: it never gets the header again.
TEST(DataLog, APipeNeverGetsTheHeaderAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    TDataLog log;
    // Adopt takes the pipe's write end, so the log writes to a descriptor that it did not open.
    log.Adopt(ends[1]);
    log.SetHeader([] { return QStringList{QStringLiteral("header")}; });
    log.WriteHeader();
    log.WriteLine(QStringLiteral("record"));
    log.Close();
    char got[64] = {};
    // Both lines fit in 64 bytes and are already in the pipe when it is read. A failed read gives
    // n = -1, which max turns into an empty string.
    const ssize_t n = ::read(ends[0], got, sizeof got);
    ::close(ends[0]);
    EXPECT_EQ(std::string(got, std::size_t(std::max<ssize_t>(n, 0))), "header\r\nrecord\r\n");
}
