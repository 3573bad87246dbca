/*
 * Checks that AppPaths::applicationSupportDirectory appends two name levels to the data home set
 * by DataHomeOverride, and that it creates the missing directories along the way.
 */
#include "data_home_override.h"
#include "platform/app_paths.h"
#include "platform_test_helpers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::DataHomeOverride;

TEST(AppPaths, SupportDirectoryIsCreatedUnderTheDataLocationWithOurNames) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // This path does not exist yet under a fresh temporary directory, so the isDir check proves
    // the call created it.
    const QString dataHome = temporary.filePath(QStringLiteral("not/yet/there"));
    DataHomeOverride override(dataHome);

    const QString directory = AppPaths::applicationSupportDirectory();

    EXPECT_EQ(directory, dataHome + QStringLiteral("/Velmora/Velmora VPN"));
    EXPECT_TRUE(QFileInfo(directory).isDir());
}

} // namespace
} // namespace velmora
