// The program itself: the built uego-interface started on a virtual X display against the
// controller emulator, driven with the mouse and keyboard through the X server as an
// operator drives it, and ended with its main window's close.
#include "tests/app/ProgramDriver.h"
#include "tests/app/XClient.h"
#include "tests/support/WaitUntil.h"
#include "tools/ControllerEmulator.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr int EmulatorPort = 9;
const QString MainCaption = QStringLiteral("VORLANX UEGO INTERFACE");

// The test program lives in <build>/tests/, the program in <build>/.
QString ProgramPath() {
    return QString::fromStdString(
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "uego-interface")
            .string());
}

} // namespace

TEST(Program, OpensThePortThroughItsWindowPollsTheControllerAndEndsWithItsClose) {
    const VirtualDisplay display;
    sim::EmulatorOptions options;
    options.port = EmulatorPort;
    options.warmupSeconds = 0;
    sim::ControllerEmulator emulator(options);
    emulator.Start();

    QProcess program;
    QProcessEnvironment environment = DisplayEnvironment(display.Name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(ProgramPath());
    ASSERT_TRUE(program.waitForStarted(30000)) << "is uego-interface built?";

    const unsigned long mainWindow = WaitForWindow(display.Name(), MainCaption);
    ASSERT_NE(mainWindow, 0u) << Trace(display.Name(), program);
    EXPECT_EQ(WindowClass(display.Name(), mainWindow), QStringLiteral("4CH Uego Interface"))
        << "the application title";
    SaveScreen(display.Name(), "program-main-window.png");

    // The About window, chosen while "Config" is still disabled, and closed again.
    ASSERT_TRUE(ChooseMenuItem(display.Name(), mainWindow, QStringLiteral("About")))
        << Trace(display.Name(), program);
    SaveScreen(display.Name(), "program-about-window.png");
    ASSERT_TRUE(CloseWindow(display.Name(), FindWindow(display.Name(), QStringLiteral("About"))))
        << Trace(display.Name(), program);
    EXPECT_TRUE(
        WaitUntil([&] { return FindWindow(display.Name(), QStringLiteral("About")) == 0; }, 30000));

    ASSERT_TRUE(ChooseMenuItem(display.Name(), mainWindow, QStringLiteral("COM Port Setup")))
        << Trace(display.Name(), program);
    const unsigned long portWindow = FindWindow(display.Name(), QStringLiteral("COM Port Setup"));

    // A number without a device: the error box carries the application title.
    OpenPort(display.Name(), portWindow, 200);
    const unsigned long errorBox =
        WaitForWindow(display.Name(), QStringLiteral("4CH Uego Interface"));
    ASSERT_NE(errorBox, 0u) << Trace(display.Name(), program);
    SaveScreen(display.Name(), "program-error-box.png");
    ASSERT_TRUE(CloseWindow(display.Name(), errorBox)) << Trace(display.Name(), program);
    EXPECT_TRUE(WaitUntil(
        [&] { return FindWindow(display.Name(), QStringLiteral("4CH Uego Interface")) == 0; },
        30000));
    EXPECT_EQ(emulator.LiveRequestCount(), 0u);

    // The emulator's number: live requests arrive, ten a second.
    OpenPort(display.Name(), portWindow, EmulatorPort);
    ASSERT_TRUE(WaitUntil([&] { return emulator.LiveRequestCount() >= 5; }, 30000))
        << Trace(display.Name(), program);
    for (const auto& request : emulator.Requests())
        EXPECT_EQ(request, (std::vector<std::uint8_t>{0xC0, 0x04, 0x26, 0x15}));
    SaveScreen(display.Name(), "program-port-window.png");

    ASSERT_TRUE(CloseWindow(display.Name(), mainWindow)) << Trace(display.Name(), program);
    ASSERT_TRUE(program.waitForFinished(30000)) << "the main window's close ends the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
