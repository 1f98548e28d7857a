#pragma once
// Driving the built program as an operator does, through an X server of the test's own:
// xdotool for the mouse and keyboard, the windows found by their captions, the screen
// saved where UEGO_SCREENSHOT_DIR says. The Linux program and, under Wine, the Windows one
// are driven alike.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>
#include <sys/types.h>

// An X server of its own (Xvfb), on the first free display, for the length of the test.
// It does not reset when its last client leaves: a reset turns away whoever connects
// meanwhile, and the program, xdotool and the test's own checks come and go.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const QString& Name() const { return FName; }

private:
    void Stop();

    pid_t FPid = -1;
    QString FName;
};

// This process's environment with DISPLAY naming the display.
QProcessEnvironment DisplayEnvironment(const QString& display);
// Saves the window (an X window id, or "root" for the whole screen) as the file.
void SaveWindow(const QString& display, const QString& window, const QString& file);
// Runs xdotool on the display; its standard output, trimmed.
QString Xdotool(const QString& display, const QStringList& arguments);
// A top-level window whose name is exactly `caption`; 0 when none is shown.
unsigned long FindWindow(const QString& display, const QString& caption);
// How many shown top-level windows are named exactly `caption`.
int CountWindows(const QString& display, const QString& caption);
unsigned long WaitForWindow(const QString& display, const QString& caption);
void Click(const QString& display, unsigned long window, int x, int y);
// Clicks along the menu bar from the left until the window of the item shows: the items'
// places follow from the font, which the test does not assume. After each click the
// program's answer to a ping says the click was handled, and any window it opened shown.
bool ChooseMenuItem(const QString& display, unsigned long mainWindow, const QString& opens);
// What a failure message shows: the visible windows' names and what the program printed.
std::string Trace(const QString& display, QProcess& program);
// Saves the whole screen as PNG into UEGO_SCREENSHOT_DIR, when that is set.
void SaveScreen(const QString& display, const char* name);
// Types the number into the port window's field and presses "Open Port".
void OpenPort(const QString& display, unsigned long portWindow, int number);
