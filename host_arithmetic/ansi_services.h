// The C library as the host offers it in utils->ansi and "PF ANSI Suite" 1.
#pragma once

#include "host_interface/ae_effect.h"

namespace host_arithmetic {

PF_ANSICallbacks AnsiCallbacks();

}  // namespace host_arithmetic
