#include "core/CodePage.h"

#include "core/Utf8.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The system's ANSI code page; a character it lacks becomes '?'.
QByteArray ToCodePage(const QString& text) {
    if (text.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, "?", nullptr);
    QByteArray bytes(size, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, length, bytes.data(), size, "?", nullptr);
    return bytes;
}

QByteArray ToFileText(const QString& text) {
    return ToCodePage(text);
}

bool FileTextIsUtf8() {
    return ::GetACP() == CP_UTF8;
}

QString FromFileText(const char* data, qsizetype size) {
    if (IsUtf8(data, size))
        return QString::fromUtf8(data, size);
    const int length = ::MultiByteToWideChar(CP_ACP, 0, data, int(size), nullptr, 0);
    QString text(length, Qt::Uninitialized);
    ::MultiByteToWideChar(CP_ACP, 0, data, int(size), reinterpret_cast<wchar_t*>(text.data()),
                          length);
    return text;
}

// Windows' file names are UTF-16 already; the C runtime takes them in the ANSI code page.
QString FromLocalFileName(const QByteArray& name) {
    return QString::fromLocal8Bit(name);
}

QByteArray ToLocalFileName(const QString& name) {
    return name.toLocal8Bit();
}
