#pragma once
// Dates and times as the program keeps them, and their local formats.
#include <QString>
#include <optional>

// Days since 30 Dec 1899, local time, with the time of day as the fraction.
using TDateTime = double;
TDateTime Now();
// The date and the time in the formats of the regional settings: nl_langinfo(D_FMT) and
// nl_langinfo(T_FMT) on Linux, the short date and long time of GetLocaleInfoEx on Windows
// (core/Regional.cpp, core/RegionalWin32.cpp).
QString FormatLocaleDate(TDateTime dt);
QString FormatLocaleTime(TDateTime dt);
// The date as the regional settings write it, with the whole year ("%y" widened to "%Y"),
// then the 24-hour time with milliseconds after the decimal separator:
// "09.12.2025 14:03:27,120". A spreadsheet under the same settings takes it as a date-time.
// Where the settings write the date in words beyond ASCII (Japanese, Korean, Chinese), the
// date is ISO 8601, "2026-12-13 05:57:10.936" (on Linux).
QString FormatSheetDateTime(TDateTime dt);
// The time of day alone in the same form: "14:03:27,120".
QString FormatSheetTime(TDateTime dt);
// Whole days since 30 Dec 1899 and milliseconds into the day, rounded once so that a time
// just before midnight does not show the next day's date with the old day's clock.
struct TDayAndMs {
    long long Day;
    long long Ms;
};
TDayAndMs SplitMs(TDateTime dt);
// Milliseconds into a day as "14:03:27,120", after the regional decimal separator.
QString SheetClock(long long ms);
// A date as logs write it: in the regional settings' form, ISO 8601, or the day-first and
// month-first forms with dots or slashes, two- or four-digit year. The midnight it starts
// with, or nothing when the text is none of these.
// Also a four-digit year first with the locale's words, as in Japanese "2026年12月13日" or
// Korean "2026년 12월 13일", whatever the regional settings the log is read under.
std::optional<TDateTime> ParseLogDate(const QString& text);
// That last form alone (core/DateTime.cpp); the rest are the regional files'.
std::optional<TDateTime> ParseYearFirstDate(const QString& text);
