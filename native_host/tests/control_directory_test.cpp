// The private directory of the forwarders' control sockets, on the real file system:
// what it accepts, what it refuses, and where it is.
#include "control_directory.h"
#include "temp_directory.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::tunnel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::optional<std::string> refusal(const std::function<void()>& check) {
    try {
        check();
        return std::nullopt;
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

struct DirectoryCase {
    const char* name;
    // Puts something (or nothing) at `path`; `parent` is a private directory of ours.
    std::function<void(const std::string& path, const fs::path& parent)> prepare;
    bool made;     // makePrivateDirectory accepts it (and leaves a 0700 directory)
    bool required; // requirePrivateDirectory accepts it as it was
    bool needsRoot = false;
};

TEST(ControlDirectory, OnlyAPrivateDirectoryOfOursIsAccepted) {
    const DirectoryCase cases[] = {
        {"missing", [](const std::string&, const fs::path&) {}, true, false},
        {"private already",
         [](const std::string& path, const fs::path&) { ::mkdir(path.c_str(), 0700); }, true, true},
        {"too open",
         [](const std::string& path, const fs::path&) {
             ::mkdir(path.c_str(), 0700);
             ::chmod(path.c_str(), 0755);
         },
         true, false},
        {"open to others only by search",
         [](const std::string& path, const fs::path&) {
             ::mkdir(path.c_str(), 0700);
             ::chmod(path.c_str(), 0701);
         },
         true, false},
        {"link to a private directory of ours",
         [](const std::string& path, const fs::path& parent) {
             const fs::path target = parent / "elsewhere";
             ::mkdir(target.c_str(), 0700);
             fs::create_directory_symlink(target, path);
         },
         false, false},
        {"regular file",
         [](const std::string& path, const fs::path&) { velmora::testing::writeBytes(path, "x"); },
         false, false},
        {"another user's directory",
         [](const std::string& path, const fs::path&) {
             ::mkdir(path.c_str(), 0700);
             ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
         },
         false, false, true},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        for (const bool creating : {false, true}) {
            velmora::testing::TempDirectory parent;
            const std::string path = parent / "velmora";
            c.prepare(path, parent.path());
            const std::optional<std::string> refused =
                creating ? refusal([&] { makePrivateDirectory(path); })
                         : refusal([&] { requirePrivateDirectory(path); });
            const bool accepted = creating ? c.made : c.required;
            EXPECT_EQ(!refused, accepted)
                << (creating ? "make" : "require") << " " << refused.value_or("");
            if (refused) {
                EXPECT_NE(refused->find(path), std::string::npos) << *refused;
            }
            if (creating && accepted) {
                EXPECT_EQ(modeOf(path), mode_t{0700});
                EXPECT_NO_THROW(requirePrivateDirectory(path));
            }
        }
    }
}

// Sets the runtime variable of this system for one test and puts it back afterwards.
class RuntimeVariable {
public:
#if defined(__APPLE__)
    static constexpr const char* kName = "TMPDIR";
#else
    static constexpr const char* kName = "XDG_RUNTIME_DIR";
#endif
    RuntimeVariable() {
        if (const char* value = ::getenv(kName)) {
            saved_ = value;
        }
    }
    ~RuntimeVariable() {
        if (saved_) {
            ::setenv(kName, saved_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }
    RuntimeVariable(const RuntimeVariable&) = delete;
    RuntimeVariable& operator=(const RuntimeVariable&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(kName, value->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(ControlDirectory, TheRuntimeDirectoryElseTheAppDataDirectoryNeverTmp) {
    struct Case {
        std::optional<std::string> runtime;
        std::string expected;
    };
    const std::string appData = "/home/u/.local/share/Velmora/Velmora VPN";
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000/velmora"},
        {"/run/user/1000//", "/run/user/1000/velmora"},
        {"", appData + "/velmora-control"},
        {std::nullopt, appData + "/velmora-control"},
        {"run/user/1000", appData + "/velmora-control"}, // relative: not a runtime directory
    };
    RuntimeVariable variable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("(unset)"));
        variable.set(c.runtime);
        EXPECT_EQ(controlDirectory(appData), c.expected);
        EXPECT_EQ(controlDirectory(appData + "/"), c.expected);
        EXPECT_EQ(controlDirectoryFromEnvironment().has_value(), !c.expected.starts_with(appData));
    }
    variable.set("/run/user/1000/");
    EXPECT_EQ(controlSocketPath(*controlDirectoryFromEnvironment(), 41234),
              "/run/user/1000/velmora/velmora-tunnel-41234.sock");
}

} // namespace
} // namespace velmora::tunnel
