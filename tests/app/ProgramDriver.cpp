/*
 * Starts a private Xvfb server and drives programs on it through child processes: xdotool for
 * input and window searches, import for screenshots, each given this process's environment with
 * DISPLAY set. Xvfb reports its display number through a pipe on descriptor 3, which the
 * constructor reads before checking the display. Windows are found by exact, anchored caption, and
 * menu items by clicking along the bar until the expected window appears.
 */
#include "tests/app/ProgramDriver.h"

#include "tests/app/XClient.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The display number Xvfb writes once it accepts clients.
QString ReadNumber(int fd) {
    // Reads one byte at a time until a newline; a 30-second poll timeout, end of input or a read
    // error ends it early, possibly with nothing read.
    QString number;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        number += QLatin1Char(c);
    return number;
}

QStringList Windows(const QString& display, const QString& caption) {
    // The caption is anchored with ^ and $ so that "About" does not also match a longer name;
    // SkipEmptyParts turns empty output into an empty list rather than one empty id.
    return Xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^%1$").arg(caption)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

VirtualDisplay::VirtualDisplay() {
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes descriptor 3, the one named after -displayfd.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3); // -displayfd 3
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          "1280x1024x24", "-nolisten",  "tcp", "-noreset", nullptr};
    const int failed =
        posix_spawnp(&FPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (failed == 0)
        FName = QStringLiteral(":") + ReadNumber(ready[0]);
    else
        FPid = -1;
    ::close(ready[0]);
    // A name of size 1 is just ":" with no digits. Stop runs here because a throwing constructor
    // never reaches the destructor.
    if (FName.size() < 2 || !CanConnect(FName)) {
        Stop();
        throw std::runtime_error("Xvfb did not start (scripts/setup installs it)");
    }
}

VirtualDisplay::~VirtualDisplay() {
    Stop();
}

void VirtualDisplay::Stop() {
    // waitpid reaps the terminated server; FPid is then -1, so a second Stop does nothing.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
}

QProcessEnvironment DisplayEnvironment(const QString& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

void SaveWindow(const QString& display, const QString& window, const QString& file) {
    QProcess import;
    import.setProcessEnvironment(DisplayEnvironment(display));
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
    import.waitForFinished(30000);
}

QString Xdotool(const QString& display, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(DisplayEnvironment(display));
    process.start(QStringLiteral("xdotool"), arguments);
    // On a timeout the process is killed, and whatever it had printed is still returned.
    if (!process.waitForFinished(30000))
        process.kill();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

unsigned long FindWindow(const QString& display, const QString& caption) {
    const QStringList found = Windows(display, caption);
    // toULong yields 0 for text that is not a number, the same as no window.
    return found.isEmpty() ? 0 : found.first().toULong();
}

int CountWindows(const QString& display, const QString& caption) {
    return static_cast<int>(Windows(display, caption).size());
}

unsigned long WaitForWindow(const QString& display, const QString& caption) {
    unsigned long window = 0;
    // The assignment inside the predicate keeps the id of the last search; it stays 0 if 30
    // seconds pass without a match.
    WaitUntil([&] { return (window = FindWindow(display, caption)) != 0; }, 30000);
    return window;
}

void Click(const QString& display, unsigned long window, int x, int y) {
    Xdotool(display,
            {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
             QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

bool ChooseMenuItem(const QString& display, unsigned long mainWindow, const QString& opens) {
    // Thirty clicks at y 8, for x = 8, 18, ..., 298.
    for (int x = 8; x < 300; x += 10) {
        Click(display, mainWindow, x, 8);
        // A failed ping ends the walk with false.
        if (!Ping(display, mainWindow))
            return false;
        if (FindWindow(display, opens) != 0)
            return true;
    }
    return false;
}

std::string Trace(const QString& display, QProcess& program) {
    const QString windows =
        Xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("."),
                          QStringLiteral("getwindowname"), QStringLiteral("%@")});
    return "windows: [" +
           windows.split(QLatin1Char('\n')).join(QStringLiteral(", ")).toStdString() +
           "], program " + (program.state() == QProcess::Running ? "running" : "ended") + ": " +
           program.readAllStandardError().toStdString();
}

void SaveScreen(const QString& display, const char* name) {
    // An unset or empty variable saves nothing.
    const QByteArray dir = qgetenv("UEGO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        SaveWindow(display, QStringLiteral("root"),
                   QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

void OpenPort(const QString& display, unsigned long portWindow, int number) {
    Xdotool(display,
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(portWindow)});
    Click(display, portWindow, 80, 61); // the number field
    // Selecting all and deleting empties the field, so the typed number replaces the old one.
    Xdotool(display,
            {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    Xdotool(display, {QStringLiteral("type"), QString::number(number)});
    Click(display, portWindow, 200, 63); // "Open Port"
}
