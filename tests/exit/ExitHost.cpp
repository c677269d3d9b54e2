// A host that leaves while the engine runs, for test_exit:
//   qel-exit-host return|exit|destroy MAP DELAY_MS   starts the engine and a view of the
//     sample map in MAP, draws frames that start tile loads, waits DELAY_MS and then
//     returns from main, calls exit(), or destroys the view and the engine and returns.
//   qel-exit-host fuzz SEED...   what the C API fuzz target does: its set-up, each seed
//     as one input, then exit() as the fuzzer does once its runs are done.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "qel-exit-host: %s\n", what);
  return 2;
}

int runFuzzInputs(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "fuzz") return runFuzzInputs(argc, argv);
  if (argc != 4) return fail("usage: return|exit|destroy MAP DELAY_MS");
  const std::string mode = argv[1];
  qel::logSetEnabled(false);
  std::string error;
  if (!qel::tools::loadAndActivate(qel::tools::configurationFolderAt(argv[2]), &error)) return fail("no map");
  if (!qel::QEL_InitEngine() || !qel::QEL_SetTileDiskCacheMode(qel::kTileDBOfflineOnly)) return fail("no engine");
  auto gl = std::make_unique<qel::platform::HeadlessGLContext>(256, 256);
  if (!gl->valid() || !gl->makeCurrent()) return fail("no GL context");
  void* view = nullptr;
  if (!qel::QELMap_CreateView(256, 256, view) || !qel::QELMap_InitGL(view) ||
      !qel::QELMap_SetScreenSize(view, 256, 256)) {
    return fail("no view");
  }
  // Each frame at a new place and level asks the workers for tiles, road names and labels.
  for (int step = 0; step < 3; ++step) {
    qel::QELMap_SetViewLevel(view, static_cast<uint8_t>(14 + step), 0, false);
    qel::QELMap_MapMoveTo(view, 14135678.0 + 400.0 * step, 4518253.0 - 300.0 * step, false);
    qel::QELMap_RenderScene(view);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  qel::QELMap_RenderScene(view);
  if (mode == "exit") std::exit(0);
  if (mode == "destroy") {
    qel::QELMap_DestroyView(view);
    qel::QEL_Destroy();
    qel::tools::deactivateConfiguration();
  }
  return 0;
}
