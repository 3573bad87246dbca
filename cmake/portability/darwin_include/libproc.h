#pragma once

// Stands in for Darwin's <libproc.h> in the portability check's macOS pass.
#include "../darwin_stubs.h"
