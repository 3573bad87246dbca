/*
 * Runs the openssl command once at construction to write a one-day RSA certificate and an
 * unencrypted key into the object's temporary directory, waiting for it to finish.
 */
#include "self_signed_certificate.h"

#include "child_process.h"

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace velmora::testing {

SelfSignedCertificate::SelfSignedCertificate()
    : certificatePath_(directory_ / "certificate.pem")
    , keyPath_(directory_ / "key.pem") {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = startProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                    "-days", "1", "-subj", "/CN=localhost", "-addext",
                                    "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                                    keyPath_, "-out", certificatePath_},
                                   quiet, quiet);
    ::close(quiet);
    auto status = waitForExit(pid, std::chrono::seconds(30));
    // On time-out the child is killed and reaped; status stays empty, which compares unequal to 0,
    // so the constructor still throws.
    if (!status) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, std::chrono::seconds(5));
    }
    if (status != 0) {
        throw std::runtime_error("openssl could not make a self-signed certificate");
    }
}

} // namespace velmora::testing
