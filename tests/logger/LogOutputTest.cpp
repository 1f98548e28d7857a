// The logger's output alone, on real files: a log continued keeps its one header, a file of
// another kind is left as it is, and warm-up leaves the main window's formats without records.
#include "logger/LogOutput.h"
#include "tests/logger/LoggerTestSupport.h"
#include "tests/support/CLocale.h"
#include "tests/support/LogFiles.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The cachestat system call's number, the same on every architecture (Linux 6.5 and later).
constexpr long CachestatCall = 451;

namespace {

const QByteArray Header = "time,elapsed_s,ch1,ch2,ch3,ch4,supply_v,warmup\r\n";
const QByteArray OldRecord =
    "2025-12-09T11:59:00.000+01:00,0.100,0.988,1.023,0.850,1.000,12.55,0\r\n";
const QByteArray NewRecord =
    "2025-12-09T12:00:00.250+01:00,1.500,1.000,1.500,65.535,0.001,12.55,0\r\n";

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TLogOptions Options(const QString& path, TExistingOutput existing,
                    TLogFormat format = TLogFormat::Precise) {
    TLogOptions options;
    options.Out = path;
    options.Existing = existing;
    options.Format = format;
    return options;
}

void Stamp(TLogOutput& output) {
    output.PreciseNow = [] {
        return QDateTime(QDate(2025, 12, 9), QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 3600);
    };
}

TEST(LogOutput, AppendContinuesAWholeLogAnEmptyFileAndOneCutMidLine) {
    struct Case {
        const char* name;
        QByteArray before, after;
    };
    const Case cases[] = {
        {"a whole log", Header + OldRecord, Header + OldRecord + NewRecord},
        {"an empty file", "", Header + NewRecord},
        {"a log cut mid-line", Header + OldRecord + "2025-12-09T11:59:00.1",
         Header + OldRecord + "2025-12-09T11:59:00.1\r\n" + NewRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        WriteFile(path, c.before);
        TLogOutput output(Options(path, TExistingOutput::Append));
        Stamp(output);
        output.Open();
        output.Record(Warm, std::chrono::duration<double>(1.5));
        output.Close();
        EXPECT_EQ(FileBytes(path), c.after);
        EXPECT_EQ(output.Records(), 1);
    }
}

TEST(LogOutput, AFileItMayNotWriteIsRefusedInWordsAndLeftAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("other.csv");
    const QByteArray other = "VORLANX Log V1.0  12/09/25\r\nTime, CH1, CH2, CH3, CH4\r\n";
    WriteFile(path, other);
    struct Case {
        TExistingOutput existing;
        QString refusal;
    };
    const Case cases[] = {
        {TExistingOutput::Append, path + ": not a log of the precise format; not continued"},
        {TExistingOutput::Refuse, path + " exists; --append continues it, --force replaces it"},
    };
    for (const Case& c : cases) {
        TLogOutput output(Options(path, c.existing));
        try {
            output.Open();
            ADD_FAILURE() << "opened";
        } catch (const EOutputRefused& e) {
            EXPECT_EQ(QString::fromLocal8Bit(e.what()), c.refusal);
        }
        EXPECT_EQ(FileBytes(path), other);
    }
    TLogOutput directory(Options(dir.path(), TExistingOutput::Replace));
    try {
        directory.Open();
        ADD_FAILURE() << "opened";
    } catch (const EOutputRefused& e) {
        EXPECT_EQ(QString::fromLocal8Bit(e.what()), dir.path() + ": Not a regular file");
    }
}

// A sheet log written under settings with the other separator is not continued, and says so;
// under its own settings it is, with or without a byte-order mark ahead of its header.
TEST(LogOutput, ASheetLogIsContinuedOnlyUnderItsOwnRegionalSettings) {
    CLocaleScope c;
    const struct {
        const char* name;
        QByteArray header;
        const char* refusal;
    } cases[] = {
        {"German settings", "Time;CH1 lambda;CH2 lambda;CH3 lambda;CH4 lambda;Supply V\r\n",
         ": a sheet log written under other regional settings, its fields separated by \";\" "
         "where these take \",\"; not continued"},
        {"these settings", "Time,CH1 lambda,CH2 lambda,CH3 lambda,CH4 lambda,Supply V\r\n",
         nullptr},
        {"these settings in UTF-8",
         "\xef\xbb\xbfTime,CH1 lambda,CH2 lambda,CH3 lambda,CH4 lambda,Supply V\r\n", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("sheet.csv");
        WriteFile(path, k.header);
        TLogOutput output(Options(path, TExistingOutput::Append, TLogFormat::Sheet));
        try {
            output.Open();
            output.Close();
            EXPECT_EQ(k.refusal, nullptr) << "continued";
        } catch (const EOutputRefused& e) {
            ASSERT_NE(k.refusal, nullptr) << e.what();
            EXPECT_EQ(QString::fromLocal8Bit(e.what()), path + QString::fromLatin1(k.refusal));
        }
        EXPECT_EQ(FileBytes(path), k.header);
    }
}

TEST(LogOutput, WarmUpIsRecordedOnlyInThePreciseFormat) {
    QTemporaryDir dir;
    const QString precise = dir.filePath("precise.csv");
    TLogOutput output(Options(precise, TExistingOutput::Refuse));
    Stamp(output);
    output.Open();
    output.Record(WarmingUp, std::chrono::duration<double>(0.0004));
    output.Close();
    EXPECT_EQ(FileBytes(precise),
              Header + "2025-12-09T12:00:00.250+01:00,0.000,1.000,1.500,65.535,0.001,12.55,1\r\n");

    for (const TLogFormat format : {TLogFormat::Window, TLogFormat::Sheet}) {
        const QString path = dir.filePath(LogFormatName(format));
        TLogOutput window(Options(path, TExistingOutput::Refuse, format));
        window.Open();
        const QByteArray header = FileBytes(path);
        window.Record(WarmingUp, std::chrono::duration<double>(1));
        window.Close();
        EXPECT_EQ(window.Records(), 0);
        EXPECT_EQ(FileBytes(path), header) << LogFormatName(format).toStdString();
    }
}

// The pages of the file that are written but not yet on the disk, as the kernel counts them;
// none when it cannot tell.
std::optional<unsigned long long> DirtyPages(const QString& path) {
    struct {
        __u64 offset, length; // the whole file
    } range{0, 0};
    struct {
        __u64 cached, dirty, writeback, evicted, recentlyEvicted;
    } pages{};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const long result = ::syscall(CachestatCall, fd, &range, &pages, 0);
    ::close(fd);
    if (result != 0)
        return std::nullopt;
    return pages.dirty;
}

int ProcNumber(const char* path) {
    return FileBytes(QString::fromLatin1(path)).trimmed().toInt();
}

// A record is handed to the disk within a second, not when the kernel gets to it (its dirty
// pages wait 30 s by default). The wait is bounded well below that, and a file system that
// keeps no dirty pages (tmpfs) cannot tell.
TEST(LogOutput, ARecordIsOnTheDiskWithinASecondNotWhenTheKernelWritesItBack) {
    const int kernelWriteBackMs = 10 * ProcNumber("/proc/sys/vm/dirty_expire_centisecs");
    if (kernelWriteBackMs < 20000)
        GTEST_SKIP() << "the kernel writes dirty pages back after " << kernelWriteBackMs << " ms";
    const int waitMs = kernelWriteBackMs / 2;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/sync-XXXXXX")); // on a disk
    const QString path = dir.filePath("run.csv");
    TLogOutput output(Options(path, TExistingOutput::Refuse));
    output.Open();
    if (!DirtyPages(path) || *DirtyPages(path) == 0)
        GTEST_SKIP() << "the file system shows no dirty pages";
    ASSERT_TRUE(WaitUntil([&] { return DirtyPages(path) == 0u; }, waitMs)) << "the header";
    output.Record(Warm, std::chrono::duration<double>(1));
    if (DirtyPages(path) == 0u) // the kernel wrote it back at once, as it may under load
        GTEST_SKIP() << "the record was on the disk before it could be looked at";
    EXPECT_TRUE(WaitUntil([&] { return DirtyPages(path) == 0u; }, waitMs)) << "the record";
    output.Close();
}

} // namespace
