#include "platform/app_paths.h"
#include "platform_test_helpers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// The data location follows XDG_DATA_HOME on Linux; the variable is put back so
// that no other test writes into this temporary directory.
class DataHomeOverride {
public:
    explicit DataHomeOverride(const QString& path)
        : saved_(qgetenv("XDG_DATA_HOME"))
        , wasSet_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHomeOverride() {
        if (wasSet_) {
            qputenv("XDG_DATA_HOME", saved_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    DataHomeOverride(const DataHomeOverride&) = delete;
    DataHomeOverride& operator=(const DataHomeOverride&) = delete;

private:
    QByteArray saved_;
    bool wasSet_;
};

TEST(AppPaths, SupportDirectoryIsCreatedUnderTheDataLocationWithOurNames) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString dataHome = temporary.filePath(QStringLiteral("not/yet/there"));
    DataHomeOverride override(dataHome);

    const QString directory = AppPaths::applicationSupportDirectory();

    EXPECT_EQ(directory, dataHome + QStringLiteral("/Velmora/Velmora VPN"));
    EXPECT_TRUE(QFileInfo(directory).isDir());
}

} // namespace
} // namespace velmora
