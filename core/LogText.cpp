/*
 * Builds each line of three log formats: the plain log, the precise CSV with point decimals and a
 * UTC offset, and the spreadsheet CSV whose separators follow DecimalSeparator. TLogColumns
 * extends the precise and sheet layouts to several ports. With one unnamed port it falls back to
 * the single-port constants and functions. The sheet functions ask SheetSeparator on each call, so
 * a header and its records agree only while the regional settings stay the same.
 */
#include "core/LogText.h"

#include "core/CodePage.h"
#include "core/Numbers.h"

#include <charconv>

const char* const LogColumnLine = "Time, CH1, CH2, CH3, CH4";
const char* const PreciseHeaderLine = "time,elapsed_s,ch1,ch2,ch3,ch4,supply_v,warmup";

QString LogValue(double value) {
    char text[64];
    // Three significant digits first (decimal rounding of the exact value), then three decimals.
    const auto significant =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 2);
    double rounded = value;
    // from_chars reads the point whatever the locale; if it fails, rounded keeps the value as it
    // was.
    std::from_chars(text, significant.ptr, rounded);
    const auto fixed =
        std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3);
    QString result = QString::fromLatin1(text, fixed.ptr - text);
    return result.replace(QLatin1Char('.'), DecimalSeparator());
}

QString LogHeaderLine(TDateTime when) {
    return QStringLiteral("VORLANX Log V1.0  ") + FormatLocaleDate(when);
}

QString LogRecordLine(TDateTime when, const std::array<float, 4>& lambda) {
    QString line = FormatLocaleTime(when);
    for (float value : lambda)
        line += QStringLiteral(", ") + LogValue(value);
    return line;
}

QString PreciseRecordLine(const QDateTime& when, double elapsedSeconds,
                          const std::array<float, 4>& lambda, double supplyVolts, bool warmUp) {
    const auto number = [](double value, int decimals) {
        return QString::number(value, 'f', decimals);
    };
    // Re-expressing the time at its own current offset makes ISODateWithMs end in that offset, as
    // in +01:00.
    const QDateTime stamped = when.toOffsetFromUtc(when.offsetFromUtc());
    QString line =
        stamped.toString(Qt::ISODateWithMs) + QLatin1Char(',') + number(elapsedSeconds, 3);
    for (float value : lambda)
        line += QLatin1Char(',') + number(value, 3);
    line += QLatin1Char(',') + number(supplyVolts, 2);
    line += warmUp ? QLatin1String(",1") : QLatin1String(",0");
    return line;
}

namespace {
bool DecimalComma() {
    return DecimalSeparator() == QLatin1Char(',');
}

QString SheetNumber(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // QString::number always writes a point; it becomes a comma only under the decimal comma,
    // where fields are split by ';'.
    if (DecimalComma())
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// A cell holding the separator or a quote goes in quotes, as CSV has it.
QString SheetCell(const QString& text) {
    // Only the separator or a quote forces quoting; inner quotes are doubled, so a"b becomes
    // "a""b".
    if (!text.contains(SheetSeparator()) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QChar SheetSeparator() {
    return DecimalComma() ? QLatin1Char(';') : QLatin1Char(',');
}

QString SheetHeaderLine(const QString& unit) {
    const QChar separator = SheetSeparator();
    QString line = QStringLiteral("Time");
    for (int n = 1; n <= 4; ++n)
        line += separator + QStringLiteral("CH%1 ").arg(n) + unit;
    return line + separator + QStringLiteral("Supply V");
}

QString SheetFileFirstLine(const QString& header) {
    return FileTextIsUtf8() ? QChar(0xFEFF) + header : header;
}

QString SheetRecordLine(const QString& time, const std::array<float, 4>& values,
                        std::optional<float> supplyVolts) {
    const QChar separator = SheetSeparator();
    QString line = SheetCell(time);
    for (float value : values)
        line += separator + SheetNumber(value, 3);
    // The separator comes before the supply cell even when that cell stays empty, so every record
    // has the header's six cells.
    line += separator;
    if (supplyVolts)
        line += SheetNumber(*supplyVolts, 2);
    return line;
}

QStringList TLogColumns::ChannelNames() const {
    // Given names are returned as they are; otherwise ports COM5 and COM6 yield "COM5 CH1" through
    // "COM6 CH4", and a single port yields "CH1" through "CH4".
    if (!Names.isEmpty())
        return Names;
    QStringList names;
    for (const QString& port : Ports)
        for (int n = 1; n <= 4; ++n)
            names << (Ports.size() == 1 ? QStringLiteral("CH%1").arg(n)
                                        : QStringLiteral("%1 CH%2").arg(port).arg(n));
    return names;
}

QString TLogColumns::PortColumn(qsizetype port, const QString& name) const {
    // port must index Ports; with one port the bare name keeps the single-port column names.
    return Ports.size() == 1 ? name : Ports[port] + QLatin1Char(' ') + name;
}

QString TLogColumns::PreciseHeader() const {
    // One unnamed port reuses the fixed header, so the file is byte for byte the single-port
    // writer's.
    if (SinglePortLayout())
        return QString::fromLatin1(PreciseHeaderLine);
    QStringList columns{QStringLiteral("time"), QStringLiteral("elapsed_s")};
    columns << ChannelNames();
    // Supply columns for every port come before the warm-up columns for every port, the order
    // PreciseRecord's last two loops write.
    for (const QString& name : {QStringLiteral("supply_v"), QStringLiteral("warmup")})
        for (qsizetype port = 0; port < Ports.size(); ++port)
            columns << PortColumn(port, name);
    return columns.join(QLatin1Char(','));
}

QString TLogColumns::PreciseRecord(const QDateTime& when, double elapsedSeconds,
                                   TPortRow row) const {
    const auto number = [](double value, int decimals) {
        return QString::number(value, 'f', decimals);
    };
    const QDateTime stamped = when.toOffsetFromUtc(when.offsetFromUtc());
    QString line =
        stamped.toString(Qt::ISODateWithMs) + QLatin1Char(',') + number(elapsedSeconds, 3);
    // Each entry of row is one port; an absent entry leaves four empty lambda cells, an empty
    // supply cell and an empty warm-up cell.
    for (const std::optional<TPortValues>& port : row)
        for (int n = 0; n < 4; ++n)
            line += QLatin1Char(',') + (port ? number(port->Lambda[n], 3) : QString());
    for (const std::optional<TPortValues>& port : row)
        line += QLatin1Char(',') + (port ? number(port->SupplyVolts, 2) : QString());
    for (const std::optional<TPortValues>& port : row)
        line +=
            port ? (port->WarmUp ? QLatin1String(",1") : QLatin1String(",0")) : QLatin1String(",");
    return line;
}

QString TLogColumns::SheetHeader(const QString& unit) const {
    if (SinglePortLayout())
        return SheetHeaderLine(unit);
    const QChar separator = SheetSeparator();
    QString line = QStringLiteral("Time");
    for (const QString& name : ChannelNames())
        line += separator + SheetCell(name + QLatin1Char(' ') + unit);
    for (qsizetype port = 0; port < Ports.size(); ++port)
        line += separator + SheetCell(PortColumn(port, QStringLiteral("Supply V")));
    return line;
}

QString TLogColumns::SheetRecord(const QString& time, TPortRow row) const {
    const QChar separator = SheetSeparator();
    QString line = SheetCell(time);
    // In the sheet, a port in warm-up is left blank like a missing one, while the precise format
    // still writes its values with flag 1.
    const auto shown = [](const std::optional<TPortValues>& port) { return port && !port->WarmUp; };
    for (const std::optional<TPortValues>& port : row)
        for (int n = 0; n < 4; ++n)
            line += separator + (shown(port) ? SheetNumber(port->Lambda[n], 3) : QString());
    for (const std::optional<TPortValues>& port : row)
        line += separator + (shown(port) ? SheetNumber(float(port->SupplyVolts), 2) : QString());
    return line;
}
