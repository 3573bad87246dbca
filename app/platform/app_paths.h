#pragma once

#include <QString>

namespace velmora {

// Where the app keeps its files.
class AppPaths {
public:
    // The application support directory (created when missing); on macOS
    // ~/Library/Application Support/Velmora/Velmora VPN.
    static QString applicationSupportDirectory();
};

} // namespace velmora
