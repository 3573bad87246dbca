/*
 * Defines velmora.steps, which logs only warnings and above by default.
 */
#include "core/step_clock.h"

namespace velmora {

Q_LOGGING_CATEGORY(lcSteps, "velmora.steps", QtWarningMsg)

} // namespace velmora
