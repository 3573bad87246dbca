#pragma once

#include <chrono>

namespace velmora {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Every duration the app waits for, in one place. Holders and controllers take
// a Timing; tests pass shorter values instead of sleeping for the real ones.
struct Timing {
    // Error and info texts clear themselves after this long unless replaced.
    milliseconds errorDisplay = 3s;
    // Snack-bar messages stay this long.
    milliseconds snackBar = 3s;
    // The splash screen shows for at least this long.
    milliseconds splashMinimum = 900ms;
    // The sign-in overlay stays up at least this long.
    milliseconds signInOverlayMinimum = 3s;
    // Location picker search debounce.
    milliseconds searchDebounce = 70ms;
    // E-mail verification resend countdown: start value and tick.
    int resendCooldownSeconds = 45;
    milliseconds resendCooldownTick = 1s;
    // Home screen clocks: native-state synchronisation and quota refresh.
    milliseconds homeSyncTick = 1s;
    milliseconds quotaRefreshTick = 10s;
    // One service request, from sending until the whole answer has arrived.
    milliseconds serviceRequestLimit = 20s;
    // Direct-address detection: connect limit, then the wait for the response
    // and for its whole body.
    milliseconds directIpConnectLimit = 6s;
    milliseconds directIpResponseLimit = 7s;
    milliseconds directIpBodyLimit = 7s;
    // Proxy checks before connecting a profile.
    milliseconds socksGreetingWait = 4s;
    milliseconds httpCheckConnectLimit = 10s;
    // Once connected, how long the HTTP check waits for the answer and for its
    // end, so that a proxy that never answers cannot hold a connect forever.
    milliseconds httpCheckAnswerLimit = 10s;
    // Pause after a profile connect before the exit is inspected.
    milliseconds connectPauseSocks = 1500ms;
    milliseconds connectPauseOther = 600ms;
    // Waiting for an outstanding system permission: rounds and their interval.
    int permissionRounds = 30;
    milliseconds permissionRoundInterval = 1s;
};

} // namespace velmora
