/*
 * Parses one line of the precise log. SplitFields cuts the line into eight comma-separated fields.
 * ParsePreciseStamp fills a TPreciseRecord's local day, fraction, offset and UTC second from the
 * first field, and ParseLambda reads the remaining numeric fields. The stamp parsers consume one
 * shared string_view from the front, so ParseDate must run first, then ParseClock, and ParseOffset
 * gets only what is left, which must be exactly the offset. DaysFromCivil turns the checked date
 * into days since 1970-01-01, the base of both LocalDay and UtcSecond.
 */
#include "chart/PreciseLogLine.h"

#include "chart/LogFields.h"
#include "core/LogText.h"

namespace {
constexpr std::size_t RecordFields = 8;

// Needs exactly eight fields: the loop must find seven commas, and the last field must hold none.
// Empty fields pass the split and are left to the field parsers.
bool SplitFields(std::string_view line, std::array<std::string_view, RecordFields>& fields) {
    for (std::size_t i = 0; i + 1 < RecordFields; ++i) {
        const std::size_t end = line.find(',');
        if (end == std::string_view::npos)
            return false;
        fields[i] = line.substr(0, end);
        line.remove_prefix(end + 1);
    }
    fields[RecordFields - 1] = line;
    // A ninth field leaves a comma in the tail, so such a line is rejected rather than folded into
    // the last field.
    return line.find(',') == std::string_view::npos;
}

bool IsLeapYear(int y) {
    // 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexing by m - 1 holds only for m in 1..12, so ParseDate checks the month before calling
    // this. February gives 29 in 2024 and 28 in 1900.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Reads "<digits><separator>" from the front of the text.
bool TakeDigits(std::string_view& text, std::size_t digits, char separator, int& value) {
    // ParseDigits is given the same minimum and maximum, so exactly `digits` digits are needed. A
    // zero separator consumes nothing after them. The text is advanced only on success.
    if (text.size() < digits + (separator ? 1 : 0) ||
        !ParseDigits(text.substr(0, digits), int(digits), int(digits), value))
        return false;
    if (separator && text[digits] != separator)
        return false;
    text.remove_prefix(digits + (separator ? 1 : 0));
    return true;
}

// "YYYY-MM-DD"
bool ParseDate(std::string_view& text, long long& day) {
    int y = 0, m = 0, d = 0;
    // The date part ends at the 'T', so "2025-12-09T14:03:27" leaves "14:03:27" for ParseClock.
    if (!TakeDigits(text, 4, '-', y) || !TakeDigits(text, 2, '-', m) ||
        !TakeDigits(text, 2, 'T', d))
        return false;
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    day = DaysFromCivil(y, m, d);
    return true;
}

// "HH:MM:SS", then an optional fraction of the second.
bool ParseClock(std::string_view& text, int& secondOfDay, double& fraction) {
    int h = 0, m = 0, s = 0;
    // The seconds take no separator because a fraction or an offset follows them. Because s must
    // be at most 59, a leap second of 60 is rejected.
    if (!TakeDigits(text, 2, ':', h) || !TakeDigits(text, 2, ':', m) || !TakeDigits(text, 2, 0, s))
        return false;
    if (h > 23 || m > 59 || s > 59)
        return false;
    secondOfDay = (h * 60 + m) * 60 + s;
    fraction = 0;
    if (text.empty() || text.front() != '.')
        return true;
    text.remove_prefix(1);
    // Each digit is weighted one place lower: ".120" gives 0.1*1 + 0.01*2 + 0.001*0 = 0.12.
    double scale = 0.1;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        fraction += (text[digits] - '0') * scale;
        scale /= 10;
    }
    text.remove_prefix(digits);
    // A point with no digits fails, and so do more than nine digits, although the digits have
    // already been consumed.
    return digits > 0 && digits <= 9;
}

// "Z", or "+HH:MM" or "-HH:MM".
bool ParseOffset(std::string_view text, int& offsetSeconds) {
    if (text == "Z") {
        offsetSeconds = 0;
        return true;
    }
    // An offset other than "Z" must be six characters, as in "+01:00".
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-'))
        return false;
    const int sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
    int h = 0, m = 0;
    if (!TakeDigits(text, 2, ':', h) || !TakeDigits(text, 2, 0, m) || h > 23 || m > 59)
        return false;
    // "-05:30" gives -(5*3600 + 30*60) = -19800.
    offsetSeconds = sign * (h * 3600 + m * 60);
    return true;
}

} // namespace

long long DaysFromCivil(int y, int m, int d) {
    // Counts years from March so that the leap day falls at the end of a year. January and
    // February belong to the year before.
    y -= m <= 2;
    // Splits the date into 400-year eras, each 146097 days long. The y - 399 rounds the division
    // down for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    // Gives the day counted from March 1: March gives (0+2)/5 = 0, and January gives (153*10+2)/5
    // = 306.
    const long long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The subtraction makes 1970-01-01 give 0. Traced: y=1969, era 4, yearOfEra 369, dayOfEra
    // 135080, then 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

bool ParsePreciseStamp(std::string_view text, TPreciseRecord& record) {
    int secondOfDay = 0;
    if (!ParseDate(text, record.LocalDay) || !ParseClock(text, secondOfDay, record.Fraction) ||
        !ParseOffset(text, record.OffsetSeconds))
        return false;
    // Subtracting the offset turns local time into UTC: 14:03:27 at +01:00 becomes 13:03:27 UTC on
    // the same day.
    record.UtcSecond = record.LocalDay * 86400 + secondOfDay - record.OffsetSeconds;
    return true;
}

bool IsPreciseLogHeader(std::string_view line) {
    // An exact match: a line with trailing spaces or a carriage return is not the header.
    return line == PreciseHeaderLine;
}

// On failure `record` can already hold values from the fields read before the failing one.
bool ParsePreciseRecord(std::string_view line, TPreciseRecord& record) {
    std::array<std::string_view, RecordFields> fields;
    float elapsed = 0;
    // The elapsed seconds are checked for form only and then dropped.
    if (!SplitFields(line, fields) || !ParsePreciseStamp(fields[0], record) ||
        !ParseLambda(fields[1], elapsed))
        return false;
    for (std::size_t n = 0; n < record.Lambda.size(); ++n)
        if (!ParseLambda(fields[2 + n], record.Lambda[n]))
            return false;
    // The warm-up flag must be exactly "0" or "1".
    if (!ParseLambda(fields[6], record.SupplyVolts) || (fields[7] != "0" && fields[7] != "1"))
        return false;
    record.WarmUp = fields[7] == "1";
    return true;
}
