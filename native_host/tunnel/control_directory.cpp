#include "control_directory.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::tunnel {

namespace {

#if defined(__APPLE__)
// macOS gives every user a TMPDIR of their own under /var/folders; it has no
// XDG_RUNTIME_DIR.
constexpr const char* kRuntimeVariable = "TMPDIR";
#else
constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
#endif

constexpr const char* kDirectoryName = "velmora";
constexpr const char* kFallbackName = "velmora-control";

std::string joined(std::string parent, const std::string& name) {
    while (!parent.empty() && parent.back() == '/') {
        parent.pop_back();
    }
    return parent + "/" + name;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw std::runtime_error("The control directory " + path + " " + reason + ".");
}

std::string lastError() {
    return std::generic_category().message(errno);
}

// lstat, so that a symbolic link in place of the directory is seen as one.
struct stat entryStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        refuse(path, "cannot be examined: " + lastError());
    }
    return status;
}

void requireOwnDirectory(const std::string& path, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        refuse(path, "is a symbolic link");
    }
    if (!S_ISDIR(status.st_mode)) {
        refuse(path, "is not a directory");
    }
    if (status.st_uid != ::geteuid()) {
        refuse(path, "belongs to another user");
    }
}

bool openToOthers(const struct stat& status) {
    return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// Through a descriptor opened without following links, and only when it is still the
// entry just examined: chmod by name would follow a link swapped in meanwhile.
void tighten(const std::string& path, const struct stat& examined) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    const bool tightened = fd >= 0 && ::fstat(fd, &opened) == 0 &&
                           opened.st_dev == examined.st_dev && opened.st_ino == examined.st_ino &&
                           ::fchmod(fd, S_IRWXU) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!tightened) {
        refuse(path, "is open to other users and cannot be made private");
    }
}

} // namespace

std::optional<std::string> controlDirectoryFromEnvironment() {
    const char* value = std::getenv(kRuntimeVariable);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt; // a relative runtime directory is as good as none
    }
    return joined(value, kDirectoryName);
}

std::string controlDirectory(const std::string& fallbackParent) {
    return controlDirectoryFromEnvironment().value_or(joined(fallbackParent, kFallbackName));
}

void makePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        refuse(path, "cannot be created: " + lastError());
    }
    const struct stat status = entryStatus(path);
    requireOwnDirectory(path, status);
    if (openToOthers(status)) {
        tighten(path, status);
    }
    requirePrivateDirectory(path);
}

void requirePrivateDirectory(const std::string& path) {
    const struct stat status = entryStatus(path);
    requireOwnDirectory(path, status);
    if (openToOthers(status)) {
        refuse(path, "is open to other users");
    }
}

std::string controlSocketPath(const std::string& directory, std::uint16_t port) {
    return joined(directory, kControlSocketPrefix + std::to_string(port) + ".sock");
}

} // namespace velmora::tunnel
