#include "serial/ComPortPaths.h"

namespace va {

// Windows names its ports itself: there are no aliases, and a port is its number.
std::string PortAliasDirectory() {
    return {};
}

std::string PortAliasPath(long) {
    return {};
}

std::string ComNameAliasPath(const std::string&) {
    return {};
}

// "COMn" is opened as \\.\COMn, which reaches every port number (COM10 and above only so),
// and any other name the same way.
std::string ComNameToDevicePath(const std::string& name) {
    return "\\\\.\\" + name;
}

std::string DescribeDevicePath(const std::string& path) {
    return path;
}

} // namespace va
