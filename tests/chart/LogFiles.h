#pragma once
// Data logs written for the chart's tests: the main window's header and records, appended
// to a file.
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace {
const std::string Header = "VORLANX Log V1.0  24.12.2024\r\nTime, CH1, CH2, CH3, CH4\r\n";

std::string Records(int count, const char* clock, const char* values) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(clock) + ", " + values + "\r\n";
    return text;
}

void Append(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes.data(), qint64(bytes.size()));
}
} // namespace
