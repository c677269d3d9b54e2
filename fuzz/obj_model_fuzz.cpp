// The OBJ and MTL readers on a scratch folder written from each input: the
// input's first piece is the model file m/model.obj, each further piece
// (after a line "@@") the library m/l1.mtl, m/l2.mtl, ... Beside the model
// folder lie libraries that must never be read, one of them at a fixed
// absolute path. Every index must lie inside its vertex arrays.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FuzzSupport.h"
#include "MapEngine/Marker/OBJModel.h"

namespace {

constexpr const char* kSecret = "qel_outside_secret";
constexpr const char* kFixedOutside = "/tmp/qel-objfuzz-outside.mtl";
constexpr size_t kMaxLibraries = 4;

std::string scratch;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  char pattern[] = "/tmp/qel-objfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  scratch = pattern;
  mkdir((scratch + "/m").c_str(), 0700);
  const std::string outside = std::string("newmtl ") + kSecret + "\nKd 1 0 1\n";
  for (const char* name : {"/outside.mtl", "/outside.lib", "/l1.mtl"}) writeFile(scratch + name, outside);
  writeFile(kFixedOutside, outside);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = qel::fuzz::text(data, size);
  std::vector<std::string> pieces;
  size_t from = 0;
  for (;;) {
    const size_t cut = input.find("\n@@\n", from);
    pieces.push_back(input.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
    if (cut == std::string::npos || pieces.size() > kMaxLibraries) break;
    from = cut + 4;
  }
  writeFile(scratch + "/m/model.obj", pieces[0]);
  for (size_t i = 1; i <= kMaxLibraries; ++i) {
    const std::string library = scratch + "/m/l" + std::to_string(i) + ".mtl";
    if (i < pieces.size()) {
      writeFile(library, pieces[i]);
    } else {
      std::remove(library.c_str());
    }
  }

  qel::OBJModel model(nullptr);
  model.readObj(scratch + "/m/model.obj");

  // Nothing from outside the model folder (the input may of course name the
  // secret itself).
  if (input.find(kSecret) == std::string::npos) qel::fuzz::require(model.materials.count(kSecret) == 0);
  qel::fuzz::require(model.allIndices.size() % 3 == 0);
  for (uint32_t index : model.allIndices) qel::fuzz::require(index < model.allVertices.size());
  for (const qel::Mesh& mesh : model.meshes) {
    qel::fuzz::require(mesh.indices.size() % 3 == 0);
    qel::fuzz::require(mesh.normals.size() == mesh.positions.size());
    qel::fuzz::require(mesh.texCoords.size() == 2 * mesh.positions.size());
    for (uint32_t index : mesh.indices) qel::fuzz::require(index < mesh.positions.size());
  }
  return 0;
}
