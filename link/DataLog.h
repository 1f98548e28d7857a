#pragma once
// The data log file: text in the files' character set (core/CodePage.h), lines ended by
// CR LF, each line handed to the operating system as it is written, so a crash loses no
// record.
#include "core/CodePage.h"
#include "core/InOutError.h"
#include "core/LogText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

// A symbolic link that --append may not follow: dangling, or to something other than a
// regular file of the program's own user. The text names the link and where it points.
struct ELinkRefused : EInOutError {
    using EInOutError::EInOutError;
};

class TDataLog {
public:
    TDataLog() = default;
    ~TDataLog();
    TDataLog(const TDataLog&) = delete;
    TDataLog& operator=(const TDataLog&) = delete;

    bool IsOpen() const { return FFile >= 0; }
    // Every file is opened for appending, as loggers do: a file cut short under the program
    // (logrotate's copytruncate) is continued at its new end, not at the old offset.
    // Creates the file (replacing an existing one's content) and opens it for writing.
    // Anything but a regular file is refused with "Not a regular file". A symbolic link to
    // a file is followed, as the operator chose it; no file is made where a dangling link
    // points ("Link to a missing file").
    void Create(const QString& path);
    // Creates the file, which must not exist yet: an existing one, or any symbolic link,
    // gives "File exists".
    void CreateNew(const QString& path);
    // Puts a new, empty file at the path: a symbolic link there is removed, never followed,
    // and a regular file is emptied.
    void Replace(const QString& path);
    // Opens the file (created when missing) to write at its end. A symbolic link is
    // followed only to a regular file of the program's own user: any other gives
    // ELinkRefused, and nothing is created or written. A file whose last line was cut short
    // gets its line end ahead of the next line written, so that line starts a line of its
    // own.
    void Append(const QString& path);
    // The file's first line without its line end (at most 4096 bytes); empty for an empty file.
    QByteArray FirstLine() const;
    // Takes over an open descriptor (standard output, say) and closes it at Close.
    void Adopt(int fd);
    // The lines a log begins with, made each time they are written (a header may carry
    // the date). A regular file found empty before a line is written gets them first, in
    // the same write: a log cut to nothing while it is written (rotated by copytruncate),
    // or whose header could not be written, begins again as a log.
    void SetHeader(std::function<QStringList()> header);
    // Writes the header lines in one write.
    void WriteHeader();
    // Writes the text and CR LF in one write; characters the files' character set cannot
    // hold become "?".
    // A line that cannot be written whole leaves no part of itself in a file.
    void WriteLine(const QString& text);
    // Hands what was written to the disk (fdatasync). A descriptor that has nothing to
    // flush (a pipe, a terminal) passes.
    void Sync();
    void Close();

private:
    void OpenRegularFile(const QByteArray& path, int flags);
    void OpenLinkedFile(const QByteArray& name, const QString& target);
    void WriteBytes(const QByteArray& line);
    void CutPartialLine(qsizetype written);
    QByteArray HeaderBytes() const;
    bool FoundEmpty() const;

    int FFile = -1;
    bool FPartialLine = false; // the file continued ends inside a line
    std::function<QStringList()> FHeader;
};
