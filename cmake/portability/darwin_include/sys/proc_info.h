#pragma once

// Stands in for Darwin's <sys/proc_info.h> in the portability check's macOS pass.
#include "../../darwin_stubs.h"
