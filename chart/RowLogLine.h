#pragma once
// Reads the lines of uego-log's logs of several controllers (the precise format with its
// columns a port, or one port with named channels) and of its sheet format, whose layout
// core/LogText.h describes: the channel names from the header, then rows in which a
// controller without values has empty cells.
#include "chart/PreciseLogLine.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <string_view>

constexpr int MostLogControllers = 8;
constexpr int MostLogChannels = 4 * MostLogControllers;

// A row's values: a bit a controller that has values, a bit one in sensor warm-up (whose
// values are not lambda), and four values a controller.
struct TRowCells {
    std::uint8_t Answered = 0;
    std::uint8_t WarmUp = 0;
    std::array<float, MostLogChannels> Lambda{};
};

// The channel names of a precise header, four a controller, for 1 to 8 controllers.
bool ParsePreciseColumns(std::string_view line, QStringList& names);
// The separator and the channel names of a sheet header in lambda.
bool ParseSheetColumns(std::string_view line, char& separator, QStringList& names);

// A row of so many controllers; its stamp goes to `stamp`, as a precise record's.
bool ParsePreciseRow(std::string_view line, int controllers, TPreciseRecord& stamp,
                     TRowCells& cells);
// A sheet row: its local date and time go to `stamp` as a time with no UTC offset.
bool ParseSheetRow(std::string_view line, int controllers, char separator, TPreciseRecord& stamp,
                   TRowCells& cells);
