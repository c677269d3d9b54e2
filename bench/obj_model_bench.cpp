// Reading a generated OBJ model of 50,000 quadrilateral faces (a wavy grid
// with texture coordinates and normals), beside a plain line-by-line read of
// the same file as the reference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "MapEngine/Marker/OBJModel.h"

namespace {

// Times OBJ reading against a bare line scan, and the cutting of one large round face against a
// copy of its corners. The first pair shares a temporary grid file that modelFile writes on first
// use and removes at program exit; both report faces and bytes per second, so their figures
// compare directly. The second pair works in memory on corners from roundFace. The two tests of
// real model code also check their triangle counts, so that a failed read or cut is not reported
// as a fast one.
constexpr int kColumns = 250;
constexpr int kRows = 200;  // 250 x 200 = 50,000 faces

class ModelFile {
 public:
  ModelFile() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/objbench-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made ? made : "/tmp";
    path = folder + "/grid.obj";
    std::ofstream out(path);
    out << "mtllib grid.mtl\no grid\nusemtl grey\n";
    // Both bounds are inclusive because a grid of 250 x 200 faces needs 251 x 201 = 50,451
    // corners.
    for (int y = 0; y <= kRows; ++y) {
      for (int x = 0; x <= kColumns; ++x) {
        out << "v " << x * 0.01 << ' ' << y * 0.01 << ' ' << 0.05 * std::sin(x * 0.1) * std::cos(y * 0.1) << '\n';
        out << "vt " << double(x) / kColumns << ' ' << double(y) / kRows << '\n';
        out << "vn 0 0 1\n";
      }
    }
    auto ref = [](int x, int y) {
      // OBJ indices start at 1 and a row holds 251 corners, so (0, 0) gives 1 and (0, 1) gives
      // 252. One number serves position, texture coordinate and normal, since the three are
      // written together for each corner.
      const int k = y * (kColumns + 1) + x + 1;
      return std::to_string(k) + "/" + std::to_string(k) + "/" + std::to_string(k);
    };
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kColumns; ++x)
        out << "f " << ref(x, y) << ' ' << ref(x + 1, y) << ' ' << ref(x + 1, y + 1) << ' ' << ref(x, y + 1) << '\n';
    }
    // Closing flushes the buffered text, without which the size read below could come out short.
    out.close();
    std::ofstream(folder + "/grid.mtl") << "newmtl grey\nKd 0.5 0.5 0.5\n";
    // Opening at the end makes tellg return the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    bytes = static_cast<int64_t>(in.tellg());
  }
  ~ModelFile() {
    std::remove(path.c_str());
    std::remove((folder + "/grid.mtl").c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(folder.c_str());
  }
  std::string folder;
  std::string path;
  int64_t bytes = 0;
};

ModelFile& modelFile() {
  static ModelFile file;
  return file;
}

void BM_ObjRead50kFaces(benchmark::State& state) {
  ModelFile& file = modelFile();
  size_t triangles = 0;
  for (auto _ : state) {
    qel::OBJModel model(nullptr);
    model.readObj(file.path);
    triangles = model.allIndices.size() / 3;
    benchmark::DoNotOptimize(model.meshes.data());
  }
  // Each quadrilateral yields two triangles, so 250 x 200 x 2 = 100,000 are expected.
  if (triangles != size_t(kColumns) * kRows * 2) state.SkipWithError("unexpected triangle count");
  state.SetItemsProcessed(state.iterations() * kColumns * kRows);
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ObjRead50kFaces)->Unit(benchmark::kMillisecond);

// Reference: the same file read line by line, each line's first word looked at.
void BM_ObjLinesOnly(benchmark::State& state) {
  ModelFile& file = modelFile();
  for (auto _ : state) {
    std::ifstream in(file.path);
    std::string line;
    size_t faces = 0;
    while (std::getline(in, line)) faces += line.size() > 1 && line[0] == 'f' && line[1] == ' ';
    benchmark::DoNotOptimize(faces);
  }
  state.SetItemsProcessed(state.iterations() * kColumns * kRows);
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ObjLinesOnly)->Unit(benchmark::kMillisecond);

// One round face of 4,096 to 65,536 corners cut into triangles (a fan),
// beside a plain copy of its corners as the reference.
std::vector<qel::OBJVertex> roundFace(size_t n) {
  std::vector<qel::OBJVertex> face(n);
  for (size_t i = 0; i < n; ++i) {
    // Dividing by n, not n - 1, keeps the last corner from repeating the first.
    const double a = 2 * M_PI * double(i) / double(n);
    face[i].px = float(1000 * std::cos(a));
    face[i].py = float(1000 * std::sin(a));
    face[i].pz = 5.0f;
  }
  return face;
}

void BM_ObjRoundFace(benchmark::State& state) {
  const std::vector<qel::OBJVertex> face = roundFace(size_t(state.range(0)));
  size_t triangles = 0;
  for (auto _ : state) {
    const std::vector<uint32_t> cut = qel::OBJModel::triangulateFace(face);
    triangles = cut.size() / 3;
    benchmark::DoNotOptimize(cut.data());
  }
  // A simple polygon of n corners cuts into n - 2 triangles, 4,094 for 4,096; the check tolerates
  // down to 4,080. Adding 16 on the left avoids an unsigned subtraction that could wrap.
  if (triangles + 16 < face.size()) state.SkipWithError("the face was not cut");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjRoundFace)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_ObjRoundFaceCopy(benchmark::State& state) {
  const std::vector<qel::OBJVertex> face = roundFace(size_t(state.range(0)));
  for (auto _ : state) {
    // Allocating and freeing the copy is timed along with copying the corners.
    std::vector<qel::OBJVertex> copy = face;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjRoundFaceCopy)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
