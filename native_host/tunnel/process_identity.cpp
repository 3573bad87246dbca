#include "process_identity.h"

#if defined(__linux__)
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#elif defined(__APPLE__)
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#endif

namespace velmora::tunnel {

#if defined(__linux__)

namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> procFile(pid_t pid, const char* name) {
    return readFile("/proc/" + std::to_string(pid) + "/" + name);
}

template <typename Number> std::optional<Number> parsed(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? std::optional(value)
                                                                    : std::nullopt;
}

// The first value on the line of /proc/<pid>/status that starts with `key`.
std::optional<std::string> statusValue(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key)) {
            std::istringstream values(line.substr(key.size()));
            std::string value;
            values >> value;
            return value;
        }
    }
    return std::nullopt;
}

// /proc/<pid>/status when `pid` names a process. /proc answers for the id of any
// thread as well; a thread other than a process's first is no process of its own (a
// signal sent to its id reaches the whole process).
std::optional<std::string> processStatus(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::optional<std::string> status = procFile(pid, "status");
    if (!status || statusValue(*status, "Tgid:") != std::to_string(pid)) {
        return std::nullopt;
    }
    return status;
}

// The fields of /proc/<pid>/stat from the third (the state) on. The second is the
// command name in parentheses, which may itself hold blanks and parentheses; only the
// last ')' ends it.
std::vector<std::string> statFieldsAfterName(const std::string& stat) {
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return {};
    }
    std::istringstream rest(stat.substr(nameEnd + 1));
    return {std::istream_iterator<std::string>(rest), {}};
}

constexpr std::size_t kStateField = 3;
constexpr std::size_t kStartTimeField = 22;
constexpr std::size_t kFirstFieldAfterName = 3;

// Whether the thread the stat fields (from the state on) describe has ended: a zombie
// waiting for its parent, or dead.
bool hasEnded(const std::vector<std::string>& fields) {
    if (fields.empty()) {
        return true;
    }
    const std::string& state = fields[kStateField - kFirstFieldAfterName];
    return state == "Z" || state == "X" || state == "x";
}

// A process whose first thread has ended still runs, and holds its descriptors (its
// listening sockets too), while any other of its threads does.
bool anyThreadRunning(pid_t pid) {
    std::error_code gone;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        const std::optional<std::string> stat = readFile(task.path() / "stat");
        if (stat && !hasEnded(statFieldsAfterName(*stat))) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    const std::optional<std::string> stat =
        processStatus(pid) ? procFile(pid, "stat") : std::nullopt;
    if (!stat) {
        return std::nullopt;
    }
    const std::vector<std::string> fields = statFieldsAfterName(*stat);
    if (fields.size() <= kStartTimeField - kFirstFieldAfterName ||
        (hasEnded(fields) && !anyThreadRunning(pid))) {
        return std::nullopt;
    }
    return parsed<std::uint64_t>(fields[kStartTimeField - kFirstFieldAfterName]);
}

// "Uid:" is followed by the real, effective, saved and file system user ids.
std::optional<uid_t> processOwner(pid_t pid) {
    const std::optional<std::string> status = processStatus(pid);
    const std::optional<std::string> real = status ? statusValue(*status, "Uid:") : std::nullopt;
    return real ? parsed<uid_t>(*real) : std::nullopt;
}

#elif defined(__APPLE__)

namespace {

std::optional<proc_bsdinfo> bsdInfo(pid_t pid) {
    proc_bsdinfo info{};
    if (pid <= 0 ||
        ::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != int(sizeof info)) {
        return std::nullopt;
    }
    return info;
}

} // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    const std::optional<proc_bsdinfo> info = bsdInfo(pid);
    if (!info || info->pbi_status == SZOMB) {
        return std::nullopt;
    }
    return std::uint64_t{info->pbi_start_tvsec} * 1'000'000 + info->pbi_start_tvusec;
}

// The real user id, as on Linux: the one a signal's permission is checked against.
std::optional<uid_t> processOwner(pid_t pid) {
    const std::optional<proc_bsdinfo> info = bsdInfo(pid);
    return info ? std::optional<uid_t>(info->pbi_ruid) : std::nullopt;
}

#else

// No way known here to tell one process from a later one with the same id: nothing is
// ever identified, so nothing is ever signalled by its id alone.
std::optional<std::uint64_t> processStartTime(pid_t) {
    return std::nullopt;
}

std::optional<uid_t> processOwner(pid_t) {
    return std::nullopt;
}

#endif

} // namespace velmora::tunnel
