// FrameWatch over a window whose scene graph renders on a thread of its own, as on the
// desktop: the window's frame signal then comes from the render thread, the watch's on
// the GUI thread.
#include "ui/frame_watch.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr int kPatienceMs = 10000;

TEST(FrameWatch, TellsOnceOnTheGuiThreadAfterTheWindowsNextFrame) {
    QQuickWindow window;
    window.resize(120, 80);
    FrameWatch watch;
    QSignalSpy shown(&watch, &FrameWatch::shown);
    const QThread* shownOn = nullptr;
    QObject::connect(&watch, &FrameWatch::shown, &watch,
                     [&] { shownOn = QThread::currentThread(); });

    const QThread* swappedOn = nullptr;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] { swappedOn = QThread::currentThread(); }, Qt::DirectConnection);

    watch.setWindow(&window);
    window.show();
    ASSERT_TRUE(shown.wait(kPatienceMs));
    EXPECT_TRUE(watch.frameShown());
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
    EXPECT_NE(swappedOn, QCoreApplication::instance()->thread())
        << "the window renders on a thread of its own here, as on the desktop";

    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    for (int frame = 0; frame < 3; ++frame) {
        window.update();
        ASSERT_TRUE(frames.wait(kPatienceMs));
    }
    QTest::qWait(50);
    EXPECT_EQ(shown.count(), 1) << "once, not for every frame";
}

} // namespace
} // namespace velmora
