// The character sets of the files the tools write and read, and file names kept byte for byte.
#include "core/CodePage.h"
#include "core/DateTime.h"
#include "core/LogText.h"
#include "tests/support/GermanNumbers.h"

#include <QDate>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString Text = QString::fromUtf8("2026\u5e7412\u670813\u65e5 \u00e9\u20ac");

// The C library's character type set to `locale` while `test` runs.
template <class F> void WithCharacterSet(const char* locale, F test) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    test();
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace

TEST(CodePage, FileTextIsInTheLocalesCharacterSet) {
    WithCharacterSet("C", [] {
        EXPECT_FALSE(FileTextIsUtf8());
        EXPECT_EQ(ToFileText(Text), QByteArray("2026?12?13? \xe9?"));
        EXPECT_EQ(ToFileText(QStringLiteral("Time, CH1")), QByteArray("Time, CH1"));
    });
    WithCharacterSet("C.UTF-8", [] {
        EXPECT_TRUE(FileTextIsUtf8());
        EXPECT_EQ(ToFileText(Text), QByteArray("2026\xe5\xb9\xb4"
                                               "12\xe6\x9c\x88"
                                               "13\xe6\x97\xa5 \xc3\xa9\xe2\x82\xac"));
    });
}

// The serial numbers keep their 8-bit code page whatever the locale.
TEST(CodePage, SerialNumbersStayInLatin1) {
    WithCharacterSet("C.UTF-8",
                     [] { EXPECT_EQ(ToCodePage(QString::fromUtf8("A\u00e9\u20ac")), "A\xe9?"); });
}

TEST(CodePage, FileTextReadsBackFromEitherSet) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"06\xe6\x99\x82"
         "13\xe5\x88\x86",
         QString::fromUtf8("06\u664213\u5206")},
        {"12.09.25 \xe9t\xe9", QString::fromUtf8("12.09.25 \u00e9t\u00e9")},
        {"plain", QStringLiteral("plain")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromFileText(c.bytes.constData(), c.bytes.size()), c.text)
            << c.bytes.toStdString();
}

TEST(CodePage, FileNamesKeepTheirBytes) {
    for (const QByteArray& name :
         {QByteArray("bad\xff\xfe.csv"), QByteArray("caf\xc3\xa9.csv"), QByteArray("\xc3(x"),
          QByteArray("\xed\xa0\x80.csv"), QByteArray("plain.csv")}) {
        const QString text = FromLocalFileName(name);
        EXPECT_EQ(ToLocalFileName(text), name) << name.toStdString();
        EXPECT_FALSE(text.contains(QChar(0xFFFD))) << name.toStdString();
    }
    EXPECT_EQ(FromLocalFileName("caf\xc3\xa9.csv"), QString::fromUtf8("caf\u00e9.csv"));
}

// The sheet log announces UTF-8 with a byte-order mark, and only then.
TEST(CodePage, TheSheetLogBeginsWithAByteOrderMarkInUtf8Only) {
    WithCharacterSet("C.UTF-8", [] {
        EXPECT_EQ(ToFileText(SheetFileFirstLine(SheetHeaderLine(QStringLiteral("lambda")))).left(4),
                  QByteArray("\xef\xbb\xbfT"));
    });
    WithCharacterSet("C", [] {
        EXPECT_EQ(ToFileText(SheetFileFirstLine(SheetHeaderLine(QStringLiteral("lambda")))).left(4),
                  "Time");
    });
}

// Under Japanese and Korean settings the main window's log keeps its date and clock in the
// locale's words, whole, and the sheet log's time cell has the date in ISO 8601.
TEST(CodePage, DatesInJapaneseAndKoreanSurviveTheFile) {
    const TDateTime when = double(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 13))) +
                           (5 * 3600 + 57 * 60 + 10.936) / 86400;
    const struct {
        const char* locale;
        QByteArray header;
        QByteArray record;
    } cases[] = {
        {"ja_JP.UTF-8",
         "VORLANX Log V1.0  2026\xe5\xb9\xb4"
         "12\xe6\x9c\x88"
         "13\xe6\x97\xa5",
         "05\xe6\x99\x82"
         "57\xe5\x88\x86"
         "10\xe7\xa7\x92, 1.000, 0.988, 0.850, 1.020"},
        {"ko_KR.UTF-8", "VORLANX Log V1.0  2026\xeb\x85\x84 12\xec\x9b\x94 13\xec\x9d\xbc",
         "05\xec\x8b\x9c 57\xeb\xb6\x84 10\xec\xb4\x88, 1.000, 0.988, 0.850, 1.020"},
    };
    for (const auto& c : cases)
        WithTestLocale(c.locale, {LC_CTYPE, LC_TIME, LC_NUMERIC}, [&] {
            EXPECT_EQ(ToFileText(LogHeaderLine(when)), c.header) << c.locale;
            EXPECT_EQ(ToFileText(LogRecordLine(when, {1.0f, 0.98765f, 0.85f, 1.0234f})), c.record)
                << c.locale;
            EXPECT_EQ(ToFileText(FormatSheetDateTime(when)), "2026-12-13 05:57:10.936") << c.locale;
            const QByteArray date = c.header.mid(18);
            ASSERT_TRUE(ParseLogDate(FromFileText(date.constData(), date.size()))) << c.locale;
        });
}

// A log written under Japanese or Korean settings is dated wherever it is read.
TEST(CodePage, YearFirstDatesInWordsAreReadUnderAnySettings) {
    const double day = double(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 13)));
    for (const char* text :
         {"2026\u5e7412\u670813\u65e5", "2026\ub144 12\uc6d4 13\uc77c", "2026-12-13"}) {
        const std::optional<TDateTime> date = ParseLogDate(QString::fromUtf8(text));
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(*date, day) << text;
    }
    EXPECT_FALSE(ParseLogDate(QString::fromUtf8("2026\u5e7413\u670813\u65e5")));
}
