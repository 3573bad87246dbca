// Starting, watching and stopping the real velmora-tunnel the way the host does.
#include "desktop_sandbox.h"
#include "forwarder.h"
#include "proxy_servers.h"
#include "task_runner.h"

#include <QFile>
#include <gtest/gtest.h>

namespace velmora::host {
namespace {

using velmora::testing::run;

const velmora::testing::ProxyCredentials kCredentials{"traveller", "Xq7-secret-Pw9"};

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ForwarderTest : public ::testing::Test {
protected:
    Upstream upstream(QString protocol) const {
        return {.protocol = protocol,
                .host = QStringLiteral("127.0.0.1"),
                .port = socks.port(),
                .username = QString::fromStdString(kCredentials.username),
                .password = QString::fromStdString(kCredentials.password)};
    }
    QString executable() const { return Forwarder::executablePath().value_or(QString()); }

    velmora::testing::DesktopSandbox sandbox;
    velmora::testing::MicrosocksServer socks{{.credentials = kCredentials}};
};

TEST_F(ForwarderTest, StartsDetachedWithTheCredentialsOnlyOnItsInput) {
    ASSERT_FALSE(executable().isEmpty());
    const auto started = run(Forwarder::start(executable(), upstream(QStringLiteral("socks5"))));
    ASSERT_TRUE(started.succeeded()) << started.otherError.value_or("");
    const ForwarderProcess forwarder = *started.value;
    EXPECT_GT(forwarder.port, 0);
    EXPECT_EQ(sandbox.forwarderPids(), std::vector<int>{static_cast<int>(forwarder.pid)});
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, true);

    for (const char* where : {"cmdline", "environ"}) {
        const QByteArray text = procFile(forwarder.pid, where);
        EXPECT_FALSE(text.isEmpty()) << where;
        EXPECT_FALSE(text.contains(kCredentials.password.c_str())) << where;
    }

    ForwarderProcess impostor = forwarder;
    impostor.pid += 1;
    EXPECT_EQ(run(Forwarder::isAlive(impostor)).value, false);
    // Stopping a process that is not the forwarder leaves the forwarder alone.
    run(Forwarder::stop(impostor));
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, true);

    run(Forwarder::stop(forwarder));
    EXPECT_EQ(run(Forwarder::isAlive(forwarder)).value, false);
    EXPECT_TRUE(sandbox.forwarderPids().empty());
}

TEST_F(ForwarderTest, BadSettingsAreReportedAsSuch) {
    const auto started = run(Forwarder::start(executable(), upstream(QStringLiteral("gopher"))));
    EXPECT_EQ(started.otherError, "The proxy settings are not valid.");
    EXPECT_TRUE(sandbox.forwarderPids().empty());
}

TEST(ForwarderLocation, TheEnvironmentNamesTheExecutable) {
    velmora::testing::DesktopSandbox sandbox;
    sandbox.setEnvironment("VELMORA_TUNNEL_PATH", "/nonexistent/velmora-tunnel");
    EXPECT_FALSE(Forwarder::executablePath().has_value());
    sandbox.setEnvironment("VELMORA_TUNNEL_PATH", VELMORA_TUNNEL_EXECUTABLE);
    EXPECT_EQ(Forwarder::executablePath(), QStringLiteral(VELMORA_TUNNEL_EXECUTABLE));
}

} // namespace
} // namespace velmora::host
