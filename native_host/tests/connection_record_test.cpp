// The connection record on disk: what it keeps, what it never keeps, and how it is
// replaced.
#include "connection_record.h"
#include "host_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velmora::host {
namespace {

Json residentialCall() {
    return {{"host", "gw.example"},
            {"port", 51201},
            {"protocol", "http"},
            {"username", "velmora-res"},
            {"password", "Sup3r-Secret!"},
            {"country", "United States"},
            {"countryCode", "US"},
            {"state", "Texas"},
            {"city", nullptr},
            {"connectionType", "residential"},
            {"sessionId", 5001},
            {"accountId", "acct-7f3c"},
            {"splitTunneling", false},
            {"killSwitch", false},
            {"excludedPackages", Json::array()},
            {"webRtcProtection", true}};
}

ConnectionRecord sampleRecord() {
    ConnectionRecord record;
    record.values = ConnectionRecord::reportedValues(residentialCall());
    record.phase = kPhaseDisconnecting;
    record.connectedAt = 1'760'000'000'123;
    record.forwarder = {.pid = 4242,
                        .port = 41234,
                        .controlPath = "/run/user/1000/t.sock",
                        .startTime = 1'760'000'000'456'789};
    record.backend = QStringLiteral("macos");
    record.replaced = Json::array({{{"service", "Wi-Fi"}}});
    record.webRtc = true;
    return record;
}

class ConnectionRecordTest : public ::testing::Test {
protected:
    QString path() const { return directory.filePath(QStringLiteral("native_connection.json")); }
    QTemporaryDir directory;
};

TEST_F(ConnectionRecordTest, KeepsTheReportedValuesAndNoCredentials) {
    const ConnectionRecordFile file(path());
    file.save(sampleRecord());

    QFile saved(path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_FALSE(text.contains("Sup3r-Secret!"));
    EXPECT_FALSE(text.contains("velmora-res"));
    EXPECT_EQ(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const std::optional<ConnectionRecord> loaded = file.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->values, (Json{{"connectionType", "residential"},
                                    {"sessionId", 5001},
                                    {"accountId", "acct-7f3c"},
                                    {"countryCode", "US"},
                                    {"country", "United States"},
                                    {"state", "Texas"},
                                    {"protocol", "http"}}));
    EXPECT_EQ(loaded->phase, kPhaseDisconnecting);
    EXPECT_EQ(loaded->connectedAt, 1'760'000'000'123);
    EXPECT_EQ(loaded->forwarder, sampleRecord().forwarder);
    EXPECT_EQ(loaded->backend, QStringLiteral("macos"));
    EXPECT_EQ(loaded->replaced, sampleRecord().replaced);
    EXPECT_TRUE(loaded->webRtc);
}

TEST_F(ConnectionRecordTest, SavingReplacesTheFileWithoutLeavingTemporaries) {
    const ConnectionRecordFile file(path());
    file.save(sampleRecord());
    ConnectionRecord second = sampleRecord();
    second.phase = kPhaseConnecting;
    file.save(second);

    EXPECT_EQ(file.load()->phase, kPhaseConnecting);
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("native_connection.json")});
    file.remove();
    EXPECT_FALSE(file.load().has_value());
}

TEST_F(ConnectionRecordTest, UnreadableRecordsCountAsNone) {
    const char* contents[] = {
        "", "{not json", "[]", R"({"backend":"macos"})",
        R"({"backend":"macos","forwarder":{"pid":"1","port":2,"control":"c"}})"};
    for (const char* text : contents) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_FALSE(ConnectionRecordFile(path()).load().has_value()) << text;
    }
}

// Records written by earlier versions: without a start time (the forwarder is then
// stopped only when its control socket names it), without a phase, without an account.
TEST_F(ConnectionRecordTest, RecordsFromEarlierVersionsAreRead) {
    struct Case {
        const char* text;
        QString phase;
        quint64 startTime;
    };
    const Case cases[] = {
        {R"({"format":1,"backend":"gnome","phase":"connected","values":{"sessionId":5001},)"
         R"("forwarder":{"pid":4242,"port":41234,"control":"/run/user/1000/t.sock"}})",
         kPhaseConnected, 0},
        {R"({"backend":"gnome","values":{"sessionId":5001},)"
         R"("forwarder":{"pid":4242,"port":41234,"control":"c","started":99}})",
         kPhaseConnecting, 99},
    };
    for (const Case& c : cases) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const std::optional<ConnectionRecord> loaded = ConnectionRecordFile(path()).load();
        ASSERT_TRUE(loaded.has_value()) << c.text;
        EXPECT_EQ(loaded->forwarder.pid, 4242);
        EXPECT_EQ(loaded->forwarder.startTime, c.startTime);
        EXPECT_EQ(loaded->phase, c.phase);
        EXPECT_EQ(loaded->values, (Json{{"sessionId", 5001}}));
        EXPECT_FALSE(loaded->webRtc);
    }
}

TEST_F(ConnectionRecordTest, AFailedSaveIsReported) {
    const ConnectionRecordFile file(directory.filePath(QStringLiteral("missing/record.json")));
    EXPECT_THROW(file.save(sampleRecord()), HostError);
}

} // namespace
} // namespace velmora::host
