/*
 * Formats and sends what uego-log says about one port to standard error: notices that --quiet
 * leaves out, errors through Say that it never does, and on a terminal a status line that a
 * one-second timer redraws. Say clears a drawn status line first, so a message never lands on the
 * end of a half-drawn row. The line's values come from two places: Answer keeps the last valid
 * answer's values, and the Figures callback gives the counts at each redraw, from which ShowLine
 * works out the rate itself. Messages go through OnMessage and the status line through OnTerminal,
 * both writing straight to standard error by default.
 */
#include "logger/LogStatus.h"

#include "core/CodePage.h"
#include "core/PosixFiles.h"

#include <cmath>

namespace {

// Goes straight to the descriptor, past stdio's buffering; the write's result is discarded.
void WriteStandardError(const QByteArray& text) {
    (void)!::write(STDERR_FILENO, text.constData(), size_t(text.size()));
}

// Fixed-point with exactly `decimals` places: Number(0.98765, 3) gives "0.988".
QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

QString RecordsText(int count) {
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

// Whether standard error is a terminal is decided once, here; StartLine reads it each time.
TLogStatus::TLogStatus(int port, bool quiet, bool named)
    : FPort(port), FQuiet(quiet), FNamed(named), FTerminal(::isatty(STDERR_FILENO)) {
    OnMessage = [](const QString& line) {
        // A file name in the line keeps its own bytes.
        WriteStandardError("uego-log: " + ToLocalFileName(line) + '\n');
    };
    OnTerminal = WriteStandardError;
    FTimer.setInterval(1000);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { ShowLine(Clock::now()); });
}

void TLogStatus::StartLine(Clock::time_point since) {
    FLineTime = since;
    // With --quiet, or standard error a pipe or a journal, the timer never starts and no status
    // line is ever drawn.
    if (!FQuiet && FTerminal)
        FTimer.start();
}

void TLogStatus::StopLine() {
    FTimer.stop();
}

void TLogStatus::ShowLine(Clock::time_point now) {
    // Without a Figures callback the line shows zero records and times silence from the clock's
    // epoch.
    const TStatusFigures figures = Figures ? Figures() : TStatusFigures{};
    const double seconds = std::chrono::duration<double>(now - FLineTime).count();
    // Records since the last redraw over the seconds since it: 25 more records in 1.0 s show
    // "25.0/s". Two redraws at the same moment show 0 instead of dividing by zero.
    const double rate = seconds > 0 ? (figures.Records - FRecordsAtLine) / seconds : 0;
    // Reset at each redraw, so the rate is per interval, not an average over the run.
    FRecordsAtLine = figures.Records;
    FLineTime = now;
    QString text = QStringLiteral("%1  %2/s").arg(RecordsText(figures.Records), Number(rate, 1));
    if (FAnyAnswer) { // no value before the first valid answer
        text += QStringLiteral("  lambda");
        for (float lambda : FLambda)
            text += QLatin1Char(' ') + Number(lambda, 3);
        text += QStringLiteral("  %1 V").arg(Number(FSupplyVolts, 2));
    }
    // Counted from LastValid, which is polling's start until the first valid answer.
    text += QStringLiteral("  silent %1 s")
                .arg(Number(std::chrono::duration<double>(now - figures.LastValid).count(), 1));
    if (figures.Rejected)
        text += QStringLiteral("  rejected %1").arg(figures.Rejected);
    if (FWarmUp)
        text += QStringLiteral("  warm-up");
    if (figures.LineGone)
        text += QStringLiteral("  line gone");
    // "\x1b[K" erases the rest of the row, so a shorter line leaves no tail of the longer one
    // before it.
    OnTerminal("\r" + text.toLocal8Bit() + "\x1b[K");
    FShown = true;
}

void TLogStatus::Clear() {
    // Only after a line was drawn, so output that is no terminal never gets stray escape bytes.
    if (FShown)
        OnTerminal("\r\x1b[K");
    FShown = false;
}

void TLogStatus::Say(const QString& line) {
    Clear();
    if (OnMessage)
        OnMessage(line);
}

void TLogStatus::Notice(const QString& line) {
    if (!FQuiet)
        Say(line);
}

void TLogStatus::Answer(const std::array<float, 4>& lambda, double supplyVolts, bool warmUp) {
    FAnyAnswer = true;
    FLambda = lambda;
    FSupplyVolts = supplyVolts;
    FWarmUp = warmUp;
}

QString TLogStatus::Port() const {
    return QStringLiteral("COM%1").arg(FPort);
}

void TLogStatus::PortFailed(const QString& error) {
    Say(Port() + QStringLiteral(": ") + error);
}

void TLogStatus::PortAbsent(const QString& error) {
    QString reason = Port() + QStringLiteral(": ") + error;
    // The whole text, port included, is compared: the same reason a second later is swallowed, a
    // different one is said and becomes the one remembered.
    if (reason == FWaitReason)
        return;
    FWaitReason = reason;
    // "No such file or directory." becomes "No such file or directory; waiting for it to appear".
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    Notice(reason + QStringLiteral("; waiting for it to appear"));
}

void TLogStatus::Logging(const QString& device, std::optional<double> rate, const QString& output) {
    LoggingPorts(QStringLiteral("COM%1 (%2)").arg(FPort).arg(device), rate, output);
}

void TLogStatus::LoggingPorts(const QString& ports, std::optional<double> rate,
                              const QString& output) {
    // A rate of none reads "at the line's limit" instead of a figure in Hz.
    Notice(QStringLiteral("logging %1 at %2 to %3")
               .arg(ports)
               .arg(rate ? QStringLiteral("%1 Hz").arg(*rate) : QStringLiteral("the line's limit"))
               .arg(output));
}

void TLogStatus::LineLimit(double rate, double carried) {
    // floor keeps the figure from overstating what the line carries: 37.8 is said as 37.
    Notice((FNamed ? Port() + QStringLiteral(": ") : QString()) +
           QStringLiteral("--rate %1 is more than the line carries; it carries about %2 a second")
               .arg(rate)
               .arg(std::floor(carried)));
}

void TLogStatus::Silent(std::chrono::seconds after, int rejected) {
    Say(QStringLiteral("%1: no valid answer for %2 s (%3)")
            .arg(Port())
            .arg(after.count())
            .arg(rejected == 0 ? QStringLiteral("no answer at all")
                               : QStringLiteral("%1 rejected").arg(rejected)));
}

void TLogStatus::ValidAgain(double afterSeconds) {
    Say(QStringLiteral("%1: valid answers again after %2 s").arg(Port(), Number(afterSeconds, 1)));
}

void TLogStatus::LineGone() {
    Say(Port() + QStringLiteral(": the line is gone (adapter unplugged?); retrying once a second"));
}

void TLogStatus::LineBack() {
    Notice(Port() + QStringLiteral(" is back; logging resumes"));
}

// Answers that came but were refused, by what was wrong with them.
void TLogStatus::Summary(int records, double seconds, int badChecksum, int incomplete) {
    QString line = QStringLiteral("%1 in %2 s").arg(RecordsText(records), Number(seconds, 1));
    if (badChecksum + incomplete > 0)
        line += QStringLiteral("; answers rejected: %1 with a bad checksum, %2 late or incomplete")
                    .arg(badChecksum)
                    .arg(incomplete);
    Notice(line);
}

void TLogStatus::NoRecord(bool begun, int rejected) {
    const QString port = Port() + QStringLiteral(": no record written: ");
    // A run that never began is reported first; an answer seen but nothing written is put down to
    // warm-up.
    if (!begun)
        Say(port + QStringLiteral("the port never opened"));
    else if (FAnyAnswer) // the window format leaves warm-up out
        Say(port + QStringLiteral("the controller was in sensor warm-up all along"));
    else if (rejected == 0)
        Say(port + QStringLiteral("no answer came"));
    else
        Say(port + QStringLiteral("no valid answer came (%1 rejected)").arg(rejected));
}
