#pragma once
// Character sets: the 8-bit code page of the controller's serial numbers, the text of the
// files the tools write, and file names kept byte for byte.
#include <QByteArray>
#include <QString>

// The text in the 8-bit code page of the serial numbers (Latin-1 on Linux, the ANSI code
// page on Windows): a character it cannot hold becomes "?".
QByteArray ToCodePage(const QString& text);

// The text of the logs and exports: on Linux in the locale's character set (UTF-8 under a
// UTF-8 locale; Latin-1 under the C locale, as ASCII text reads the same either way), on
// Windows in the ANSI code page. A character the set cannot hold becomes "?".
QByteArray ToFileText(const QString& text);
// ToFileText writes UTF-8: a sheet log then begins with a byte-order mark.
bool FileTextIsUtf8();
// Text in any set the tools have written: UTF-8 where the bytes are valid UTF-8, else
// Latin-1 (the ANSI code page on Windows).
QString FromFileText(const char* data, qsizetype size);

// A file name as the system gives it, kept byte for byte: on Linux the bytes that are not
// UTF-8 ride in the text as U+DC80..U+DCFF and ToLocalFileName gives them back as they were.
QString FromLocalFileName(const QByteArray& name);
QByteArray ToLocalFileName(const QString& name);
