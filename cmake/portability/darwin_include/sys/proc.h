#pragma once

// Stands in for Darwin's <sys/proc.h> in the portability check's macOS pass.
#include "../../darwin_stubs.h"
