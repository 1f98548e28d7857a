// What the log reader refuses to read, and why: pipes, devices, folders and files it may not
// read. Linux only, as Windows has none of these kinds among its files.
#include "chart/LogReader.h"
#include "core/InOutError.h"
#include "tests/chart/LogFiles.h"
#include "tests/support/Privileges.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs Start on a thread of its own, so that one that never returns fails the test
// instead of hanging it: the error it threw, "opened" when it threw none, nothing when it
// had not returned after half a minute.
std::optional<std::string> StartRefusal(const QString& path) {
    struct Shared {
        TLogFollower follower;
        std::string error = "opened";
        std::atomic<bool> done{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, path] {
        try {
            shared->follower.Start(path, 4 << 20);
        } catch (const EInOutError& e) {
            shared->error = e.what();
        }
        shared->done.store(true);
    }).detach();
    const auto start = std::chrono::steady_clock::now();
    while (!shared->done.load()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return shared->error;
}
} // namespace

// Only a regular file is read as a log: a pipe would hold the open until a writer came,
// a device be read for ever. Each refusal names the file and says why, at once.
TEST(LogFollower, OpensOnlyARegularFileAndSaysWhyNot) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.csv");
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const QString folder = dir.filePath("folder.csv");
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        QString path;
        const char* error;
    } cases[] = {
        {pipe, "pipe.csv is a pipe, not a data log"},
        {QStringLiteral("/dev/zero"), "zero is a device, not a data log"},
        {folder, "folder.csv is a folder, not a data log"},
        {dir.filePath("missing.csv"), "missing.csv was not found"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> error = StartRefusal(c.path);
        if (!error) {
            ADD_FAILURE() << c.path.toStdString() << ": still opening after 30 s";
            continue;
        }
        EXPECT_EQ(*error, c.error) << c.path.toStdString();
    }
    // A writer, if one was waited for, lets the open go on.
    const int writer = ::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

// A file the operator may not read (without the right to read past permissions, as
// root has): named in the refusal.
TEST(LogFollower, AFileThatMayNotBeReadIsNamed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.csv");
    Append(path, Header);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    WithoutReadOverride unprivileged;
    TLogFollower follower;
    try {
        follower.Start(path, 4 << 20);
        FAIL() << "read a file without read permission";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "locked.csv may not be read: access denied");
    }
    EXPECT_FALSE(follower.IsOpen());
}

// Reading stops at the size the file had when the read began; a regular file's growth is
// followed, and a pipe put in its place is not read.
TEST(LogFollower, FollowsOnlyARegularFilesGrowth) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    Append(path, Header + Records(3, "10:00:00", "1.000, 1.000, 1.000, 1.000"));
    TLogFollower follower;
    follower.Open(path);
    ASSERT_EQ(follower.Parser().Series().Size(), 3u);
    EXPECT_EQ(follower.Offset(), follower.Size());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(follower.Poll()) << "a pipe is not followed";
    EXPECT_EQ(follower.Parser().Series().Size(), 3u);
    ASSERT_TRUE(QFile::remove(path));
    Append(path, Header + Records(2, "11:00:00", "0.900, 0.900, 0.900, 0.900"));
    EXPECT_TRUE(follower.Poll()) << "a regular file again";
    EXPECT_EQ(follower.Parser().Series().Size(), 2u);
}
