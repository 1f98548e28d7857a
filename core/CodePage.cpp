/*
 * Converts between QString and bytes on POSIX systems. ToCodePage always gives Latin-1. ToFileText
 * picks an encoding by the locale's codeset: UTF-8 directly, ASCII or Latin-1 by byte truncation,
 * and any other set through iconv. FromFileText reads valid UTF-8 as UTF-8 and anything else as
 * Latin-1. File names round-trip byte for byte because FromLocalFileName stores each byte that
 * starts no UTF-8 sequence as U+DC00 plus the byte, and ToLocalFileName writes those back as the
 * raw byte.
 */
#include "core/CodePage.h"

#include "core/Utf8.h"

#include <QList>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace {

QByteArray ToLatin1(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // Going through UCS-4 makes a surrogate pair yield one '?' instead of two.
    for (char32_t c : text.toUcs4())
        bytes.append(c <= 0xFF ? char(c) : '?');
    return bytes;
}

// Any other set of the C library's locales, through iconv; a character it cannot hold
// becomes "?".
QByteArray ToCharacterSet(const QString& text, const char* set) {
    // When iconv cannot open the set, the text falls back to Latin-1.
    const iconv_t convert = ::iconv_open(set, "UTF-8");
    if (convert == iconv_t(-1)) // NOLINT(performance-no-int-to-ptr): iconv_open's failure
        return ToLatin1(text);
    QByteArray input = text.toUtf8();
    // Room for four output bytes per input byte, plus slack.
    QByteArray output(input.size() * 4 + 16, '\0');
    char* in = input.data();
    std::size_t inLeft = std::size_t(input.size());
    char* out = output.data();
    std::size_t outLeft = std::size_t(output.size());
    // On an invalid or unconvertible sequence, the character is replaced by '?' and skipped by its
    // UTF-8 length. On any other error, only what was converted so far is kept.
    while (inLeft > 0 && ::iconv(convert, &in, &inLeft, &out, &outLeft) == std::size_t(-1)) {
        if (errno != EILSEQ || outLeft == 0)
            break;
        const int skip = Utf8Length(reinterpret_cast<unsigned char*>(in), inLeft);
        *out++ = '?';
        --outLeft;
        in += skip > 0 ? skip : 1;
        inLeft -= std::size_t(skip > 0 ? skip : 1);
    }
    ::iconv_close(convert);
    // Cuts the buffer down to the bytes iconv actually wrote.
    output.truncate(out - output.data());
    return output;
}

} // namespace

QByteArray ToCodePage(const QString& text) {
    return ToLatin1(text);
}

bool FileTextIsUtf8() {
    // True only when the codeset name is exactly "UTF-8".
    return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
}

QByteArray ToFileText(const QString& text) {
    const char* set = ::nl_langinfo(CODESET);
    if (std::strcmp(set, "UTF-8") == 0)
        return text.toUtf8();
    // "ANSI_X3.4-1968" is the C library's name for ASCII under the C locale. ASCII text is the
    // same bytes in Latin-1.
    if (std::strcmp(set, "ANSI_X3.4-1968") == 0 || std::strcmp(set, "ISO-8859-1") == 0)
        return ToLatin1(text);
    return ToCharacterSet(text, set);
}

QString FromFileText(const char* data, qsizetype size) {
    return IsUtf8(data, size) ? QString::fromUtf8(data, size) : QString::fromLatin1(data, size);
}

QString FromLocalFileName(const QByteArray& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.constData());
    QString text;
    text.reserve(name.size());
    for (qsizetype at = 0; at < name.size();) {
        const int length = Utf8Length(bytes + at, std::size_t(name.size() - at));
        // A zero length marks a byte that starts no valid UTF-8 sequence at this point. The byte
        // is kept as U+DC00 plus itself, so 0xE9 becomes U+DCE9.
        if (length == 0)
            text += QChar(char16_t(0xDC00 + bytes[at++]));
        else
            text += QString::fromUtf8(name.constData() + at, length), at += length;
    }
    return text;
}

QByteArray ToLocalFileName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    // The loop runs one past the end so that the last run of ordinary text is flushed.
    for (qsizetype at = 0; at <= name.size(); ++at) {
        // A low surrogate that follows a high surrogate belongs to a real character, so it is not
        // treated as an escaped byte.
        const bool escaped = at < name.size() && name[at].unicode() >= 0xDC80 &&
                             name[at].unicode() <= 0xDCFF &&
                             !(at > 0 && name[at - 1].isHighSurrogate());
        if (at < name.size() && !escaped)
            continue;
        // The text before an escape is written as UTF-8 first, which keeps the bytes in order.
        bytes += QStringView(name).mid(runStart, at - runStart).toUtf8();
        if (escaped)
            bytes += char(name[at].unicode() - 0xDC00);
        runStart = at + 1;
    }
    return bytes;
}
