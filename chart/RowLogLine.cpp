/*
 * Reads the header and rows of multi-controller logs in two layouts. A precise header is "time",
 * "elapsed_s", four lambda columns for each controller, one supply_v for each, then one warmup for
 * each, so it has 2+6k cells. A sheet header is "Time", four "<name> lambda" columns for each
 * controller, then one "Supply V" for each, so it has 1+5k cells separated by ';' or ','. The
 * header parsers return the channel names, and the caller must pass the controller count,
 * names.size()/4, back to the row parsers. Rows are split by RowCells, and TakeController writes
 * each controller's values and sets its bits in Answered and WarmUp.
 */
#include "chart/RowLogLine.h"

#include "chart/LogFields.h"
#include "core/DateTime.h"

#include <QString>
#include <string>
#include <vector>

namespace {
constexpr int ChannelsPerController = 4;
// Subtracted from ParseLogDate's midnight value to express the day as LocalDay's count from
// 1970-01-01.
constexpr long long DaysFrom1899To1970 = 25569;

// The cells of a line; a cell in quotes (a name holding the separator) is unquoted.
std::vector<std::string> HeaderCells(std::string_view line, char separator) {
    // Starts with one empty cell, so an empty line gives one empty cell and a trailing separator
    // gives an empty last cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, a doubled quote stands for one quote: "a""b" is read as a"b.
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
            cells.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == separator && !quoted)
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// The records' cells, which hold no quotes: false when there are not `count` of them.
bool RowCells(std::string_view line, char separator, std::size_t count,
              std::array<std::string_view, 2 + 6 * MostLogControllers>& cells) {
    // Fails as soon as a cell would go past `count`, so the array is never written beyond `count`
    // entries.
    std::size_t n = 0;
    for (;; ++n) {
        if (n >= count)
            return false;
        const std::size_t end = line.find(separator);
        cells[n] = line.substr(0, end);
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    // The line must have exactly `count` cells: with count 7 it needs exactly six separators.
    return n + 1 == count;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The controller's columns of one kind: "supply_v" with one, "COM5 supply_v" with several.
bool PortColumns(const std::vector<std::string>& cells, std::size_t from, int controllers,
                 const std::string& name) {
    for (int k = 0; k < controllers; ++k) {
        const std::string& cell = cells[from + std::size_t(k)];
        // One controller needs the exact name. Several need a prefix such as the port, so "COM5
        // supply_v" matches but a bare "supply_v" does not.
        if (controllers == 1 ? cell != name : !EndsWith(cell, " " + name))
            return false;
    }
    return true;
}

// A controller's values, or all its cells empty.
bool TakeController(const std::array<std::string_view, 4>& lambda, std::string_view supply,
                    std::string_view warmUp, int k, TRowCells& cells) {
    // A controller with all cells empty did not answer. Its bits stay clear and its Lambda slots
    // keep whatever they held before.
    const bool empty = lambda[0].empty() && lambda[1].empty() && lambda[2].empty() &&
                       lambda[3].empty() && supply.empty() && warmUp.empty();
    if (empty)
        return true;
    // Controller k owns Lambda slots 4k to 4k+3: controller 2 fills 8 to 11.
    for (int n = 0; n < ChannelsPerController; ++n)
        if (!ParseLambda(lambda[std::size_t(n)], cells.Lambda[4 * std::size_t(k) + std::size_t(n)]))
            return false;
    float volts = 0;
    // The supply voltage is checked but not stored.
    if (!ParseLambda(supply, volts))
        return false;
    // Sheet rows pass an empty warm-up cell, which counts as not warming up. Any value other than
    // "0", "1" or empty fails the row.
    if (warmUp == "1")
        cells.WarmUp |= std::uint8_t(1u << k);
    else if (warmUp != "0" && !warmUp.empty())
        return false;
    cells.Answered |= std::uint8_t(1u << k);
    return true;
}

// "HH:MM:SS" and the milliseconds after a point or a comma.
bool ParseSheetClock(std::string_view text, int& secondOfDay, double& fraction) {
    int h = 0, m = 0, s = 0, ms = 0;
    // The clock must be exactly 12 characters, as in "14:03:27.120" or "14:03:27,120". The
    // milliseconds are required.
    if (text.size() != 12 || text[2] != ':' || text[5] != ':' ||
        (text[8] != '.' && text[8] != ',') || !ParseDigits(text.substr(0, 2), 2, 2, h) ||
        !ParseDigits(text.substr(3, 2), 2, 2, m) || !ParseDigits(text.substr(6, 2), 2, 2, s) ||
        !ParseDigits(text.substr(9, 3), 3, 3, ms) || h > 23 || m > 59 || s > 59)
        return false;
    secondOfDay = (h * 60 + m) * 60 + s;
    fraction = ms / 1000.0;
    return true;
}

// The date as the regional settings write it; the last one read is kept, as a log's rows
// share their date for a day.
bool ParseSheetDate(std::string_view text, long long& day) {
    // A per-thread cache: consecutive rows with the same date text skip ParseLogDate. A date that
    // fails to parse leaves the cache as it was.
    thread_local std::string lastText;
    thread_local long long lastDay = 0;
    if (text != lastText) {
        const std::optional<TDateTime> midnight =
            ParseLogDate(QString::fromUtf8(text.data(), qsizetype(text.size())));
        if (!midnight)
            return false;
        lastText.assign(text);
        lastDay = (long long)*midnight - DaysFrom1899To1970;
    }
    day = lastDay;
    return true;
}
} // namespace

bool ParsePreciseColumns(std::string_view line, QStringList& names) {
    const std::vector<std::string> cells = HeaderCells(line, ',');
    // The cell count must be 2+6k with k at least 1: 14 cells give two controllers, and 13 cells
    // fail.
    if (cells.size() < 8 || (cells.size() - 2) % 6 != 0 || cells[0] != "time" ||
        cells[1] != "elapsed_s")
        return false;
    const int controllers = int(cells.size() - 2) / 6;
    // The supply columns start at 2+4k and the warm-up columns at 2+5k. The lambda column names
    // are not checked and are taken as they are.
    if (controllers > MostLogControllers ||
        !PortColumns(cells, 2 + 4 * std::size_t(controllers), controllers, "supply_v") ||
        !PortColumns(cells, 2 + 5 * std::size_t(controllers), controllers, "warmup"))
        return false;
    QStringList read;
    for (int n = 0; n < 4 * controllers; ++n)
        read << QString::fromUtf8(cells[2 + std::size_t(n)]);
    // `names` is replaced only when the whole header is valid.
    names = read;
    return true;
}

bool ParseSheetColumns(std::string_view line, char& separator, QStringList& names) {
    // The character right after "Time" selects the separator for both the header and the rows.
    if (line.size() < 5 || line.substr(0, 4) != "Time" || (line[4] != ';' && line[4] != ','))
        return false;
    const std::vector<std::string> cells = HeaderCells(line, line[4]);
    // The cell count must be 1+5k: 11 cells give two controllers.
    if (cells.size() < 6 || (cells.size() - 1) % 5 != 0)
        return false;
    const int controllers = int(cells.size() - 1) / 5;
    if (controllers > MostLogControllers ||
        !PortColumns(cells, 1 + 4 * std::size_t(controllers), controllers, "Supply V"))
        return false;
    QStringList read;
    const std::string unit = " lambda";
    for (int n = 0; n < 4 * controllers; ++n) {
        const std::string& cell = cells[1 + std::size_t(n)];
        // Each channel column must end in " lambda" and have a name before it: "Front lambda"
        // yields "Front", and a bare " lambda" fails.
        if (!EndsWith(cell, unit) || cell.size() == unit.size())
            return false;
        read << QString::fromUtf8(cell.substr(0, cell.size() - unit.size()));
    }
    separator = line[4];
    names = read;
    return true;
}

bool ParsePreciseRow(std::string_view line, int controllers, TPreciseRecord& stamp,
                     TRowCells& cells) {
    std::array<std::string_view, 2 + 6 * MostLogControllers> fields;
    float elapsed = 0;
    // The row must have exactly 2+6*controllers cells. `controllers` must be 1 to
    // MostLogControllers so that this count fits the array.
    if (!RowCells(line, ',', 2 + 6 * std::size_t(controllers), fields) ||
        !ParsePreciseStamp(fields[0], stamp) || !ParseLambda(fields[1], elapsed))
        return false;
    // The bits are cleared for each row, but Lambda slots are not, so a reader must check Answered
    // before using a controller's values.
    cells.Answered = cells.WarmUp = 0;
    const std::size_t supply = 2 + 4 * std::size_t(controllers);
    for (int k = 0; k < controllers; ++k) {
        const std::size_t from = 2 + 4 * std::size_t(k);
        // With two controllers, the lambda cells are 2 to 9, the supply cells 10 and 11, and the
        // warm-up cells 12 and 13.
        if (!TakeController({fields[from], fields[from + 1], fields[from + 2], fields[from + 3]},
                            fields[supply + std::size_t(k)],
                            fields[supply + std::size_t(controllers + k)], k, cells))
            return false;
    }
    return true;
}

bool ParseSheetRow(std::string_view line, int controllers, char separator, TPreciseRecord& stamp,
                   TRowCells& cells) {
    std::array<std::string_view, 2 + 6 * MostLogControllers> fields;
    if (!RowCells(line, separator, 1 + 5 * std::size_t(controllers), fields))
        return false;
    const std::string_view time = fields[0];
    // The date and time are split at the last space, so a date written with spaces stays whole.
    const std::size_t space = time.rfind(' ');
    int secondOfDay = 0;
    if (space == std::string_view::npos || !ParseSheetDate(time.substr(0, space), stamp.LocalDay) ||
        !ParseSheetClock(time.substr(space + 1), secondOfDay, stamp.Fraction))
        return false;
    // Sheet times carry no offset, so the local time is stored as UTC and UtcSecond equals the
    // local seconds.
    stamp.OffsetSeconds = 0;
    stamp.UtcSecond = stamp.LocalDay * 86400 + secondOfDay;
    cells.Answered = cells.WarmUp = 0;
    const std::size_t supply = 1 + 4 * std::size_t(controllers);
    for (int k = 0; k < controllers; ++k) {
        const std::size_t from = 1 + 4 * std::size_t(k);
        // The sheet layout has no warm-up column, so an empty view stands in for that cell.
        if (!TakeController({fields[from], fields[from + 1], fields[from + 2], fields[from + 3]},
                            fields[supply + std::size_t(k)], {}, k, cells))
            return false;
    }
    return true;
}
