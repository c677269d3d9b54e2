// Writes the native tables that JNI_OnLoad registers, one native a line as
// "class name signature", for the test that compares them with the natives
// the Java classes declare.
#include <cstdio>

#include "jni/JniRegistration.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  for (const auto& step : qel::jni::registrationSteps()) {
    for (const auto& table : step.tables) {
      for (int i = 0; i < table.count; ++i) {
        std::fprintf(out, "%s %s %s\n", table.classPath, table.methods[i].name, table.methods[i].signature);
      }
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
