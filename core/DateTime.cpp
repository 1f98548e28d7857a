/*
 * Converts TDateTime day counts: Now counts local days from 30 Dec 1899 with the time as a
 * fraction, SplitMs rounds once and splits day from millisecond, SheetClock writes that clock, and
 * ParseYearFirstDate reads the year-first form both regional parsers fall back to.
 */
#include "core/DateTime.h"

#include "core/Numbers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

namespace {
const QDate DateTimeEpoch(1899, 12, 30);
} // namespace

TDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return double(DateTimeEpoch.daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86400000.0;
}

TDayAndMs SplitMs(TDateTime dt) {
    const long long total = std::llround(dt * 86400000.0);
    // Floor division, so a negative total still gives 0 ≤ Ms < 86400000: a total of -1 gives day
    // -1 and Ms 86399999.
    const long long day = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    return {day, total - day * 86400000};
}

QString SheetClock(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    QString clock = QString::fromLatin1(text);
    // Index 8 is the point snprintf wrote, since hours below 24 take two digits.
    clock[8] = DecimalSeparator();
    return clock;
}

QString FormatSheetTime(TDateTime dt) {
    return SheetClock(SplitMs(dt).Ms);
}

std::optional<TDateTime> ParseYearFirstDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{4})\\D+(\\d{1,2})\\D+(\\d{1,2})[^\\x{00}-\\x{7f}]*\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid() || date.year() < 1970)
        return std::nullopt;
    return double(DateTimeEpoch.daysTo(date));
}
