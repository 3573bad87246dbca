// Installs the build into a temporary prefix the way a package or an administrator
// would, checks what lies where, and starts the installed app from there. Runs inside
// keychain_sandbox.sh, so that its HOME and Secret Service are throw-away ones.
#include "app_process.h"
#include "child_process.h"
#include "standin_server.h"
#include "temp_directory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool isExecutableFile(const fs::path& path) {
    return fs::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// The key=value lines of a .desktop file's entries.
std::map<std::string, std::string> desktopEntries(const fs::path& path) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(readBytes(path));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && !line.starts_with('#')) {
            entries[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return entries;
}

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<TempDirectory>();
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t install =
            startProcess({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIRECTORY, "--prefix",
                          prefix_->path().string()},
                         quiet);
        ::close(quiet);
        installStatus_ = waitForExit(install, 120s);
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override { ASSERT_EQ(installStatus_, 0) << "cmake --install failed"; }

    static fs::path installed(const std::string& relative) { return prefix_->path() / relative; }

    static inline std::unique_ptr<TempDirectory> prefix_;
    static inline std::optional<int> installStatus_;
};

TEST_F(InstallTest, LaysOutTheProgramsTheHelpersDaemonDefinitionAndTheDesktopEntry) {
    for (const char* program :
         {"bin/velmora-vpn", "bin/velmora-tunnel", "sbin/velmora-proxyhelper"}) {
        EXPECT_TRUE(isExecutableFile(installed(program))) << program;
    }
    // launchd starts the helper where this installation put it.
    const std::string plist =
        readBytes(installed("share/velmora/launchd/com.velmora.proxyhelper.plist"));
    EXPECT_NE(plist.find("<string>" + installed("sbin/velmora-proxyhelper").string() + "</string>"),
              std::string::npos)
        << plist;
    EXPECT_NE(plist.find("__ALLOWED_UID__"), std::string::npos);

    const auto entries = desktopEntries(installed("share/applications/velmora-vpn.desktop"));
    EXPECT_EQ(entries.at("Type"), "Application");
    EXPECT_EQ(entries.at("Name"), "Velmora VPN");
    EXPECT_TRUE(isExecutableFile(installed("bin/" + entries.at("Exec"))));
    for (const char* size : {"256x256", "512x512"}) {
        EXPECT_TRUE(fs::is_regular_file(installed(std::string("share/icons/hicolor/") + size +
                                                  "/apps/" + entries.at("Icon") + ".png")))
            << size;
    }
}

// The QML module, its fonts, images and the catalogue travel inside the program: the
// installed app reaches its first screen with nothing of the build tree around it.
TEST_F(InstallTest, TheInstalledAppReachesItsFirstScreen) {
    StandinServer standin;
    const AppRun start = runAppUntilRoute(
        installed("bin/velmora-vpn"),
        {"VELMORA_WEB_ORIGIN=" + standin.baseUrl(), "QML_IMPORT_PATH=", "QML2_IMPORT_PATH="},
        "/onboarding");
    EXPECT_TRUE(start.reached) << start.console;
}

} // namespace
} // namespace velmora::testing
