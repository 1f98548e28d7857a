#pragma once
// UTF-8 sequences checked byte by byte, as the file names and file texts need them.
#include <QtGlobal>
#include <cstddef>

// The length of the valid UTF-8 sequence at `at` (1 for ASCII), or 0 where none begins.
int Utf8Length(const unsigned char* at, std::size_t left);
bool IsUtf8(const char* data, qsizetype size);
