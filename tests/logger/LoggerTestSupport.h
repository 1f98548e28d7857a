#pragma once
// What the logger's tests share: live frames as the controller sends them, a wait for a
// program's effect, and the whole lines of a growing log.
#include "link/LinkState.h"
#include "tests/support/LogFiles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// A live frame of these bytes, from the start byte on.
inline TLiveBuf Frame(const std::vector<std::uint8_t>& bytes) {
    TLiveBuf buffer;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        buffer.Store(int(i) + 1, bytes[i]);
    return buffer;
}

// 1.000, 1.500, 65.535 and 0.001 at 12.55 V, warm; and the same warming up.
inline const TLiveBuf Warm = Frame({0xC0, 0x11, 0x27, 0x03, 0xE8, 0x05, 0xDC, 0xFF, 0xFF, 0x00,
                                    0x01, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x74});
inline const TLiveBuf WarmingUp = Frame({0xC0, 0x11, 0x27, 0x03, 0xE8, 0x05, 0xDC, 0xFF, 0xFF, 0x00,
                                         0x01, 0x00, 0x01, 0x00, 0x00, 0xC8, 0x73});

// True once the condition holds; false when it still does not after the timeout.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Lines of a file that may still be growing, counting only whole ones.
inline int WholeLines(const QString& path) {
    return int(FileBytes(path).count("\r\n"));
}
