// The log for spreadsheets: its header and records under the C locale (comma and point) and
// a German one (semicolon and decimal comma), and its date-time cell across midnight.
#include "core/LogText.h"
#include "core/DateTime.h"
#include "tests/support/CLocale.h"
#include "tests/support/GermanNumbers.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// 9 December 2025, and the last millisecond before its midnight.
constexpr TDateTime December9 = 46000;
constexpr TDateTime BeforeMidnight = December9 + 86399999 / 86400000.0;
constexpr TDateTime AfterMidnight = December9 + 1 + 1 / 86400000.0;

// 0.98765, 1.0234, 0.85 and 1.0 as the controller's live frame gives them.
const std::array<float, 4> Values{0.98765f, 1.0234f, 0.85f, 1.0f};

std::string Text(const QString& s) {
    return s.toStdString();
}

struct SheetLines {
    std::string header, record, noSupply, quoted, quote;
};

SheetLines WrittenLines(const QString& time) {
    return {Text(SheetHeaderLine(QStringLiteral("lambda"))),
            Text(SheetRecordLine(time, Values, 12.55f)),
            Text(SheetRecordLine(time, Values, std::nullopt)),
            Text(SheetRecordLine(QStringLiteral("a;b,\"c\""), {0, 0, 0, 0}, 0.0f)),
            Text(SheetRecordLine(QStringLiteral("\"c\" d"), {0, 0, 0, 0}, 0.0f))};
}

TEST(SheetLines, CommaAndPointUnderTheCLocale) {
    CLocaleScope c;
    EXPECT_EQ(SheetSeparator(), QChar(','));
    const SheetLines lines = WrittenLines(QStringLiteral("12/09/2025 14:03:27.120"));
    EXPECT_EQ(lines.header, "Time,CH1 lambda,CH2 lambda,CH3 lambda,CH4 lambda,Supply V");
    EXPECT_EQ(lines.record, "12/09/2025 14:03:27.120,0.988,1.023,0.850,1.000,12.55");
    EXPECT_EQ(lines.noSupply, "12/09/2025 14:03:27.120,0.988,1.023,0.850,1.000,");
    EXPECT_EQ(lines.quoted, "\"a;b,\"\"c\"\"\",0.000,0.000,0.000,0.000,0.00");
    EXPECT_EQ(lines.quote, "\"\"\"c\"\" d\",0.000,0.000,0.000,0.000,0.00");
}

// The time cell's decimal comma is no separator there: the cell stays unquoted.
TEST(SheetLines, SemicolonAndDecimalCommaUnderAGermanLocale) {
    WithGermanNumbersAndDates([] {
        EXPECT_EQ(SheetSeparator(), QChar(';'));
        const SheetLines lines = WrittenLines(QStringLiteral("09.12.2025 14:03:27,120"));
        EXPECT_EQ(lines.header, "Time;CH1 lambda;CH2 lambda;CH3 lambda;CH4 lambda;Supply V");
        EXPECT_EQ(lines.record, "09.12.2025 14:03:27,120;0,988;1,023;0,850;1,000;12,55");
        EXPECT_EQ(lines.noSupply, "09.12.2025 14:03:27,120;0,988;1,023;0,850;1,000;");
        EXPECT_EQ(lines.quoted, "\"a;b,\"\"c\"\"\";0,000;0,000;0,000;0,000;0,00");
        EXPECT_EQ(lines.quote, "\"\"\"c\"\" d\";0,000;0,000;0,000;0,000;0,00");
    });
}

// The date is worked out once a day and kept: the records of one run, in turn, across
// midnight, back again (the clock set back) and with the regional settings changed.
struct Stamp {
    TDateTime at;
    const char* expected;
};

void ExpectStamps(const std::vector<Stamp>& stamps) {
    for (const Stamp& s : stamps)
        EXPECT_EQ(Text(FormatSheetDateTime(s.at)), s.expected) << "at " << s.at;
}

TEST(SheetDateTime, TheDateRollsOverAtMidnightUnderTheCLocale) {
    CLocaleScope c;
    ExpectStamps({
        {December9 + 0.5, "12/09/2025 12:00:00.000"},
        {BeforeMidnight, "12/09/2025 23:59:59.999"},
        {AfterMidnight, "12/10/2025 00:00:00.001"},
        {December9 + 1 + 0.5, "12/10/2025 12:00:00.000"},
        {BeforeMidnight, "12/09/2025 23:59:59.999"},
        // Within half a millisecond of midnight: the next day's date with its clock.
        {December9 + 1 - 0.4 / 86400000.0, "12/10/2025 00:00:00.000"},
    });
    EXPECT_EQ(Text(FormatSheetTime(BeforeMidnight)), "23:59:59.999");
}

TEST(SheetDateTime, TheDateRollsOverAtMidnightUnderAGermanLocale) {
    {
        CLocaleScope c;
        ExpectStamps({{BeforeMidnight, "12/09/2025 23:59:59.999"}});
    }
    WithGermanNumbersAndDates([] {
        ExpectStamps({
            {BeforeMidnight, "09.12.2025 23:59:59,999"},
            {AfterMidnight, "10.12.2025 00:00:00,001"},
            {December9 + 31 + 0.25, "09.01.2026 06:00:00,000"},
        });
        EXPECT_EQ(Text(FormatSheetTime(AfterMidnight)), "00:00:00,001");
    });
}

} // namespace
