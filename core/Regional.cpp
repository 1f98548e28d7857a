// The regional settings on Linux: the C library's locale, which the application object
// takes from the environment (LC_NUMERIC, LC_TIME).
#include "core/DateTime.h"
#include "core/Numbers.h"

#include <QDateTime>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace {

const QDate DateTimeEpoch(1899, 12, 30);

QString FormatLocale(const char* format, TDateTime dt) {
    const double days = std::floor(dt);
    const QDate date = DateTimeEpoch.addDays(qint64(days));
    const QTime time = QTime(0, 0).addMSecs(int(std::lround((dt - days) * 86400000.0)));
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_wday = date.dayOfWeek() % 7;
    tm.tm_yday = date.dayOfYear() - 1;
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = -1;
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

} // namespace

QChar DecimalSeparator() {
    // Decoding the locale's text costs more than formatting a number: keep the last one.
    thread_local std::string lastPoint;
    thread_local QChar lastSeparator('.');
    const lconv* conv = std::localeconv();
    const char* point = conv && conv->decimal_point ? conv->decimal_point : ".";
    if (lastPoint != point) {
        lastPoint = point;
        const QString text = QString::fromLocal8Bit(point);
        lastSeparator = text.isEmpty() ? QChar('.') : text.at(0);
    }
    return lastSeparator;
}

QChar ThousandSeparator() {
    const lconv* conv = std::localeconv();
    const QString separator =
        QString::fromLocal8Bit(conv && conv->thousands_sep ? conv->thousands_sep : "");
    return separator.isEmpty() ? QChar() : separator.at(0);
}

QString FormatLocaleDate(TDateTime dt) {
    return FormatLocale(nl_langinfo(D_FMT), dt);
}

QString FormatLocaleTime(TDateTime dt) {
    return FormatLocale(nl_langinfo(T_FMT), dt);
}

namespace {
// A date in words beyond ASCII ("2026年12月13日", "2026년 12월 13일") is one that
// spreadsheets in those languages do not all take for a date: those get ISO 8601, which
// every spreadsheet reads as one.
std::string LongYearDateFormat() {
    std::string format = nl_langinfo(D_FMT);
    if (std::any_of(format.begin(), format.end(), [](char c) { return (unsigned char)c >= 0x80; }))
        return "%Y-%m-%d";
    for (std::size_t at = format.find("%y"); at != std::string::npos; at = format.find("%y", at))
        format[at + 1] = 'Y';
    return format;
}
} // namespace

QString FormatSheetDateTime(TDateTime dt) {
    const TDayAndMs at = SplitMs(dt);
    // A log's records share their date for a day: it is written once a day, not each time.
    thread_local std::string lastFormat;
    thread_local long long lastDay = 0;
    thread_local QString lastDate;
    const std::string format = LongYearDateFormat();
    if (lastDate.isEmpty() || at.Day != lastDay || format != lastFormat) {
        lastFormat = format;
        lastDay = at.Day;
        lastDate = FormatLocale(format.c_str(), double(at.Day)) + QLatin1Char(' ');
    }
    return lastDate + SheetClock(at.Ms);
}

std::optional<TDateTime> ParseLogDate(const QString& text) {
    const QByteArray bytes = text.trimmed().toLocal8Bit();
    const std::string local = nl_langinfo(D_FMT);
    for (const char* format : {local.c_str(), "%Y-%m-%d", "%d.%m.%Y", "%d.%m.%y", "%m/%d/%Y",
                               "%m/%d/%y", "%d/%m/%Y", "%d/%m/%y"}) {
        std::tm tm{};
        const char* end = ::strptime(bytes.constData(), format, &tm);
        // The whole text, and a year of this era: "%Y" reads "25" as the year 25.
        if (!end || *end != '\0' || tm.tm_year < 70)
            continue;
        const QDate date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        if (date.isValid())
            return double(DateTimeEpoch.daysTo(date));
    }
    return ParseYearFirstDate(text);
}

double StrToDoubleC(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return strtod_l(text, end, cLocale);
}
