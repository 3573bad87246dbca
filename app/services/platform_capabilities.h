#pragma once

#include "core/json_support.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace velmora {

// What the native host on this system can do for the app.
struct Capabilities {
    // The host's system proxy backend: "gnome", "macos", or empty without one.
    QString backend;
    // The host can apply Chrome's WebRTC leak protection.
    bool webRtcProtection = false;
    // Connecting needs a one-time administrator approval.
    bool administratorApproval = false;

    bool isMacOs() const { return backend == QLatin1String("macos"); }

    // Decodes the host's answer a field at a time: a field of another kind, or an
    // answer that is not a map, reads as empty or false.
    static Capabilities fromChannel(const Json& answer);
    bool operator==(const Capabilities&) const = default;
};

// The host's capabilities, asked once per run. The host cannot change them while
// the app runs, and the screens that depend on them should not wait on the
// channel each time they are built. Class-level operations; the one object only
// tells bindings that the answer has arrived.
class PlatformCapabilities : public QObject {
    Q_OBJECT

public:
    // The host's answer; the first call asks it, callers arriving while it is being
    // asked share that one call. A host that does not know the question, or fails
    // it, can do none of these things.
    static QCoro::Task<Capabilities> load();

    // The answer when it has arrived, for bindings that cannot wait.
    static const std::optional<Capabilities>& known() { return known_; }

    // The object whose `learned` signal tells that known() has its answer.
    static PlatformCapabilities* notifier();

    // The next load asks the host again, and an answer still on its way is dropped.
    // Tests and the screenshot tool swap hosts within one run.
    static void forget();

Q_SIGNALS:
    void learned();

private:
    PlatformCapabilities() = default;
    static QCoro::Task<Capabilities> askHost();

    static inline std::optional<Capabilities> known_;
    static inline bool asking_ = false;
    // Counts forget() calls, so that an answer asked before one is recognised.
    static inline quint64 round_ = 0;
};

} // namespace velmora
