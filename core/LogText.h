#pragma once
// The text of the data log: its two header lines and its records.
#include "core/DateTime.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>

// The value rounded to three significant digits, written with three decimals and the
// locale's decimal separator: 0.98765 → 0.988, 65.535 → 65.500.
QString LogValue(double value);

// The first header line: "VORLANX Log V1.0  " and the short date.
QString LogHeaderLine(TDateTime when);
extern const char* const LogColumnLine;

// uego-log's precise format, the one description of it (its writer is PreciseRecordLine, its
// reader chart/PreciseLogLine.h). The header row is PreciseHeaderLine; each record then holds,
// comma-separated, the local time in ISO 8601 with milliseconds and the UTC offset, the
// seconds since the run began with three decimals, the four lambda values with three, the
// supply voltage with two, and the warm-up flag as 0 or 1. Numbers take a decimal point
// whatever the regional settings, as the comma separates fields:
//   "time,elapsed_s,ch1,ch2,ch3,ch4,supply_v,warmup"
//   "2025-12-09T14:03:27.120+01:00,12.340,0.988,1.023,0.850,1.000,12.55,0"
extern const char* const PreciseHeaderLine;
QString PreciseRecordLine(const QDateTime& when, double elapsedSeconds,
                          const std::array<float, 4>& lambda, double supplyVolts, bool warmUp);
// A record: the long time, then ", " and each channel's lambda as LogValue writes it.
QString LogRecordLine(TDateTime when, const std::array<float, 4>& lambda);

// The log for spreadsheets (uego-log's sheet format, the chart's CSV export): what a
// spreadsheet under the same regional settings reads without a choice in its import
// dialog. Where the decimal separator is a comma, ";" between fields and the decimal
// comma; elsewhere "," and the point. A record is the time (FormatSheetDateTime, one
// cell), the four channels with three decimals and the supply voltage with two:
//   "09.12.2025 14:03:27,120;0,988;1,023;0,850;1,000;12,55"
//   "12/09/2025 14:03:27.120,0.988,1.023,0.850,1.000,12.55"
QChar SheetSeparator();
// "Time;CH1 lambda;CH2 lambda;CH3 lambda;CH4 lambda;Supply V" for the unit "lambda".
QString SheetHeaderLine(const QString& unit);
// The sheet log's first line, its header, as a file begins with it: behind a byte-order mark
// where the file's text is UTF-8 (core/CodePage.h), so that a spreadsheet that guesses the
// code page reads the dates and names right.
QString SheetFileFirstLine(const QString& header);
// A record whose time cell is written already; no supply voltage leaves its cell empty.
QString SheetRecordLine(const QString& time, const std::array<float, 4>& values,
                        std::optional<float> supplyVolts);

// The columns of a log of one or several controllers, for the precise and sheet formats:
// four lambda columns a port in port order, headed by the channel names; then a supply
// column a port; in the precise format then a warm-up column a port. A port without a
// valid answer in a row leaves its cells empty. One port without names is the single-port
// layout above, byte for byte:
//   "time,elapsed_s,Cyl 1,…,Cyl 8,COM5 supply_v,COM6 supply_v,COM5 warmup,COM6 warmup"
//   "2025-12-09T14:03:27.120+01:00,12.340,0.988,1.023,0.850,1.000,,,,,12.55,,0,"
//   "Time;Cyl 1 lambda;…;Cyl 8 lambda;COM5 Supply V;COM6 Supply V"
struct TPortValues {
    std::array<float, 4> Lambda{};
    double SupplyVolts = 0;
    bool WarmUp = false;
};
using TPortRow = std::span<const std::optional<TPortValues>>;

struct TLogColumns {
    QStringList Ports; // "COM5", one a controller, in order
    QStringList Names; // four a port; empty: "COMn CHk", or "CHk" with one port

    // The channel names, given or by default.
    QStringList ChannelNames() const;
    QString PreciseHeader() const;
    QString PreciseRecord(const QDateTime& when, double elapsedSeconds, TPortRow row) const;
    // Columns in the unit ("lambda", "AFR"); no values for a port in warm-up.
    QString SheetHeader(const QString& unit) const;
    QString SheetRecord(const QString& time, TPortRow row) const;

private:
    bool SinglePortLayout() const { return Ports.size() == 1 && Names.isEmpty(); }
    // "supply_v" with one port, "COM5 supply_v" with several.
    QString PortColumn(qsizetype port, const QString& name) const;
};
