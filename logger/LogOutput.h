#pragma once
// uego-log's output: standard output, the null device for a dry run, or a file (new,
// replaced, or continued with its one header), in one of three formats; each record on the
// disk within a second of being written.
#include "core/DateTime.h"
#include "core/InOutError.h"
#include "core/LogText.h"
#include "link/DataLog.h"
#include "link/LinkState.h"
#include "logger/LogOptions.h"

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// A record of the precise format (written as core/LogText.h describes it) from a live frame.
QString PreciseRecordLine(const QDateTime& when, double elapsedSeconds, const TLiveBuf& LiveBuf);

// The columns of the ports and names the options give, and one port's values in them.
TLogColumns LogColumns(const TLogOptions& options);
TPortValues PortValues(const TLiveBuf& answer);

// An output the options do not let be written: it exists, or holds something else.
struct EOutputRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TLogOutput {
public:
    explicit TLogOutput(const TLogOptions& options);

    // The clocks of the stamps: the window and sheet formats', and the precise format's.
    std::function<TDateTime()> Now = [] { return ::Now(); };
    std::function<QDateTime()> PreciseNow = [] { return QDateTime::currentDateTime(); };
    // A record or a sync that failed; the output stays as it is.
    std::function<void(const EInOutError& e)> OnFault;

    // Opens the output and writes its header (a file continued keeps its own). Raises
    // EOutputRefused for an output the options do not let be written, and EInOutError.
    void Open();
    // One record of the live frame, `elapsed` into the run. The window and sheet formats
    // write none while the controller warms up, as the main window does.
    void Record(const TLiveBuf& answer, std::chrono::duration<double> elapsed);
    // One row of several ports (the precise and sheet formats), stamped `ago` before now
    // and `elapsed` into the run; a port without an answer leaves its cells empty. A sheet
    // row whose every port is warming up is not written.
    void RecordRow(const std::vector<std::optional<TLiveBuf>>& answers,
                   std::chrono::duration<double> ago, std::chrono::duration<double> elapsed);
    // Syncs and closes; raises EInOutError.
    void Close();
    // No more syncs from the timer.
    void Stop() { FSyncTimer.stop(); }

    int Records() const { return FRecords; }
    // "standard output", or the file's name.
    QString Name() const;
    // "NAME: the error's text (the system's text for its code)".
    QString ErrorText(const EInOutError& e) const;
    // A reader of standard output that went away.
    bool ReaderWentAway(const EInOutError& e) const;

private:
    void OpenToAppend();
    QString AppendRefusal(QByteArray firstLine) const;
    void WriteHeader();
    void WriteLine(const QString& line);
    void SyncWithinASecond();
    void Sync();

    TLogOptions FOptions;
    TLogColumns FColumns;
    TDataLog FLog;
    QTimer FSyncTimer; // the file to disk within a second of a record
    int FRecords = 0;
};
