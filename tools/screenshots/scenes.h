#pragma once

#include <QString>
#include <functional>

class QQuickWindow;

namespace velmora::screens {

// What happens at each state the scenes reach: `window` shows the state named
// `scene` (the app's window, or a host window of its own for views shown alone).
// Returns false when it failed; the scenes count the failures.
using SceneHook = std::function<bool(QQuickWindow& window, const QString& scene)>;

// What the scenes need before the QGuiApplication exists: the offscreen platform
// unless another is asked for, animations that follow the clock, Qt WebEngine's
// preparation.
void prepareSceneProcess();

// Starts the stand-in service and the real app (its context and root window) and
// drives it through every screen and state, calling `atScene` at each. Needs a
// QGuiApplication with the app's look; runs the event loop until the last scene.
// Returns the number of failures (the hook's and the scenes' own).
int playScenes(const SceneHook& atScene);

} // namespace velmora::screens
