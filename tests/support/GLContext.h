// Tests draw into the same headless context that the demo renderer uses.
#pragma once

#include "host/HeadlessGLContext.h"

namespace qel::test {
using GLContext = qel::platform::HeadlessGLContext;
}  // namespace qel::test
