/*
 * Implements the file helpers with raw POSIX calls, so each failure keeps its errno for describe
 * to turn into text. writeAtomically creates an exclusive hidden temporary in the target's
 * directory, writes, syncs and renames it over the target. copy reuses it after reading the whole
 * source. Paths are split as plain strings on '/', not resolved.
 */
#include "file_ops.h"

#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::helper::files {

namespace {

std::string describe(const std::string& path, int error) {
    return path + ": " + std::generic_category().message(error);
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the temporary always sits in the
// target's directory.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix() {
    // One generator per process, seeded once; each call uses 48 of its 64 bits as 12 lowercase hex
    // digits.
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix;
    auto bits = generator();
    for (int i = 0; i < 12; ++i, bits >>= 4) {
        suffix += kDigits[bits & 0xf];
    }
    return suffix;
}

// write may take fewer bytes than asked, so it loops; EINTR retries, and a zero-byte write counts
// as failure so the loop cannot spin.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Creates a file that did not exist before, in the directory of `path`.
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    // For "/d/f.plist" the temporaries are "/d/.f.plist." plus 12 hex digits, on the same file
    // system so that rename can replace the target.
    const std::string prefix = parentOf(path) + "/." + baseNameOf(path) + ".";
    for (int attempt = 0; attempt < 64; ++attempt) {
        temporaryPath = prefix + randomSuffix();
        int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        // Only a name clash is retried, up to 64 times; any other error returns -1 with errno
        // intact.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool exists(const std::string& path) {
    struct stat info {};
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char chunk[16384];
    for (;;) {
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // errno is kept across close so copy's describe reports the read error.
            int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        contents.append(chunk, static_cast<size_t>(count));
    }
    ::close(fd);
    return contents;
}

ErrorText makeDirectories(const std::string& path, mode_t mode) {
    // Tries each prefix that ends before a '/', then the whole path: "/a/b" tries "/a", then
    // "/a/b". Starting at 1 skips "/" itself.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), mode) == 0) {
            ::chmod(prefix.c_str(), mode);
            continue;
        }
        if (errno != EEXIST) {
            return describe(prefix, errno);
        }
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) {
            return describe(prefix, errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return describe(prefix, ENOTDIR);
        }
    }
    return std::nullopt;
}

ErrorText writeAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporaryPath;
    int fd = createTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        return describe(path, errno);
    }
    // The mode is set and the bytes synced before the rename makes the file visible under its real
    // name.
    bool written = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int error = errno;
    // A failed close can mean a lost write, so it fails the whole operation.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporaryPath.c_str(), path.c_str()) == 0) {
        return std::nullopt;
    }
    // Only when rename was the failing step does its errno replace the one saved earlier.
    if (written) {
        error = errno;
    }
    ::unlink(temporaryPath.c_str());
    return describe(path, error);
}

ErrorText copy(const std::string& from, const std::string& to) {
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0) {
        return describe(from, errno);
    }
    auto contents = read(from);
    if (!contents) {
        return describe(from, errno);
    }
    // Only the permission bits carry over, not the owner or the type bits.
    return writeAtomically(to, *contents, info.st_mode & 0777);
}

ErrorText remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        return describe(path, errno);
    }
    return std::nullopt;
}

ErrorText move(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return describe(from, errno);
    }
    return std::nullopt;
}

} // namespace velmora::helper::files
