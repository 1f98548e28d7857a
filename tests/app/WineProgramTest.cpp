// The Windows program under Wine, driven as the Linux one is: scripts/windows/run-tests
// names it in UEGO_WINE_PROGRAM, with the Wine prefix in WINEPREFIX, whose COM5 the test
// links to its emulator's pseudo-terminal. Elsewhere the test is skipped.
#include "tests/app/ProgramDriver.h"
#include "tests/app/XClient.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowManager.h"
#include "tools/ControllerEmulator.h"

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const QString MainCaption = QStringLiteral("VORLANX UEGO INTERFACE");
const QString BoxCaption = QStringLiteral("4CH Uego Interface");
constexpr int ComNumber = 5;

// The prefix's COM5 leads to the emulator's line, made anew whenever the line comes back.
void LinkCom(const sim::ControllerEmulator& emulator) {
    const fs::path link = fs::path(qgetenv("WINEPREFIX").toStdString()) / "dosdevices" /
                          ("com" + std::to_string(ComNumber));
    fs::remove(link);
    fs::create_symlink(emulator.SlavePath(), link);
}

// The window as the X server shows it.
QImage Grab(const QString& display, unsigned long window, const QString& file) {
    SaveWindow(display, QString::number(window), file);
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Closes the window as a Windows user does from the keyboard, once it is the active one
// (Wine passes the frame's close request only to the active window); true once it is gone.
bool CloseWithAltF4(const QString& display, const QString& caption) {
    const unsigned long window = FindWindow(display, caption);
    if (window == 0)
        return true;
    Xdotool(display,
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    Xdotool(display, {QStringLiteral("key"), QStringLiteral("alt+F4")});
    return WaitUntil([&] { return FindWindow(display, caption) == 0; }, 30000);
}

int PixelsThatDiffer(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differ;
}

} // namespace

TEST(WineProgram, PollsThroughItsOwnMenuRidesOutTheControllerGoneAndEndsWithItsClose) {
    const QString program = qEnvironmentVariable("UEGO_WINE_PROGRAM");
    if (program.isEmpty() || qEnvironmentVariableIsEmpty("WINEPREFIX"))
        GTEST_SKIP() << "no Windows program to run (scripts/windows/run-tests names one)";
    const VirtualDisplay display;
    const QProcessEnvironment environment = DisplayEnvironment(display.Name());
    // Framed and placed as on a desktop.
    const TestWindowManager manager(environment);
    ASSERT_TRUE(!TestWindowManager::Installed() || manager.WaitManaged())
        << "openbox did not start on " << display.Name().toStdString();
    sim::EmulatorOptions options;
    options.port = 0; // Windows opens COM5 itself, with no alias
    options.warmupSeconds = 0;
    options.pattern = sim::LambdaPattern::Sweep;
    sim::ControllerEmulator emulator(options);
    emulator.Start();
    LinkCom(emulator);

    QProcess wine;
    wine.setProcessEnvironment(environment);
    wine.start(QStringLiteral("wine"), {program});
    ASSERT_TRUE(wine.waitForStarted(30000)) << "is Wine installed (scripts/setup --windows)?";

    unsigned long mainWindow = 0;
    ASSERT_TRUE(WaitUntil(
        [&] { return (mainWindow = FindWindow(display.Name(), MainCaption)) != 0; }, 120000))
        << Trace(display.Name(), wine);
    ASSERT_TRUE(ChooseMenuItem(display.Name(), mainWindow, QStringLiteral("COM Port Setup")))
        << Trace(display.Name(), wine);
    OpenPort(display.Name(), FindWindow(display.Name(), QStringLiteral("COM Port Setup")),
             ComNumber);
    ASSERT_TRUE(WaitUntil([&] { return emulator.LiveRequestCount() >= 10; }, 30000))
        << Trace(display.Name(), wine);
    for (const auto& request : emulator.Requests())
        EXPECT_EQ(request, (std::vector<std::uint8_t>{0xC0, 0x04, 0x26, 0x15}));

    // The dials and readouts follow the sweeping values.
    const QTemporaryDir dir;
    const QImage before = Grab(display.Name(), mainWindow, dir.filePath(QStringLiteral("a.png")));
    const std::size_t heard = emulator.LiveRequestCount();
    ASSERT_TRUE(WaitUntil([&] { return emulator.LiveRequestCount() >= heard + 5; }, 30000));
    const QImage after = Grab(display.Name(), mainWindow, dir.filePath(QStringLiteral("b.png")));
    EXPECT_GT(PixelsThatDiffer(before, after), 100) << "the window stood still while polled";
    SaveScreen(display.Name(), "wine-main-window.png");

    // The configuration window reads the controller's memory at its button.
    ASSERT_TRUE(ChooseMenuItem(display.Name(), mainWindow, QStringLiteral("Configuration")))
        << Trace(display.Name(), wine);
    const auto blockReads = [&] {
        return emulator.Requests().size() - emulator.LiveRequestCount();
    };
    Click(display.Name(), FindWindow(display.Name(), QStringLiteral("Configuration")), 222, 418);
    EXPECT_TRUE(WaitUntil([&] { return blockReads() > 0; }, 30000))
        << "no block read reached the controller";
    // The read cycle has ended when a second goes by without another block read.
    for (std::size_t seen = 0; seen != blockReads();) {
        seen = blockReads();
        WaitUntil([&] { return blockReads() != seen; }, 1000);
    }
    SaveScreen(display.Name(), "wine-configuration-window.png");
    ASSERT_TRUE(CloseWithAltF4(display.Name(), QStringLiteral("Configuration")));
    ASSERT_TRUE(ChooseMenuItem(display.Name(), mainWindow, QStringLiteral("Lambda Chart")))
        << Trace(display.Name(), wine);
    const std::size_t charted = emulator.LiveRequestCount();
    WaitUntil([&] { return emulator.LiveRequestCount() >= charted + 20; }, 30000);
    SaveScreen(display.Name(), "wine-chart-window.png");
    // The walk along the menu bar opened every window on its way to the chart.
    for (const QString& caption :
         {QStringLiteral("Lambda Chart"), QStringLiteral("About"), QStringLiteral("Configuration"),
          QStringLiteral("COM Port Setup")})
        ASSERT_TRUE(CloseWithAltF4(display.Name(), caption)) << caption.toStdString();

    // The controller's line goes away under the open port: one box, the window answering
    // while the port is retried, and polling again by itself once the line is back.
    emulator.SetFault(sim::Fault::HangUp, true);
    const unsigned long box = WaitForWindow(display.Name(), BoxCaption);
    ASSERT_NE(box, 0u) << Trace(display.Name(), wine);
    SaveScreen(display.Name(), "wine-controller-gone.png");
    // The port is retried every second: over three of them no second box comes.
    EXPECT_FALSE(WaitUntil([&] { return CountWindows(display.Name(), BoxCaption) != 1; }, 3000));
    EXPECT_TRUE(Ping(display.Name(), mainWindow)) << "the main window does not answer";
    ASSERT_TRUE(CloseWindow(display.Name(), box));
    EXPECT_TRUE(WaitUntil([&] { return CountWindows(display.Name(), BoxCaption) == 0; }, 30000));
    emulator.ClearRequests();
    emulator.SetFault(sim::Fault::HangUp, false);
    LinkCom(emulator);
    EXPECT_TRUE(WaitUntil([&] { return emulator.LiveRequestCount() >= 5; }, 30000))
        << "the port was not opened again " << Trace(display.Name(), wine);
    EXPECT_EQ(CountWindows(display.Name(), BoxCaption), 0);
    SaveScreen(display.Name(), "wine-polling-again.png");

    ASSERT_TRUE(CloseWindow(display.Name(), mainWindow)) << Trace(display.Name(), wine);
    ASSERT_TRUE(wine.waitForFinished(60000)) << "the main window's close ends the program";
    EXPECT_EQ(wine.exitCode(), 0) << wine.readAllStandardError().toStdString();
}
