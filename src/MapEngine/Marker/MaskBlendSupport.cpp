/*
 * Answers from one shared atomic whether GL_MAX blending exists and asks GL only while that is
 * unknown. Detection accepts ES 3 or later by its version string and otherwise searches the
 * extension list.
 */
#include "MapEngine/Marker/MaskBlendSupport.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <cstring>

#include "base/Log.h"

namespace qel {

namespace {
// -1 not yet known, 0 absent, 1 present.
std::atomic<int> state{-1};
std::atomic<bool> loggedAbsent{false};

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    // strstr also hits inside longer names, so a match counts only between spaces or the ends of
    // the list.
    const bool startsWord = p == list || p[-1] == ' ';
    const bool endsWord = p[length] == ' ' || p[length] == '\0';
    if (startsWord && endsWord) return true;
  }
  return false;
}
}  // namespace

bool detectMaxBlendEquation() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // No current context: nothing is known yet.
  if (!version) return false;
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // GL_MAX is core from OpenGL ES 3.0 on.
  const bool es3 = std::strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3' && version[10] <= '9';
  const bool present = es3 || hasExtension(extensions, "GL_EXT_blend_minmax");
  state.store(present ? 1 : 0);
  // exchange lets a single caller through, however often detection runs.
  if (!present && !loggedAbsent.exchange(true)) {
    logError("MaskBlendSupport", "no GL_MAX blend equation (%s): mask glows add their alphas where they overlap",
             version);
  }
  return present;
}

bool hasMaxBlendEquation() {
  const int known = state.load();
  // Detection without a current context returns false but leaves -1 stored, so the next call tries
  // again.
  return known < 0 ? detectMaxBlendEquation() : known == 1;
}

void setMaxBlendEquationForTesting(bool available) { state.store(available ? 1 : 0); }

}  // namespace qel
