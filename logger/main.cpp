// uego-log: the controller's live data to a file or standard output, without a window.
#include "core/CodePage.h"
#include "logger/Console.h"
#include "logger/LogOptions.h"
#include "logger/UegoLog.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>

namespace {

// An error that escapes an event handler (the port component hands its own to the event
// loop) goes to the run to report, and the run goes on, as in the main window.
class TLogApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    std::function<void(const QString& text)> OnError;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            OnError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            OnError(QStringLiteral("unknown error"));
        }
        return false;
    }
};

// A file name is kept byte for byte, even where its bytes are not UTF-8.
QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << FromLocalFileName(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    TLogOptions options;
    try {
        switch (ParseLogOptions(Arguments(argc, argv), options)) {
        case TLogCommand::Help:
            std::fputs(LogUsageText, stdout);
            return 0;
        case TLogCommand::Version:
            std::fputs(LogVersionText, stdout);
            return 0;
        case TLogCommand::Run:
            break;
        }
    } catch (const EUsageError& e) {
        std::fprintf(stderr, "uego-log: %s\nTry 'uego-log --help'.\n", e.what());
        return ExitUsage;
    }
    if (!CatchStopRequests()) {
        std::perror("uego-log: stop requests");
        return ExitFault;
    }
    TLogApplication application(argc, argv);
    // After the application object, which has just taken the regional settings.
    UseEnglishSystemMessages();
    TUegoLog log(options);
    application.OnError = [&log](const QString& text) { log.ReportEscapedError(text); };
    log.OnFinished = [](int status) { QCoreApplication::exit(status); };
    // SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and the console closed on Windows)
    // end the run from the event loop, between records.
    WatchStopRequests(&application, [&log] { log.Finish(ExitDone); });
    const std::optional<int> failed = log.Start();
    const int status = failed ? *failed : application.exec();
    return EndOfRun(status, status == ExitBrokenPipe);
}
