#pragma once
// The C locale's numbers, dates, times and characters while a test runs, so that it can
// expect texts written out in full: the date-time 46000.5 (9 December 2025, noon) reads
// "12/09/25" and "12:00:00", 0.98765 is logged as "0.988", and a log is written in Latin-1
// without a byte-order mark.
#include <clocale>
#include <string>

class CLocaleScope {
public:
    CLocaleScope()
        : FTime(std::setlocale(LC_TIME, nullptr)), FNumeric(std::setlocale(LC_NUMERIC, nullptr)),
          FType(std::setlocale(LC_CTYPE, nullptr)) {
        std::setlocale(LC_TIME, "C");
        std::setlocale(LC_NUMERIC, "C");
        std::setlocale(LC_CTYPE, "C");
    }
    ~CLocaleScope() {
        std::setlocale(LC_TIME, FTime.c_str());
        std::setlocale(LC_NUMERIC, FNumeric.c_str());
        std::setlocale(LC_CTYPE, FType.c_str());
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    std::string FTime;
    std::string FNumeric;
    std::string FType;
};
