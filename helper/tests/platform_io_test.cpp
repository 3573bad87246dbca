#include "helper_server.h"
#include "platform_io.h"
#include "temp_directory.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::helper {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kAcceptTimeoutMs = 5000;

bool closeOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// A listening Unix socket that anyone may connect to, and a client process connected to it as
// a given user: the other end of the connection acceptConnection hands the helper.
class AcceptedConnection : public ::testing::Test {
protected:
    enum class Client { Stays, LeavesAtOnce };

    void SetUp() override {
        ASSERT_EQ(::chmod(directory_.path().c_str(), 0755), 0);
        address_ = *makeAddress(directory_ / "helper.sock");
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_),
                  0);
        ASSERT_EQ(::chmod(address_.sun_path, 0666), 0);
        ASSERT_EQ(::listen(listener_, 1), 0);
    }

    void TearDown() override {
        closeConnection();
        waitForClient();
        ::close(listener_);
    }

    // Starts a client running as `uid` and accepts its connection; -1 when none arrives.
    // A client that stays holds its end open until the test closes the accepted one.
    int acceptFrom(uid_t uid, Client client) {
        client_ = ::fork();
        if (client_ == 0) {
            runClient(uid, client);
        }
        pollfd incoming{listener_, POLLIN, 0};
        if (client_ < 0 || ::poll(&incoming, 1, kAcceptTimeoutMs) != 1) {
            return -1;
        }
        connection_ = acceptConnection(listener_);
        return connection_;
    }

    void closeConnection() {
        if (connection_ >= 0) {
            ::close(connection_);
            connection_ = -1;
        }
    }

    void waitForClient() {
        if (client_ > 0) {
            int status = 0;
            ::waitpid(client_, &status, 0);
            client_ = -1;
        }
    }

private:
    [[noreturn]] void runClient(uid_t uid, Client client) {
        if (uid != ::getuid() && ::setuid(uid) != 0) {
            ::_exit(1);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
            ::_exit(2);
        }
        char byte = 0;
        if (client == Client::Stays) {
            [[maybe_unused]] ssize_t ignored = ::read(fd, &byte, 1);
        }
        ::_exit(0);
    }

    velmora::testing::TempDirectory directory_;
    sockaddr_un address_{};
    int listener_ = -1;
    int connection_ = -1;
    pid_t client_ = -1;
};

TEST_F(AcceptedConnection, NamesTheUserOfThePeerProcess) {
    std::vector<uid_t> users = {::getuid()};
    if (::getuid() == 0) {
        users.push_back(kNobody); // the helper runs as root; its clients do not
    }
    for (uid_t user : users) {
        const int connection = acceptFrom(user, Client::Stays);
        ASSERT_GE(connection, 0) << "no connection from uid " << user;
        EXPECT_EQ(peerUid(connection), std::optional<uid_t>(user));
        closeConnection();
        waitForClient();
    }
}

TEST_F(AcceptedConnection, IsNotInheritedByTheToolsTheHelperStarts) {
    const int connection = acceptFrom(::getuid(), Client::Stays);
    ASSERT_GE(connection, 0);
    EXPECT_TRUE(closeOnExec(connection));
}

TEST_F(AcceptedConnection, ReportsAPeerThatHasGoneAsAnErrorNotASignal) {
    const int connection = acceptFrom(::getuid(), Client::LeavesAtOnce);
    ASSERT_GE(connection, 0);
    waitForClient();
    // The test process keeps SIGPIPE's default, which ends it: a send that raised the signal
    // would end the test here instead of failing it.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const std::string reply = "{\"ok\":true}\n";
    const ssize_t sent = sendWithoutSignal(connection, reply.data(), reply.size());
    const int error = errno;
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(error, EPIPE);
}

TEST(SetCloseOnExec, MarksTheDescriptorAndFailsOnAClosedOne) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_FALSE(closeOnExec(ends[0]));
    EXPECT_TRUE(setCloseOnExec(ends[0]));
    EXPECT_TRUE(closeOnExec(ends[0]));
    EXPECT_FALSE(closeOnExec(ends[1])) << "only the descriptor asked for";
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(setCloseOnExec(ends[0]));
}

} // namespace
} // namespace velmora::helper
