#include "logger/LogOutput.h"

#include "core/PosixFiles.h"
#include "link/LiveFrame.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const QString SheetUnit = QStringLiteral("lambda");
const QByteArray Utf8ByteOrderMark = "\xEF\xBB\xBF";

// The main window's first header line up to its date.
QString WindowHeaderStart() {
    const QString header = LogHeaderLine(0);
    return header.left(header.size() - FormatLocaleDate(0).size());
}

EOutputRefused Refused(const QString& text) {
    return EOutputRefused(text.toLocal8Bit().toStdString());
}

void CreateNewFile(TDataLog& log, const QString& path) {
    try {
        log.CreateNew(path);
    } catch (const EInOutError& e) {
        if (e.ErrorCode != EEXIST)
            throw;
        throw Refused(
            QStringLiteral("%1 exists; --append continues it, --force replaces it").arg(path));
    }
}

} // namespace

TLogColumns LogColumns(const TLogOptions& options) {
    TLogColumns columns{{}, options.Names};
    for (int port : options.PortNumbers())
        columns.Ports << QStringLiteral("COM%1").arg(port);
    return columns;
}

TPortValues PortValues(const TLiveBuf& answer) {
    return {LiveLambdas(answer), LiveSupplyVolts(answer), LiveWarmUp(answer)};
}

QString PreciseRecordLine(const QDateTime& when, double elapsedSeconds, const TLiveBuf& LiveBuf) {
    return PreciseRecordLine(when, elapsedSeconds, LiveLambdas(LiveBuf), LiveSupplyVolts(LiveBuf),
                             LiveWarmUp(LiveBuf));
}

TLogOutput::TLogOutput(const TLogOptions& options)
    : FOptions(options), FColumns(LogColumns(options)) {
    FSyncTimer.setSingleShot(true);
    FSyncTimer.setInterval(1000);
    QObject::connect(&FSyncTimer, &QTimer::timeout, [this] { Sync(); });
}

// Standard output, the null device for a dry run, or a file: a new one, one replaced
// (--force) or one continued (--append).
void TLogOutput::Open() {
    // Written again ahead of the next record should the file be cut to nothing under us.
    FLog.SetHeader([this] {
        if (FOptions.Format == TLogFormat::Precise)
            return QStringList{FColumns.PreciseHeader()};
        if (FOptions.Format == TLogFormat::Sheet)
            return QStringList{SheetFileFirstLine(FColumns.SheetHeader(SheetUnit))};
        return QStringList{LogHeaderLine(Now()), QString::fromLatin1(LogColumnLine)};
    });
    const QByteArray name = ToLocalFileName(FOptions.Out);
    std::string target;
    struct stat output {};
    if (FOptions.ToStandardOutput())
        FLog.Adopt(::dup(STDOUT_FILENO));
    else if (IsNullDevice(name.constData())) // a dry run
        FLog.Adopt(OpenNullDevice());
    else if (!SymbolicLinkTarget(name.constData(), target) &&
             ::stat(name.constData(), &output) == 0 &&
             !S_ISREG(output.st_mode)) // a directory, a FIFO, a device: not a log file
        throw Refused(QStringLiteral("%1: Not a regular file").arg(FOptions.Out));
    else if (FOptions.Existing == TExistingOutput::Append)
        return OpenToAppend();
    else if (FOptions.Existing == TExistingOutput::Replace)
        FLog.Replace(FOptions.Out); // a link there is replaced, never written through
    else
        CreateNewFile(FLog, FOptions.Out);
    WriteHeader();
}

// A file continued keeps its one header, so it still reads as one log of its format.
// Nothing is written to a file that is refused, not even the end of its last line.
void TLogOutput::OpenToAppend() {
    try {
        FLog.Append(FOptions.Out);
    } catch (const ELinkRefused& e) {
        throw Refused(QStringLiteral("%1: %2; not continued")
                          .arg(FOptions.Out, QString::fromStdString(e.what())));
    }
    const QByteArray firstLine = FLog.FirstLine();
    if (firstLine.isEmpty())
        return WriteHeader();
    const QString refusal = AppendRefusal(firstLine);
    if (!refusal.isEmpty()) {
        FLog.Close();
        throw Refused(QStringLiteral("%1: %2; not continued").arg(FOptions.Out, refusal));
    }
}

// Empty for a log of the format asked for; else why it is not continued.
QString TLogOutput::AppendRefusal(QByteArray firstLine) const {
    QString otherFormat =
        QStringLiteral("not a log of the %1 format").arg(LogFormatName(FOptions.Format));
    if (FOptions.Format == TLogFormat::Precise)
        return firstLine == ToFileText(FColumns.PreciseHeader()) ? QString() : otherFormat;
    if (FOptions.Format == TLogFormat::Window)
        return firstLine.startsWith(ToFileText(WindowHeaderStart())) ? QString() : otherFormat;
    if (firstLine.startsWith(Utf8ByteOrderMark))
        firstLine.remove(0, Utf8ByteOrderMark.size());
    const QString header = FColumns.SheetHeader(SheetUnit);
    if (firstLine == ToFileText(header))
        return {};
    // Records under other regional settings would mix separators and decimal marks.
    const QChar separator = SheetSeparator();
    const QChar other = separator == QLatin1Char(';') ? QLatin1Char(',') : QLatin1Char(';');
    if (firstLine == ToFileText(QString(header).replace(separator, other)))
        return QStringLiteral("a sheet log written under other regional settings, its fields "
                              "separated by \"%1\" where these take \"%2\"")
            .arg(other, separator);
    return otherFormat;
}

void TLogOutput::WriteHeader() {
    FLog.WriteHeader();
    SyncWithinASecond();
}

void TLogOutput::Record(const TLiveBuf& answer, std::chrono::duration<double> elapsed) {
    if (FOptions.Format == TLogFormat::Precise)
        WriteLine(PreciseRecordLine(PreciseNow(), elapsed.count(), answer));
    else if (!LiveWarmUp(answer))
        WriteLine(FOptions.Format == TLogFormat::Sheet
                      ? SheetRecordLine(FormatSheetDateTime(Now()), LiveLambdas(answer),
                                        float(LiveSupplyVolts(answer)))
                      : LogRecordLine(Now(), LiveLambdas(answer)));
}

void TLogOutput::RecordRow(const std::vector<std::optional<TLiveBuf>>& answers,
                           std::chrono::duration<double> ago,
                           std::chrono::duration<double> elapsed) {
    std::vector<std::optional<TPortValues>> row;
    bool shown = false; // a value the format writes
    for (const std::optional<TLiveBuf>& answer : answers) {
        row.push_back(answer ? std::optional(PortValues(*answer)) : std::nullopt);
        shown =
            shown || (answer && (FOptions.Format == TLogFormat::Precise || !LiveWarmUp(*answer)));
    }
    if (!shown)
        return;
    if (FOptions.Format == TLogFormat::Precise)
        WriteLine(FColumns.PreciseRecord(PreciseNow().addMSecs(-std::llround(ago.count() * 1000)),
                                         elapsed.count(), row));
    else
        WriteLine(FColumns.SheetRecord(FormatSheetDateTime(Now() - ago.count() / 86400.0), row));
}

void TLogOutput::WriteLine(const QString& line) {
    try {
        FLog.WriteLine(line);
        ++FRecords;
        SyncWithinASecond();
    } catch (const EInOutError& e) {
        if (OnFault)
            OnFault(e);
    }
}

void TLogOutput::SyncWithinASecond() {
    if (!FSyncTimer.isActive())
        FSyncTimer.start();
}

// Records reach the disk within a second of being written, with one flush a second at
// most, so a power cut loses at most the last second.
void TLogOutput::Sync() {
    try {
        FLog.Sync();
    } catch (const EInOutError& e) {
        if (OnFault)
            OnFault(e);
    }
}

void TLogOutput::Close() {
    Stop();
    FLog.Sync();
    FLog.Close();
}

QString TLogOutput::Name() const {
    return FOptions.ToStandardOutput() ? QStringLiteral("standard output") : FOptions.Out;
}

QString TLogOutput::ErrorText(const EInOutError& e) const {
    return QStringLiteral("%1: %2 (%3)")
        .arg(Name(), QString::fromLocal8Bit(e.what()),
             QString::fromLocal8Bit(std::strerror(e.ErrorCode)));
}

bool TLogOutput::ReaderWentAway(const EInOutError& e) const {
    return e.ErrorCode == EPIPE && FOptions.ToStandardOutput();
}
