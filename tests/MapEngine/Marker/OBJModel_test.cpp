// The OBJ and MTL readers on small files written by the tests: line helpers,
// face cutting (repeated corners, concave faces), meshes and their
// materials, and file names that try to leave the model's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MapEngine/Marker/OBJModel.h"
#include "MapEngine/Marker/OBJText.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

class ModelFolder {
 public:
  ModelFolder() {
    char pattern[] = "/tmp/objmodel-XXXXXX";
    const char* made = mkdtemp(pattern);
    root = made ? made : "/tmp";
  }
  ~ModelFolder() {
    const std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root;
  }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = root + "/" + name;
    const size_t slash = path.rfind('/');
    const std::string command = "mkdir -p '" + path.substr(0, slash) + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "mkdir failed";
    std::ofstream(path) << text;
    return path;
  }
  std::string root;
};

OBJVertex corner(float x, float y, float z) {
  OBJVertex v;
  v.px = x;
  v.py = y;
  v.pz = z;
  return v;
}

// A ring of n corners around (0, 0, z): every corner at radius r when
// inner is 0, else alternately at r and inner (a concave star).
std::vector<OBJVertex> ringFace(size_t n, float r, float inner, float z) {
  std::vector<OBJVertex> face;
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * double(i) / double(n);
    const double radius = (inner > 0 && i % 2 == 1) ? inner : r;
    face.push_back(corner(float(radius * std::cos(a)), float(radius * std::sin(a)), z));
  }
  return face;
}

using Point2 = std::array<double, 2>;

double signedArea(const std::vector<Point2>& ring) {
  double a = 0.0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2& p = ring[i];
    const Point2& q = ring[(i + 1) % ring.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2.0;
}

bool insideRing(const std::vector<Point2>& ring, const Point2& p) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    if ((ring[i][1] > p[1]) != (ring[j][1] > p[1]) &&
        p[0] < (ring[j][0] - ring[i][0]) * (p[1] - ring[i][1]) / (ring[j][1] - ring[i][1]) + ring[i][0])
      in = !in;
  }
  return in;
}

TEST(OBJText, SplitWordsAndRests) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  for (const Case& c : {Case{"a//b", {"a", "", "b"}}, Case{"/a", {"", "a"}}, Case{"a/b/", {"a", "b"}},
                        Case{"", {}}, Case{"12/7/3", {"12", "7", "3"}}}) {
    EXPECT_EQ(objSplit(c.text, "/"), c.pieces) << c.text;
  }
  EXPECT_EQ(objFirstWord("  \tv 1 2 3\r"), "v");
  EXPECT_EQ(objFirstWord("usemtl\r"), "usemtl");
  EXPECT_EQ(objFirstWord(" \t "), "");
  EXPECT_EQ(objRestOfLine("v  1 2 3 \r"), "1 2 3 ");
  EXPECT_EQ(objRestOfLine("mtllib  a b.mtl\t"), "a b.mtl");
  EXPECT_EQ(objRestOfLine("g"), "");
}

// Faces cut into triangles: the shapes of the reference forms, and the
// faults of a naive ear cutter (repeated corners, reflex corners, an ear
// test that reads corners relative to the origin).
TEST(OBJModelFaces, TrianglesOfFaces) {
  struct Case {
    const char* name;
    std::vector<OBJVertex> face;
    std::vector<uint32_t> expected;  // empty: checked by area below
  };
  const float z = 5.0f;  // away from the origin
  const std::vector<Case> cases = {
      {"quad", {corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0), corner(0, 1, 0)}, {0, 1, 3, 1, 2, 3}},
      {"hexagon off the origin",
       {corner(2, 0, z), corner(1, 1.7f, z), corner(-1, 1.7f, z), corner(-2, 0, z), corner(-1, -1.7f, z),
        corner(1, -1.7f, z)},
       {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5}},
      {"repeated corner",
       {corner(0, 0, z), corner(4, 0, z), corner(4, 0, z), corner(4, 4, z), corner(0, 4, z)},
       {}},
      {"concave arrow",
       {corner(0, 0, z), corner(4, 2, z), corner(0, 4, z), corner(1, 2, z)},
       {}},
      {"concave L in a tilted plane",
       {corner(0, 0, 3), corner(3, 0, 3), corner(3, 1, 4), corner(1, 1, 4), corner(1, 3, 6), corner(0, 3, 6)},
       {}},
      {"concave L from its reflex corner",
       {corner(1, 1, 4), corner(1, 3, 6), corner(0, 3, 6), corner(0, 0, 3), corner(3, 0, 3), corner(3, 1, 4)},
       {}},
      {"concave star from a reflex corner",
       {corner(1, -1, z), corner(3, 0, z), corner(1, 1, z), corner(0, 3, z), corner(-1, 1, z), corner(-3, 0, z),
        corner(-1, -1, z), corner(0, -3, z)},
       {}},
      {"convex ring of 1000 corners", ringFace(1000, 50, 0, z), {}},
      {"star of 400 corners", ringFace(400, 50, 40, z), {}},
      {"square with a corner on its edge", {corner(0, 0, z), corner(2, 0, z), corner(4, 0, z), corner(4, 4, z),
                                            corner(0, 4, z)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> got = OBJModel::triangulateFace(c.face);
    ASSERT_EQ(got.size() % 3, 0u);
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected);
      continue;
    }
    // The face's outline in its own plane (x and y carry it in every case).
    std::vector<Point2> ring;
    for (const OBJVertex& v : c.face) {
      if (ring.empty() || ring.back() != Point2{v.px, v.py}) ring.push_back({v.px, v.py});
    }
    double area = 0.0;
    for (size_t t = 0; t < got.size(); t += 3) {
      std::vector<Point2> tri;
      for (int k = 0; k < 3; ++k) {
        ASSERT_LT(got[t + k], c.face.size());
        tri.push_back({c.face[got[t + k]].px, c.face[got[t + k]].py});
      }
      const double a = signedArea(tri);
      EXPECT_GT(a, 0.0) << "triangle " << t / 3 << " is degenerate or wound against the face";
      area += a;
      const Point2 centre{(tri[0][0] + tri[1][0] + tri[2][0]) / 3, (tri[0][1] + tri[1][1] + tri[2][1]) / 3};
      EXPECT_TRUE(insideRing(ring, centre)) << "triangle " << t / 3 << " lies outside the face";
    }
    EXPECT_NEAR(area, signedArea(ring), 1e-4);
  }
}

// The cutter's work as a count of steps: a convex face of 65,536 corners is
// fanned in linear work; a concave face too large to cut within the budget
// is refused (logged) after bounded work; a small concave face is still cut.
TEST(OBJModelFaces, LargeFacesAreCutInBoundedWork) {
  const size_t n = 65536;
  size_t steps = 0;
  const std::vector<OBJVertex> round = ringFace(n, 1000, 0, 5);
  const std::vector<uint32_t> fan = OBJModel::triangulateFace(round, &steps);
  EXPECT_LE(steps, 4 * n);
  // A fan around the last corner that covers the face (the float corners
  // next to (1000, 0) are collinear with it: those triangles are left out).
  ASSERT_GE(fan.size(), 3 * (n - 8));
  std::vector<Point2> ring;
  for (const OBJVertex& v : round) ring.push_back({v.px, v.py});
  double area = 0.0;
  for (size_t t = 0; t < fan.size(); t += 3) {
    EXPECT_EQ(fan[t + 2], n - 1);
    EXPECT_EQ(fan[t + 1], fan[t] + 1);
    area += signedArea({ring[fan[t]], ring[fan[t + 1]], ring[fan[t + 2]]});
  }
  EXPECT_NEAR(area, signedArea(ring), 1e-6 * signedArea(ring));

  struct Case {
    const char* name;
    size_t corners;
    bool cut;
  };
  for (const Case& c : {Case{"star of 40,000 corners", 40000, false}, Case{"star of 600 corners", 600, true}}) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    steps = 0;
    const std::vector<uint32_t> got = OBJModel::triangulateFace(ringFace(c.corners, 1000, 900, 5), &steps);
    EXPECT_LE(steps, OBJModel::kFaceCutBudget + 4 * c.corners);
    EXPECT_EQ(got.size(), c.cut ? 3 * (c.corners - 2) : 0u);
    EXPECT_EQ(log.contains("too complex to cut"), !c.cut);
  }
}

// Many concave faces, each within the face budget, together within the
// model's: the faces past it are dropped (logged), the ones before are kept.
TEST(OBJModelRead, ModelCutWorkIsBounded) {
  ModelFolder folder;
  const size_t corners = 1200, faces = 80;
  std::string obj;
  for (const OBJVertex& v : ringFace(corners, 1000, 900, 5))
    obj += "v " + std::to_string(v.px) + " " + std::to_string(v.py) + " 5\n";
  std::string face = "f";
  for (size_t i = 1; i <= corners; ++i) face += " " + std::to_string(i);
  for (size_t f = 0; f < faces; ++f) obj += face + "\n";
  const std::string path = folder.write("stars.obj", obj);
  LogCapture log;
  OBJModel model(nullptr);
  OBJReadCounts counts;
  ASSERT_TRUE(model.readObj(path, &counts));
  EXPECT_LE(counts.faceSteps, OBJModel::kModelCutBudget + OBJModel::kFaceCutBudget + 4 * corners);
  const size_t kept = model.allVertices.size() / corners;
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, faces);
  EXPECT_EQ(model.allIndices.size(), kept * 3 * (corners - 2));
  EXPECT_TRUE(log.contains("faces too complex to cut"));
}

TEST(OBJModelFaces, ReferenceFormsAndBadReferences) {
  const std::vector<OBJModel::Position> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<OBJModel::TexCoord> uvs = {{0.25f, 0.25f}, {0.5f, 0.5f}};
  const std::vector<OBJModel::Position> normals = {{0, 0, 1}};
  std::vector<OBJVertex> face = OBJModel::buildFaceVertices(positions, uvs, normals, "1/1/1  2/2/1 3//1");
  ASSERT_EQ(face.size(), 3u);
  EXPECT_EQ(face[1].u, 0.5f);
  EXPECT_EQ(face[2].u, 0.0f);
  EXPECT_EQ(face[2].nz, 1.0f);
  // Negative references count back; without normals each corner gets the face normal.
  face = OBJModel::buildFaceVertices(positions, uvs, normals, "-1 -2 -3");
  ASSERT_EQ(face.size(), 3u);
  EXPECT_EQ(face[0].py, 1.0f);
  EXPECT_EQ(face[0].px, 0.0f);
  EXPECT_EQ(face[0].nz, 1.0f);  // (first - second) x (third - second)
  // A corner without a position drops the face instead of reading past the list.
  for (const char* bad : {"1 2 9", "0 1 2", "1 2 x", "1 2 -9"})
    EXPECT_TRUE(OBJModel::buildFaceVertices(positions, uvs, normals, bad).empty()) << bad;
  // A texture or normal reference out of range leaves that part zero.
  face = OBJModel::buildFaceVertices(positions, uvs, normals, "1/7/9 2 3");
  ASSERT_EQ(face.size(), 3u);
  EXPECT_EQ(face[0].u, 0.0f);
}

const char* kCubeMtl =
    "# two colours\n"
    "newmtl red\r\n"
    "Kd 1 0 0\r\n"
    "Ka 0.1 0.1\n"
    "newmtl blue\n"
    "Kd 0 0 1\n"
    "map_Kd tex/blue.png\n"
    "d 0.5\n"
    "newmtl red\n"
    "Kd 0 1 0\n";

// A unit cube: four side faces red, top and bottom blue.
const char* kCubeObj =
    "mtllib cube.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0.25 0.75\n"
    "g cube\n"
    "usemtl red\n"
    "f 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n"
    "usemtl blue\r\n"
    "f 1 4 3 2\nf 5 6 7 8\n";

TEST(OBJModelRead, CubeWithTwoMaterials) {
  ModelFolder folder;
  folder.write("cube.mtl", kCubeMtl);
  const std::string path = folder.write("cube.obj", kCubeObj);
  OBJModel model(nullptr);
  ASSERT_TRUE(model.readObj(path));
  EXPECT_EQ(model.directory, folder.root + "/");
  ASSERT_EQ(model.meshes.size(), 2u);
  EXPECT_EQ(model.meshes[0].name, "cube_2");
  EXPECT_EQ(model.meshes[1].name, "cube");
  EXPECT_EQ(model.meshes[0].materialName, "red");
  EXPECT_EQ(model.meshes[1].materialName, "blue");
  // The first definition of "red" wins; two numbers leave Ka alone.
  EXPECT_EQ(model.meshes[0].material.diffuse, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(model.meshes[0].material.ambient, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(model.meshes[1].material.diffuse, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(model.meshes[1].material.dissolve, 0.5f);
  EXPECT_EQ(model.meshes[1].material.mapKd, folder.root + "/tex/blue.png");
  EXPECT_EQ(model.meshes[0].indices.size(), 4u * 6u);
  EXPECT_EQ(model.meshes[1].indices.size(), 2u * 6u);
  EXPECT_EQ(model.allIndices.size() % 3, 0u);
  EXPECT_EQ(model.allVertices.size(), 24u);
  EXPECT_EQ(model.meshes[0].positions.size(), 16u);
  EXPECT_EQ(model.meshes[1].boundsMin, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(model.meshes[1].boundsMax, (std::array<float, 3>{1, 1, 1}));
  for (const Mesh& mesh : model.meshes) {
    for (uint32_t i : mesh.indices) ASSERT_LT(i, mesh.positions.size());
  }
}

// Each mesh takes the material it was read under, not the name of the same
// rank among the "usemtl" records.
TEST(OBJModelRead, MaterialsFollowTheirMeshes) {
  ModelFolder folder;
  folder.write("m.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n");
  const std::string path = folder.write(
      "m.obj",
      "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
      "usemtl a\nusemtl b\ng first\nf 1 2 3\ng second\nf 1 2 3\nusemtl a\nf 3 2 1\n");
  OBJModel model(nullptr);
  ASSERT_TRUE(model.readObj(path));
  ASSERT_EQ(model.meshes.size(), 3u);
  const char* expected[] = {"b", "b", "a"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(model.meshes[i].materialName, expected[i]) << i;
  EXPECT_EQ(model.meshes[1].material.diffuse, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(model.meshes[2].material.diffuse, (std::array<float, 3>{1, 0, 0}));
}

TEST(OBJModelRead, RepeatedPositionAndMissingVertex) {
  ModelFolder folder;
  const std::string path = folder.write(
      "r.obj", "v 0 0 1\nv 4 0 1\nv 4 4 1\nv 0 4 1\nf 1 2 2 3 4\nf 1 2 3 4 4\nf 1 2 9\nf 1 1 1\n");
  OBJModel model(nullptr);
  ASSERT_TRUE(model.readObj(path));
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0].name, "");
  const Mesh& mesh = model.meshes[0];
  // Two square faces of two triangles each; the bad and the empty faces add none.
  EXPECT_EQ(mesh.indices.size(), 12u);
  EXPECT_EQ(model.allIndices.size(), 12u);
  for (size_t t = 0; t < mesh.indices.size(); t += 3) {
    const auto& a = mesh.positions[mesh.indices[t]];
    const auto& b = mesh.positions[mesh.indices[t + 1]];
    const auto& c = mesh.positions[mesh.indices[t + 2]];
    EXPECT_TRUE(a != b && b != c && a != c) << "degenerate triangle " << t / 3;
    EXPECT_NE(b, (std::array<float, 3>{0, 0, 0})) << "a corner at the origin";
  }
}

TEST(OBJModelRead, FileNamesStayInTheModelFolder) {
  ModelFolder folder;
  folder.write("evil.mtl", "newmtl evil\nKd 1 1 1\n");
  folder.write("models/lib/ok.mtl",
               "newmtl ok\nmap_Kd ../secret.png\nmap_Ks /etc/passwd.png\nmap_Ns maps/shine.png\nbump ../b.png\n");
  const std::string path = folder.write(
      "models/car.obj",
      "mtllib ../evil.mtl\nmtllib /etc/evil.mtl\nmtllib lib/ok.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
      "usemtl evil\nf 1 2 3\nusemtl ok\nf 1 2 3\n");
  LogCapture log;
  OBJModel model(nullptr);
  ASSERT_TRUE(model.readObj(path));
  EXPECT_EQ(model.materials.count("evil"), 0u);
  ASSERT_EQ(model.materials.count("ok"), 1u);
  const Material& ok = model.materials.at("ok");
  EXPECT_EQ(ok.mapKd, "");
  EXPECT_EQ(ok.mapKs, "");
  EXPECT_EQ(ok.mapBump, "");
  // A map name is relative to the model file, not to the library.
  EXPECT_EQ(ok.mapNs, folder.root + "/models/maps/shine.png");
  for (const char* refused : {"../evil.mtl", "/etc/evil.mtl", "../secret.png", "/etc/passwd.png", "../b.png"})
    EXPECT_TRUE(log.contains(refused)) << refused << " was not logged";
  ASSERT_EQ(model.meshes.size(), 2u);
  EXPECT_EQ(model.meshes[0].material.diffuse, (std::array<float, 3>{0, 0, 0}));
}

// A library named again, under the same or another spelling, is not read
// again; its materials are there once.
TEST(OBJModelRead, EachLibraryIsReadOnce) {
  ModelFolder folder;
  folder.write("m/a.mtl", "newmtl red\nKd 1 0 0\n");
  folder.write("m/lib/b.mtl", "newmtl blue\nKd 0 0 1\n");
  std::string obj;
  for (int i = 0; i < 10000; ++i) obj += i % 3 == 0 ? "mtllib a.mtl\n" : i % 3 == 1 ? "mtllib ./a.mtl\r\n" : "mtllib lib/b.mtl\n";
  obj += "v 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\n";
  const std::string path = folder.write("m/model.obj", obj);
  OBJModel model(nullptr);
  OBJReadCounts counts;
  ASSERT_TRUE(model.readObj(path, &counts));
  EXPECT_EQ(counts.libraryReads, 2u);
  EXPECT_EQ(model.materials.size(), 2u);
  ASSERT_EQ(model.meshes.size(), 2u);
  EXPECT_EQ(model.meshes[0].material.diffuse, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(model.meshes[1].material.diffuse, (std::array<float, 3>{0, 0, 1}));
}

TEST(OBJModelRead, FilesThatAreNotRead) {
  ModelFolder folder;
  folder.write("plain.txt", "v 0 0 0\n");
  folder.write("nofaces.obj", "v 0 0 0\nv 1 0 0\n");
  folder.write("m.mtl", "Kd 0.5 0.5 0.5\nnewmtl\n");
  OBJModel model(nullptr);
  EXPECT_FALSE(model.readObj(folder.root + "/plain.txt"));
  EXPECT_FALSE(model.readObj(folder.root + "/missing.obj"));
  EXPECT_FALSE(model.readObj(folder.root + "/nofaces.obj"));
  EXPECT_FALSE(model.readMtl(folder.root + "/plain.txt"));
  // Records before any "newmtl" are stored under the empty name; a bare
  // "newmtl" names its material "none".
  EXPECT_TRUE(model.readMtl(folder.root + "/m.mtl"));
  EXPECT_EQ(model.materials.count(""), 0u);
  ASSERT_EQ(model.materials.count("none"), 1u);
}

}  // namespace
}  // namespace qel::test
