#pragma once
// A window manager (openbox) on a test's own X display, stopped with the test: it frames
// and places windows as a desktop does.
#include "tests/support/WaitUntil.h"

#include <QProcess>
#include <QStandardPaths>

class TestWindowManager {
public:
    // Starts openbox on the display that `environment` names, where it is installed.
    explicit TestWindowManager(const QProcessEnvironment& environment) : FEnvironment(environment) {
        if (!Installed())
            return;
        FManager.setProcessEnvironment(environment);
        FManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~TestWindowManager() {
        FManager.terminate();
        FManager.waitForFinished(30000);
    }
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    static bool Installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
    }

    // Waits until the window manager has announced itself on the root window.
    bool WaitManaged() const {
        return WaitUntil([this] { return Managed(); }, 30000);
    }

    QString Output() { return QString::fromLocal8Bit(FManager.readAll()) + FManager.errorString(); }

private:
    bool Managed() const {
        QProcess xprop;
        xprop.setProcessEnvironment(FEnvironment);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        xprop.waitForFinished(30000);
        return xprop.readAllStandardOutput().contains("window id");
    }

    QProcessEnvironment FEnvironment;
    QProcess FManager;
};
