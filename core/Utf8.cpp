/*
 * Checks UTF-8 one sequence at a time: Utf8Length takes the length from the lead byte, checks each
 * continuation byte and refuses overlong forms, surrogates and code points above 0x10FFFF, while
 * IsUtf8 steps through a buffer by those lengths and fails at the first 0.
 */
#include "core/Utf8.h"

int Utf8Length(const unsigned char* at, std::size_t left) {
    const unsigned char lead = at[0];
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, least = 0x10000;
    else
        return 0;
    if (std::size_t(length) > left)
        return 0;
    // 0x7F >> length keeps only the lead's value bits: for length 3 the mask is 0x0F, so lead 0xE2
    // starts c at 2.
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (at[i] & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return c < least || c > 0x10FFFF || surrogate ? 0 : length;
}

bool IsUtf8(const char* data, qsizetype size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype at = 0; at < size;) {
        const int length = Utf8Length(bytes + at, std::size_t(size - at));
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}
