#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::tunnel {

// Where forwarders keep their control sockets, shared by the forwarder and the host
// that supervises it. Only the user may create anything there, so whatever answers on
// a socket in it was put there by the user's own processes.

// The name of a control socket starts with this.
inline constexpr const char* kControlSocketPrefix = "velmora-tunnel-";

// `velmora` in the user's runtime directory: $XDG_RUNTIME_DIR (Linux and other
// systems) or $TMPDIR (macOS, where it is per user). nullopt when the variable is
// unset, empty or not an absolute path.
std::optional<std::string> controlDirectoryFromEnvironment();

// The above, else `velmora-control` in `fallbackParent` (the host passes the app data
// directory). Never a directory every user can write to, such as /tmp.
std::string controlDirectory(const std::string& fallbackParent);

// Creates the directory (its parent must exist) with mode 0700 unless it is there,
// then requires it to be private as below; a directory of ours that is only too open
// is tightened to 0700 first. Throws std::runtime_error naming the path otherwise.
void makePrivateDirectory(const std::string& path);

// Requires `path` to be a directory itself (not a symbolic link to one), owned by the
// effective user, with no permission for group or others. Throws std::runtime_error
// naming the path otherwise.
void requirePrivateDirectory(const std::string& path);

// `<directory>/velmora-tunnel-<port>.sock`.
std::string controlSocketPath(const std::string& directory, std::uint16_t port);

} // namespace velmora::tunnel
