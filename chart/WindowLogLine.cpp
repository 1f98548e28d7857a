/*
 * Reads the lines of a log whose header is a fixed text followed by a date, then a fixed column
 * line, then records of a clock and four values separated by ", ". ParseWindowRecord splits the
 * fields and accepts several clock forms: one-digit hours, "." between the parts, AM/PM, or locale
 * words. It reads the values through ParseLambda. ParseCommonWindowRecord reads only "HH:MM:SS"
 * and stores values as signed thousandths, in one pass with no splitting. Each reader fills its
 * outputs as it goes, so they may be partly written when it returns false.
 */
#include "chart/WindowLogLine.h"

#include "chart/LogFields.h"
#include "core/LogText.h"

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr std::string_view HeaderStart = "VORLANX Log V1.0";
constexpr std::string_view FieldSeparator = ", ";
constexpr std::size_t RecordFields = 5;

// Splits at ", ": a decimal comma is never followed by a space, so it stays in its field.
bool SplitFields(std::string_view line, std::array<std::string_view, RecordFields>& fields) {
    // Needs exactly four separators: a fifth one left in the last field fails the line at the
    // final check.
    for (std::size_t i = 0; i + 1 < RecordFields; ++i) {
        const std::size_t end = line.find(FieldSeparator);
        if (end == std::string_view::npos)
            return false;
        fields[i] = line.substr(0, end);
        line.remove_prefix(end + FieldSeparator.size());
    }
    fields[RecordFields - 1] = line;
    return line.find(FieldSeparator) == std::string_view::npos;
}

// The hour, minute and second as digits with the locale's words between and after them,
// as in Japanese and Chinese "06時13分19秒" or Korean "06시 13분 19초".
bool ParseWordedClock(std::string_view text, int& secondOfDay) {
    // Each part is one or two digits followed by a run of non-digits. Such a run must begin with a
    // non-ASCII byte, and only the seconds may have no word after them.
    int parts[3] = {};
    std::size_t at = 0;
    for (int& part : parts) {
        const std::size_t digits = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        if (!ParseDigits(text.substr(digits, at - digits), 1, 2, part))
            return false;
        const std::size_t word = at;
        while (at < text.size() && !IsDigit(text[at]))
            ++at;
        // Words of letters beyond ASCII: a clock of ASCII punctuation is read strictly.
        const bool last = &part == &parts[2];
        // When there is no word, only the last part may stand bare. When there is one, its first
        // byte must be 0x80 or above, so "06:13:19" is refused here.
        if (at == word ? !last : static_cast<unsigned char>(text[word]) < 0x80)
            return false;
    }
    // The words must reach the end of the text, and the ranges are checked only after all three
    // parts are read.
    if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return false;
    secondOfDay = (parts[0] * 60 + parts[1]) * 60 + parts[2];
    return true;
}

// "H:MM:SS" or "HH:MM:SS", with ":" or "." between the parts and an optional AM or PM, or
// the hour, minute and second with the locale's words.
bool ParseClock(std::string_view text, int& secondOfDay) {
    // A last byte outside ASCII, such as the end of a trailing locale word, selects the worded
    // reader.
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80)
        return ParseWordedClock(text, secondOfDay);
    int hourLimit = 23;
    int pm = -1;
    // A suffix is the last two characters after a space at the third-last position. Anything there
    // other than AM or PM, in either case, fails.
    if (text.size() > 3 && text[text.size() - 3] == ' ') {
        const std::string_view suffix = text.substr(text.size() - 2);
        if (suffix != "AM" && suffix != "PM" && suffix != "am" && suffix != "pm")
            return false;
        // pm is 1 for PM and 0 for AM. It stays -1 when there is no suffix, which keeps the
        // 24-hour reading.
        pm = suffix[0] == 'P' || suffix[0] == 'p';
        hourLimit = 12;
        text.remove_suffix(3);
    }
    const std::size_t a = text.find_first_of(":.");
    // Two separators are needed, and either ':' or '.' can appear in either place, so "7.05:09" is
    // read.
    const std::size_t b = a == std::string_view::npos ? a : text.find_first_of(":.", a + 1);
    if (b == std::string_view::npos)
        return false;
    int h = 0, m = 0, s = 0;
    // The hour takes one or two digits, while the minutes and seconds take exactly two, so any
    // extra text after the seconds fails.
    if (!ParseDigits(text.substr(0, a), 1, 2, h) ||
        !ParseDigits(text.substr(a + 1, b - a - 1), 2, 2, m) ||
        !ParseDigits(text.substr(b + 1), 2, 2, s) || h > hourLimit || m > 59 || s > 59)
        return false;
    if (pm >= 0)
        h = h % 12 + (pm ? 12 : 0);
    secondOfDay = (h * 60 + m) * 60 + s;
    return true;
}
// Two digits at the text's position.
bool TakeTwoDigits(std::string_view text, std::size_t& at, int& value) {
    if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1]))
        return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    at += 2;
    return true;
}

// "[-]D[D][.|,D[D[D]]]" up to the end or the next ", ".
bool TakeThousandths(std::string_view text, std::size_t& at, std::int16_t& thousandths) {
    // Reads at most three integer digits only to detect a third one and refuse it, so the whole
    // part is at most 99.
    const bool negative = at < text.size() && text[at] == '-';
    at += negative;
    int whole = 0, digits = 0;
    for (; at < text.size() && IsDigit(text[at]) && digits < 3; ++at, ++digits)
        whole = whole * 10 + (text[at] - '0');
    if (digits == 0 || digits > 2)
        return false;
    int fraction = 0, decimals = 0;
    // A point or comma counts as a decimal mark only when a digit follows it. "1." leaves the mark
    // for the caller, which then finds no ", " and fails.
    if (at + 1 < text.size() && (text[at] == '.' || text[at] == ',') && IsDigit(text[at + 1])) {
        for (++at; at < text.size() && IsDigit(text[at]) && decimals < 4; ++at, ++decimals)
            fraction = fraction * 10 + (text[at] - '0');
        // A fourth decimal digit is read only to refuse it.
        if (decimals > 3)
            return false;
    }
    // Pads the decimals to three places: "0.5" gives 500 and "1,25" gives 1250.
    for (int d = decimals; d < 3; ++d)
        fraction *= 10;
    const int value = whole * 1000 + fraction;
    // The value must fit an int16, so magnitudes above 32.767 are refused.
    if (value > 32767)
        return false;
    thousandths = std::int16_t(negative ? -value : value);
    return true;
}
} // namespace

bool IsWindowLogHeader(std::string_view line, std::string_view& date) {
    // Skips the spaces after the fixed text. Whatever remains, even nothing, is returned as the
    // date.
    if (!line.starts_with(HeaderStart))
        return false;
    line.remove_prefix(HeaderStart.size());
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    date = line;
    return true;
}

bool IsWindowLogColumns(std::string_view line) {
    // An exact match: the column line must equal LogColumnLine byte for byte.
    return line == LogColumnLine;
}

bool ParseWindowRecord(std::string_view line, int& secondOfDay, std::array<float, 4>& lambda) {
    std::array<std::string_view, RecordFields> fields;
    if (!SplitFields(line, fields) || !ParseClock(fields[0], secondOfDay))
        return false;
    for (std::size_t n = 0; n < lambda.size(); ++n)
        if (!ParseLambda(fields[n + 1], lambda[n]))
            return false;
    return true;
}

bool ParseCommonWindowRecord(std::string_view line, int& secondOfDay,
                             std::array<std::int16_t, 4>& thousandths) {
    std::size_t at = 0;
    int h = 0, m = 0, s = 0;
    // Each part must be exactly two digits, with ':' between them.
    if (!TakeTwoDigits(line, at, h) || at >= line.size() || line[at++] != ':' ||
        !TakeTwoDigits(line, at, m) || at >= line.size() || line[at++] != ':' ||
        !TakeTwoDigits(line, at, s) || h > 23 || m > 59 || s > 59)
        return false;
    for (std::int16_t& value : thousandths) {
        // Each of the four values must be preceded by ", ", and no separator may follow the last
        // one.
        if (line.substr(at, FieldSeparator.size()) != FieldSeparator)
            return false;
        at += FieldSeparator.size();
        if (!TakeThousandths(line, at, value))
            return false;
    }
    secondOfDay = (h * 60 + m) * 60 + s;
    // secondOfDay is set even when trailing text makes the record fail.
    return at == line.size();
}
