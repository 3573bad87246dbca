#pragma once

// Stands in for Darwin's <sys/ucred.h> in the portability check's macOS pass.
#include "../../darwin_stubs.h"
