// The native host in a process of its own, so that a test can kill it in the middle of
// a disconnect as a crash or `kill -9` would end the app.
//
//   host_child <connection record file>
//
// Standard input: the "connectProxy" argument as one line of JSON (it carries the
// upstream's password, which never goes into an argument), then, once "connected" has
// been written, one more line to disconnect. Standard output: "connected" or "failed",
// then "disconnected" or "failed". The backend comes from the environment, as in the app.
#include "native_host.h"
#include "proxy_backend.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <iostream>
#include <string>

namespace {

using velmora::testing::run;

std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

void report(bool succeeded, const char* what) {
    std::cout << (succeeded ? what : "failed") << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    velmora::NativeHost host(velmora::NativeHost::Parts{
        .backend = velmora::host::makeProxyBackendFromEnvironment(),
        .recordPath = QString::fromLocal8Bit(argv[1]),
        .echoUrl = {},
    });

    const auto connected =
        run(host.handle(QStringLiteral("connectProxy"), velmora::parseJson(readLine())));
    report(connected.value == velmora::Json(true), "connected");
    readLine();
    const auto disconnected = run(host.handle(QStringLiteral("disconnectProxy"), nullptr));
    report(disconnected.value == velmora::Json(true), "disconnected");
    return 0;
}
