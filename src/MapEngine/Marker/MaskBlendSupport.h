// Whether the GL context can blend with the GL_MAX equation, which the inner
// glow of polygon mask items uses to keep the larger alpha where its band
// overlaps itself.
#pragma once

namespace qel {

// Reads the context's version and extensions (GL thread, context current) and
// stores the answer; the first time it is missing, that is logged once.
bool detectMaxBlendEquation();
// The stored answer; detects it on first use.
bool hasMaxBlendEquation();
// Pins the answer (tests of the path without GL_MAX); detect again to undo.
void setMaxBlendEquationForTesting(bool available);

}  // namespace qel
