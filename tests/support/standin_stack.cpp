#include "standin_stack.h"

#include "child_process.h"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> readEnvironment(const std::string& path) {
    std::map<std::string, std::string> environment;
    std::istringstream lines(readBytes(path));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return environment;
}

} // namespace

StandinStack::StandinStack(const std::vector<std::string>& command) {
    std::vector<std::string> arguments{"bash",        VELMORA_STANDIN_STACK_SCRIPT,
                                       "--build-dir", VELMORA_BUILD_DIR,
                                       "--env-file",  envFile()};
    if (!command.empty()) {
        arguments.emplace_back("--");
        arguments.insert(arguments.end(), command.begin(), command.end());
    }
    const int output = ::open(outputFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::vector<std::string> environment{"TMPDIR=" + directory_.path().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TMPDIR=")) {
            environment.emplace_back(*entry);
        }
    }
    pid_ = startProcess(arguments, output, output, environment);
    ::close(output);
}

StandinStack::~StandinStack() {
    if (pid_ > 0) {
        stopProcess(pid_);
    }
}

std::map<std::string, std::string> StandinStack::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(envFile())) {
            return readEnvironment(envFile());
        }
        if (waitForExit(pid_, 0ms)) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

std::optional<int> StandinStack::waitForEnd(std::chrono::milliseconds within) {
    if (pid_ <= 0) {
        return std::nullopt; // ended and reaped before: no pid of ours to wait for
    }
    auto status = waitForExit(pid_, within);
    if (status) {
        pid_ = -1;
    }
    return status;
}

std::optional<int> StandinStack::stop(int signal) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    ::kill(pid_, signal);
    return waitForEnd(20s);
}

} // namespace velmora::testing
