#pragma once

#include "temp_directory.h"

#include <string>

namespace velmora::testing {

// A throw-away certificate for 127.0.0.1 and localhost with its key, made by the
// openssl command in a temporary directory that goes away with the object. The
// certificate is its own authority: a client that trusts it verifies the server.
class SelfSignedCertificate {
public:
    // Throws std::runtime_error when openssl fails.
    SelfSignedCertificate();

    const std::string& certificatePath() const { return certificatePath_; }
    const std::string& keyPath() const { return keyPath_; }

private:
    TempDirectory directory_;
    std::string certificatePath_;
    std::string keyPath_;
};

} // namespace velmora::testing
