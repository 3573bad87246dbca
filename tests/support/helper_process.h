#pragma once

#include "temp_directory.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// The real velmora-proxyhelper executable, started on a socket in a temporary
// directory, with a fake networksetup. Unless another one is given, the fake records
// every call it gets (in calls.log, through FAKE_NETWORKSETUP_LOG) and behaves by the
// network service name it is given:
//   fail          error text on standard error, exit 3
//   fail-stdout   error text on standard output, exit 4
//   fail-silent   nothing printed, exit 5
//   warn          a warning on standard error, exit 0
//   flood         200000 bytes on standard output, exit 0
//   flood-err     200000 bytes on standard error, exit 6
//   bad-utf8      bytes that are not UTF-8 on standard error, exit 7
//   anything else nothing printed, exit 0
class HelperProcess {
public:
    struct Options {
        std::vector<std::string> arguments{};
        std::chrono::milliseconds requestDeadline{10'000};
        // Replaces the fake tool path the helper is told about (e.g. a missing file).
        std::optional<std::string> toolPath{};
        // Replaces the socket path in the temporary directory.
        std::optional<std::string> socketPath{};
        // Puts a plain file where the socket goes, as an earlier run may leave.
        bool staleSocketFile = false;
        // Another fake tool: this script is copied in its place. It must append its calls
        // to $FAKE_NETWORKSETUP_LOG in the same form for toolCalls() to read them.
        std::optional<std::string> fakeToolScript{};
        // More "NAME=value" entries for the helper's environment.
        std::vector<std::string> environment{};
    };

    explicit HelperProcess(Options options);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The --uid arguments that allow this test process.
    static std::vector<std::string> allowingMe();

    bool waitUntilListening();
    // Ends the helper with SIGKILL, as a crash would; its directory (the fake tool, the
    // calls it recorded, a socket file it leaves) stays until the object goes.
    void kill();
    // The exit status once the process has ended within `within`; nullopt otherwise.
    std::optional<int> exitStatus(std::chrono::milliseconds within);

    const std::string& socketPath() const { return socketPath_; }
    const std::string& toolPath() const { return toolPath_; }
    std::string policyRoot() const { return dir_ / "root"; }
    std::string path(const std::string& name) const { return dir_ / name; }

    // The argument lists the fake tool was called with, in order.
    std::vector<std::vector<std::string>> toolCalls() const;

private:
    void writeFakeTool(const std::optional<std::string>& script) const;

    TempDirectory dir_;
    std::string socketPath_;
    std::string toolPath_;
    pid_t pid_ = -1;
};

// A client connection to a Unix socket.
class Client {
public:
    explicit Client(const std::string& socketPath);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    void finishSending();
    // Everything until the server closes (or resets) the connection.
    std::string receiveAll();
    // Whether anything (or the end) arrives within `within`.
    bool readableWithin(std::chrono::milliseconds within);
    void close();

private:
    int fd_ = -1;
};

// Connects, sends `request`, shuts the sending side and returns the answer.
std::string sendRequest(const std::string& socketPath, const std::string& request);

} // namespace velmora::testing
