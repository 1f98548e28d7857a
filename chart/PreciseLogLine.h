#pragma once
// Reads the lines of uego-log's precise format, which core/LogText.h describes.
#include <array>
#include <string_view>

struct TPreciseRecord {
    long long UtcSecond = 0; // whole seconds since 1970-01-01 UTC
    double Fraction = 0;     // and the part of the second after it
    long long LocalDay = 0;  // the local date, in days since 1970-01-01
    int OffsetSeconds = 0;   // local time minus UTC
    std::array<float, 4> Lambda{};
    float SupplyVolts = 0;
    bool WarmUp = false;
};

bool IsPreciseLogHeader(std::string_view line);

bool ParsePreciseRecord(std::string_view line, TPreciseRecord& record);
// The stamp alone: "2025-12-09T14:03:27.120+01:00".
bool ParsePreciseStamp(std::string_view text, TPreciseRecord& record);
// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
long long DaysFromCivil(int y, int m, int d);
