#pragma once
// What uego-log says on standard error: notices, errors, the summary at the end, and on a
// terminal a status line redrawn once a second and cleared before any other line.
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

// "1 record", "12 records".
QString RecordsText(int count);

// What the status line shows besides the rate, which it works out itself.
struct TStatusFigures {
    int Records = 0;
    std::chrono::steady_clock::time_point LastValid; // the last valid answer, or polling's start
    int Rejected = 0;
    bool LineGone = false;
};

class TLogStatus {
public:
    using Clock = std::chrono::steady_clock;

    // Notices are left out with --quiet; errors, and the line going, never. `named`: each
    // line about the port names it, as several ports log in one run.
    TLogStatus(int port, bool quiet, bool named = false);

    // Notices and errors, one line each; by default "uego-log: " and the line to standard error.
    std::function<void(const QString& line)> OnMessage;
    // The status line's bytes; by default to standard error.
    std::function<void(const QByteArray& bytes)> OnTerminal;
    // The figures of the moment, asked for at each redraw.
    std::function<TStatusFigures()> Figures;

    // The status line, once a second from `since`, when standard error is a terminal.
    void StartLine(Clock::time_point since);
    void StopLine();
    // Draws the line over the one before: "\r", the text, and the rest of the row cleared.
    void ShowLine(Clock::time_point now);

    void Say(const QString& line); // an error: shown even with --quiet
    void Notice(const QString& line);

    // The values of the last valid answer, shown from then on.
    void Answer(const std::array<float, 4>& lambda, double supplyVolts, bool warmUp);
    bool AnyAnswer() const { return FAnyAnswer; }

    void PortFailed(const QString& error);
    // Said once for each reason, so that a journal gets one line, not one a second.
    void PortAbsent(const QString& error);
    // `rate` in Hz, or none for the line's limit.
    void Logging(const QString& device, std::optional<double> rate, const QString& output);
    // The same for several ports: "COM5 (/dev/ttyUSB0), COM6 (/dev/ttyUSB1)".
    void LoggingPorts(const QString& ports, std::optional<double> rate, const QString& output);
    void LineLimit(double rate, double carried);
    void Silent(std::chrono::seconds after, int rejected);
    void ValidAgain(double afterSeconds);
    void LineGone();
    void LineBack();
    void Summary(int records, double seconds, int badChecksum, int incomplete);
    // Why a run wrote no record: it never began (the port never opened), the controller
    // answered but stayed in warm-up, or no answer (or no valid one) came.
    void NoRecord(bool begun, int rejected);

private:
    QString Port() const;
    void Clear();

    int FPort;
    bool FQuiet;
    bool FNamed;
    bool FTerminal;
    QTimer FTimer;
    bool FShown = false;
    int FRecordsAtLine = 0;
    Clock::time_point FLineTime;
    QString FWaitReason;
    bool FAnyAnswer = false;
    std::array<float, 4> FLambda{};
    double FSupplyVolts = 0;
    bool FWarmUp = false;
};
