// The logger's output file given as a symbolic link: --force replaces the link itself and
// --append follows it only to a regular file of the same user, so nothing is ever written or
// created where a link points, as root or as an ordinary user.
#include "logger/LogOutput.h"
#include "tests/logger/LoggerTestSupport.h"
#include "tests/support/LogFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t Nobody = 65534;

// The effective user and group for the object's lifetime, back to root after it.
class EffectiveUser {
public:
    explicit EffectiveUser(uid_t user) : FSwitched(user != ::geteuid()) {
        if (FSwitched) {
            EXPECT_EQ(::setegid(user), 0);
            EXPECT_EQ(::seteuid(user), 0);
        }
    }
    ~EffectiveUser() {
        if (FSwitched) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;

private:
    bool FSwitched;
};

const QByteArray Header = "time,elapsed_s,ch1,ch2,ch3,ch4,supply_v,warmup\r\n";
const QByteArray Old = "2025-12-09T11:59:00.000+01:00,0.100,0.988,1.023,0.850,1.000,12.55,0\r\n";
const QByteArray New = "2025-12-09T12:00:00.250+01:00,1.500,1.000,1.500,65.535,0.001,12.55,0\r\n";
const QByteArray Secret = "root:x:0:0:root:/root:/bin/bash";

enum class TTarget { Others, Own, Missing };

struct LinkCase {
    const char* name;
    TExistingOutput existing;
    TTarget target;
    QByteArray held;        // what the target holds
    const char* refusal;    // none: the output opens; "%1" the link, "%2" the target
    QByteArray pathAfter;   // what the path reads as afterwards
    QByteArray targetAfter; // what the target holds afterwards
};

const LinkCase Cases[] = {
    {"--force on a link to another user's file", TExistingOutput::Replace, TTarget::Others, Secret,
     nullptr, Header + New, Secret},
    {"--force on a dangling link",
     TExistingOutput::Replace,
     TTarget::Missing,
     {},
     nullptr,
     Header + New,
     {}},
    {"--append on a link to another user's file", TExistingOutput::Append, TTarget::Others, Secret,
     "%1: Symbolic link to %2, a file of another user; not continued", Secret, Secret},
    {"--append on a dangling link",
     TExistingOutput::Append,
     TTarget::Missing,
     {},
     "%1: Symbolic link to %2, which does not exist; not continued",
     {},
     {}},
    {"--append on a link to one's own log", TExistingOutput::Append, TTarget::Own, Header + Old,
     nullptr, Header + Old + New, Header + Old + New},
    {"--append on a link to one's own other file", TExistingOutput::Append, TTarget::Own, Secret,
     "%1: not a log of the precise format; not continued", Secret, Secret},
    {"no option on a link", TExistingOutput::Refuse, TTarget::Own, Header + Old,
     "%1 exists; --append continues it, --force replaces it", Header + Old, Header + Old},
};

void Write(const QString& path, const QByteArray& bytes, uid_t owner, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Each case as `user`: the link and the file it points to in folders of their own, open to
// that user; another user's file open to writing, so that only the program's own rule keeps
// it whole.
void RunCasesAs(uid_t user) {
    const uid_t other = user == 0 ? Nobody : 0;
    for (const LinkCase& c : Cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const char* folder : {"logs", "outside"}) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
            ::chmod(QFile::encodeName(dir.filePath(folder)).constData(), 0777);
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString path = dir.filePath("logs/run.csv");
        const QString target = dir.filePath("outside/target.csv");
        if (c.target != TTarget::Missing)
            Write(target, c.held, c.target == TTarget::Own ? user : other, 0666);
        ASSERT_TRUE(QFile::link(target, path));

        EffectiveUser as(user);
        TLogOptions options;
        options.Out = path;
        options.Existing = c.existing;
        options.Format = TLogFormat::Precise;
        TLogOutput output(options);
        output.PreciseNow = [] {
            return QDateTime(QDate(2025, 12, 9), QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 3600);
        };
        try {
            output.Open();
            output.Record(Warm, std::chrono::duration<double>(1.5));
            output.Close();
            EXPECT_EQ(c.refusal, nullptr) << "opened";
        } catch (const EOutputRefused& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_EQ(QString::fromLocal8Bit(e.what()),
                      QString::fromLatin1(c.refusal).arg(path, target));
        }
        EXPECT_EQ(FileBytes(path), c.pathAfter);
        EXPECT_EQ(QFileInfo::exists(target), c.target != TTarget::Missing);
        EXPECT_EQ(FileBytes(target), c.targetAfter);
        EXPECT_EQ(QFileInfo(path).isSymLink(), c.existing != TExistingOutput::Replace);
    }
}

} // namespace

TEST(OutputLinks, AsRootNothingIsWrittenOrCreatedWhereALinkPoints) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    RunCasesAs(0);
}

TEST(OutputLinks, AsAnOrdinaryUserNothingIsWrittenOrCreatedWhereALinkPoints) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of two users";
    RunCasesAs(Nobody);
}
