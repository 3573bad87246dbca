#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// File operations of a root process: every write is atomic, every failure comes
// back as the system's description of it, naming the file concerned.
namespace velmora::helper::files {

// Empty on success, otherwise the description of the failure.
using ErrorText = std::optional<std::string>;

bool exists(const std::string& path);

// The whole file; nullopt when it cannot be read.
std::optional<std::string> read(const std::string& path);

// Creates the directory and any missing parents; each directory it creates gets
// `mode` whatever the umask. An existing directory is no failure.
ErrorText makeDirectories(const std::string& path, mode_t mode = 0755);

// Replaces `path` in one step: a new file is written beside it (created
// exclusively, never through a link), flushed to disk and renamed over it.
ErrorText writeAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// Byte copy with the source's permission bits, written atomically.
ErrorText copy(const std::string& from, const std::string& to);

ErrorText remove(const std::string& path);
ErrorText move(const std::string& from, const std::string& to);

} // namespace velmora::helper::files
