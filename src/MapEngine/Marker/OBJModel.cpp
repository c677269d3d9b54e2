/*
 * Reads an OBJ file and its MTL libraries into meshes, draws them at a map position and tests
 * touches against their common box. readObj() collects positions, texture coordinates and normals
 * line by line, has buildFaceVertices() resolve each face and triangulateFace() cut it, and closes
 * a mesh where the group or material changes. Materials are attached after the last line, so a
 * library may follow the faces that use it. updateBounds() has to run after reading, because
 * getScale() derives from the bounds the factor that draw() and hitTest() share. Cutting work is
 * limited per face and per model.
 */
#include "MapEngine/Marker/OBJModel.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <unordered_set>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/OBJText.h"
#include "MapEngine/Resource/OBJModelShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Log.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"
#include "base/math/MatrixMath.h"
#include "base/math/Ray.h"
#include "base/math/Vector3.h"

namespace qel {

namespace {

using V3 = Vector3<float>;

// The size test comes first, since s.size() - n would wrap for a shorter string. The match is
// case-sensitive.
bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A file reference (1-based, negative from the end) as a list index, or -1.
long resolveIndex(const std::string& field, size_t count) {
  // With 8 entries, "3" gives 2 and "-1" gives 7, while "0" and "9" fall outside the list and give
  // -1.
  long k = 0;
  if (!objToInt(field, k)) return -1;
  const long n = static_cast<long>(count);
  const long index = k < 0 ? n + k : k - 1;
  return index >= 0 && index < n ? index : -1;
}

V3 positionOf(const OBJVertex& v) { return V3(v.px, v.py, v.pz); }

// True when the face, seen along its normal (nx, ny, nz), turns left or goes
// straight at every corner and winds once: a convex polygon, which any fan
// cuts correctly. A turn right by no more than the rounding of float
// coordinates counts as straight, so a large round face read from a file is
// convex. Two passes in double precision.
bool objFaceIsConvex(const std::vector<OBJVertex>& face, double nx, double ny, double nz) {
  // Project onto the plane of the normal's largest component, keeping the
  // face's winding counter-clockwise.
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  // Dropping the axis with the largest normal component keeps the projected area as large as
  // possible, so a face standing upright does not collapse into a line. The sign makes up for a
  // normal that points down that axis.
  int axis = 2;
  double sign = nz < 0 ? -1.0 : 1.0;
  if (ax >= ay && ax >= az) {
    axis = 0;
    sign = nx < 0 ? -1.0 : 1.0;
  } else if (ay >= az) {
    axis = 1;
    sign = ny < 0 ? -1.0 : 1.0;
  }
  auto flat = [&](const OBJVertex& v, double& u, double& w) {
    if (axis == 0) {
      u = v.py, w = v.pz;
    } else if (axis == 1) {
      // z comes before x here: the cyclic order keeps the winding, where x before z would mirror
      // the face.
      u = v.pz, w = v.px;
    } else {
      u = v.px, w = v.py;
    }
  };
  const size_t n = face.size();
  double largest = 0;
  for (const OBJVertex& v : face) {
    double u, w;
    flat(v, u, w);
    // The tolerance grows with the coordinates: for values up to 1000 the rounding below is about
    // 0.00024.
    largest = std::max({largest, std::fabs(u), std::fabs(w)});
  }
  // How far a float coordinate of this size may lie from where it was meant.
  const double rounding = largest * std::ldexp(1.0, -22);
  double firstU = 0, firstW = 0, lastU = 0, lastW = 0, total = 0;
  bool haveEdge = false;
  size_t edges = 0;
  // Adds the turn from the last edge to (eu, ew); false for a turn right
  // beyond the rounding, or a turn back.
  auto turn = [&](double eu, double ew) {
    const double cross = sign * (lastU * ew - lastW * eu), dot = lastU * eu + lastW * ew;
    // Both ends of an edge may be off by the rounding, so an edge may be off by twice that, and
    // the cross product by that error times the length of the other edge.
    const double slack = 2 * rounding * (std::hypot(lastU, lastW) + std::hypot(eu, ew));
    // A cross product near zero with a negative dot product means that the outline doubles back on
    // itself.
    if (cross < -slack || (dot < 0 && std::fabs(cross) <= slack)) return false;
    // The turning angles are summed to count the windings: a square adds four quarter turns, a
    // five-pointed star comes to two full turns.
    total += std::atan2(cross, dot);
    return true;
  };
  for (size_t i = 0; i < n; ++i) {
    double u0, w0, u1, w1;
    flat(face[i], u0, w0);
    flat(face[(i + 1) % n], u1, w1);
    const double eu = u1 - u0, ew = w1 - w0;
    // It has no direction, so the next turn is measured between the real edges on either side of
    // it.
    if (eu == 0 && ew == 0) continue;  // a repeated corner
    ++edges;
    if (!haveEdge) {
      firstU = eu, firstW = ew;
      haveEdge = true;
    } else if (!turn(eu, ew)) {
      return false;
    }
    lastU = eu, lastW = ew;
  }
  // The loop has not yet measured the turn from the last edge back to the first, so it is added
  // here. Fewer than three real edges enclose no area.
  if (edges < 3 || !turn(firstU, firstW)) return false;
  // A simple convex outline turns by exactly one full turn; a star by two or more.
  return std::fabs(total - 6.283185307179586) < 0.5;
}

// The file a library name stands for, so that two spellings of one file
// count as one.
std::string objFileKey(const std::string& path) {
  // Symbolic links and dot segments are resolved. The result is allocated by realpath and freed
  // here; for a path that cannot be resolved the text itself serves as the key.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string key(real);
  std::free(real);
  return key;
}

}  // namespace

// Has to run before draw() changes any of these settings.
void OBJModelGLState::save() {
  depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  GLint v = 0;
  glGetIntegerv(GL_FRONT_FACE, &v);
  frontFace = v;
  glGetIntegerv(GL_CULL_FACE_MODE, &v);
  cullFaceMode = v;
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &v);
  blendSrcAlpha = v;
  glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
  blendDstAlpha = v;
  saved = true;
}

void OBJModelGLState::restore() {
  // Without a prior save() the fields hold no GL values, so nothing is written.
  if (!saved) return;
  auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  set(GL_DEPTH_TEST, depthTest);
  glFrontFace(static_cast<GLenum>(frontFace));
  glCullFace(static_cast<GLenum>(cullFaceMode));
  set(GL_CULL_FACE, cullFace);
  glBlendFunc(static_cast<GLenum>(blendSrcAlpha), static_cast<GLenum>(blendDstAlpha));
  set(GL_BLEND, blend);
}

OBJModel::OBJModel(MapEngineContext* context) : engineContext(context) {}

// Meshes are prepared once reading is over and the list no longer grows. The upload makes GL
// calls, so construction needs a current context.
OBJModel::OBJModel(MapEngineContext* context, const QELObect3DInfo& info) : engineContext(context) {
  readObj(info.path);
  for (Mesh& mesh : meshes) mesh.prepare();
  if (!info.texturePath.empty()) loadFallbackTexture(info.texturePath);
  updateBounds();
}

// Only the fallback texture is deleted here; the meshes release their own objects as they are
// destroyed, so the context must be current for both.
OBJModel::~OBJModel() {
  if (fallbackTexture != 0) {
    const GLuint name = fallbackTexture;
    glDeleteTextures(1, &name);
    fallbackTexture = 0;
  }
}

// The fallback texture is kept. The meshes upload themselves again at the next draw().
void OBJModel::releaseGL() {
  for (Mesh& mesh : meshes) mesh.releaseGL();
}

void OBJModel::loadFallbackTexture(const std::string& texturePath) {
  std::shared_ptr<Surface> surface = loadSurfaceFromFile(texturePath.c_str());
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  fallbackTexture = uploadSurfaceTexture(surface, parameters);
}

void OBJModel::updateBounds() {
  // Starts inverted like the bounds of a mesh; a model without meshes keeps the inverted box.
  V3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const Mesh& m : meshes) {
    // fmin/fmax pass a NaN over.
    lo = V3(std::fmin(lo.x, m.boundsMin[0]), std::fmin(lo.y, m.boundsMin[1]), std::fmin(lo.z, m.boundsMin[2]));
    hi = V3(std::fmax(hi.x, m.boundsMax[0]), std::fmax(hi.y, m.boundsMax[1]), std::fmax(hi.z, m.boundsMax[2]));
  }
  bounds = BoundingBox3(lo, hi);
}

bool OBJModel::readObj(const std::string& file) { return readObj(file, nullptr); }

bool OBJModel::readObj(const std::string& file, OBJReadCounts* counts) {
  path = file;
  const size_t slash = file.rfind('/');
  // The slash is kept, so "a/b/car.obj" gives "a/b/"; a bare file name gives an empty directory.
  directory = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  if (!endsWith(file, ".obj")) return false;
  std::ifstream in(file);
  if (!in) return false;
  // Cleared after the file has opened, so a failed read leaves the earlier geometry in place.
  meshes.clear();
  allVertices.clear();
  allIndices.clear();

  std::vector<Position> positions;
  std::vector<TexCoord> texCoords;
  std::vector<Position> normals;
  std::vector<OBJVertex> vertices;
  std::vector<uint32_t> indices;
  std::string groupName;
  bool grouping = false;
  // The material in effect for the faces being read; each mesh keeps the
  // name it was read under (not its rank among the "usemtl" records).
  std::optional<std::string> activeMaterial;
  // Runs parallel to the meshes: complete() adds one entry to each list.
  std::vector<std::optional<std::string>> meshMaterials;
  std::unordered_set<std::string> librariesRead;
  // Adds up over all faces of the file, so many moderately complex faces reach the limit as one
  // huge face would.
  size_t cutSteps = 0;
  size_t lineNumber = 0;

  // Clearing the lists makes the next mesh count its indices from 0. The material name stays empty
  // until the end, when the libraries have been read.
  auto complete = [&](const std::string& name) {
    meshes.emplace_back(name, std::string(), vertices, indices);
    meshMaterials.push_back(activeMaterial);
    vertices.clear();
    indices.clear();
  };
  auto hasGeometry = [&] { return !vertices.empty() && !indices.empty(); };
  auto numbers = [](const std::string& rest, size_t count, float* out) {
    const std::vector<std::string> pieces = objSplit(rest, " ");
    // Missing numbers become 0 and extra ones are ignored: "v 1 2" gives a z of 0.
    for (size_t i = 0; i < count; ++i) out[i] = i < pieces.size() ? objToFloat(pieces[i]) : 0.0f;
  };

  std::string line;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string word = objFirstWord(line);
    if (word.empty()) continue;
    const std::string rest = objRestOfLine(line);
    if (word == "g" || word == "o" || line[0] == 'g') {
      // Faces that come before the first group record are not closed here; they join the first
      // group.
      if (grouping && hasGeometry()) complete(groupName);
      groupName = (word == "g" || word == "o") ? rest : "unnamed";
      grouping = true;
      // A line such as "group1" ends here; "g"/"o" have nothing more either.
      continue;
    }
    if (word == "v") {
      Position p{};
      numbers(rest, 3, p.data());
      positions.push_back(p);
    } else if (word == "vt") {
      float uv[2];
      numbers(rest, 2, uv);
      // OBJ counts v from the bottom of the image, whereas the first uploaded row is the top one:
      // 0.25 becomes 0.75.
      texCoords.push_back({uv[0], 1.0f - uv[1]});
    } else if (word == "vn") {
      Position n{};
      numbers(rest, 3, n.data());
      normals.push_back(n);
    } else if (word == "f") {
      // Past the limit faces are skipped while the other records are still read. The face that
      // crossed it is kept, and as later ones stop here the error is logged once.
      if (cutSteps > kModelCutBudget) continue;
      const std::vector<OBJVertex> face = buildFaceVertices(positions, texCoords, normals, rest);
      if (face.empty()) continue;
      const size_t before = cutSteps;
      const std::vector<uint32_t> cut = triangulateFace(face, &cutSteps);
      if (counts) counts->faceSteps += cutSteps - before;
      if (cutSteps > kModelCutBudget)
        logError("OBJModel", "%s: faces too complex to cut; the faces after line %zu are dropped", file.c_str(),
                 lineNumber);
      // The cut counts corners within the face, so the number of vertices already stored is added:
      // after one quad, the triangle 0, 1, 3 becomes 4, 5, 7. Both bases must be taken before the
      // insertions.
      const uint32_t meshBase = static_cast<uint32_t>(vertices.size());
      const uint32_t allBase = static_cast<uint32_t>(allVertices.size());
      vertices.insert(vertices.end(), face.begin(), face.end());
      allVertices.insert(allVertices.end(), face.begin(), face.end());
      for (uint32_t k : cut) {
        indices.push_back(k + meshBase);
        allIndices.push_back(k + allBase);
      }
    } else if (word == "usemtl") {
      // The mesh is closed before the active material changes, or its faces would get the new one.
      // The group name stays: a group "body" with three materials gives "body_2", "body_2" and
      // "body", so mesh names are not unique.
      if (hasGeometry()) complete(groupName + "_2");
      activeMaterial = rest;
    } else if (word == "mtllib") {
      std::string name = rest;
      // getline leaves the carriage return of a CRLF line, which would become part of the file
      // name.
      if (!name.empty() && name.back() == '\r') name.pop_back();
      std::string library;
      // A library read once has given all it can (the first definition of a
      // name wins), so each file is read at most once per model.
      if (objConfinedPath(directory, name, library) && librariesRead.insert(objFileKey(library)).second) {
        if (counts) ++counts->libraryReads;
        readMtl(library);
      }
    }
  }
  // No further record follows to close the last mesh.
  if (hasGeometry()) complete(groupName);

  for (size_t i = 0; i < meshes.size(); ++i) {
    // Faces read before any usemtl keep the default material.
    if (!meshMaterials[i]) continue;
    meshes[i].materialName = *meshMaterials[i];
    auto found = materials.find(meshes[i].materialName);
    // Each mesh gets its own copy, so its texture is loaded and released independently. With an
    // unknown name the mesh keeps that name and the default material.
    if (found != materials.end()) meshes[i].material = found->second;
  }
  return !meshes.empty() || !allVertices.empty() || !allIndices.empty();
}

bool OBJModel::readMtl(const std::string& file) {
  if (!endsWith(file, ".mtl") && !endsWith(file, ".lib")) return false;
  std::ifstream in(file);
  if (!in) return false;
  Material current;
  std::string key;
  bool named = false;
  std::string line;
  // Includes the carriage return, so files with CRLF line ends read the same.
  static const char* kSpace = " \t\n\v\f\r";
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(kSpace);
    if (first == std::string::npos) {
      line.clear();
    } else {
      line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
    }
    const std::string word = objFirstWord(line);
    const std::string rest = objRestOfLine(line);
    if (word == "newmtl") {
      // The first newmtl has no finished material to store; values set before it go into the
      // material it names.
      if (named) {
        // emplace leaves an existing entry alone, so a repeated name does not replace its first
        // definition. The moved-from material is then reset, so the next one starts from the
        // defaults.
        materials.emplace(key, std::move(current));
        current = Material();
      }
      // The line is trimmed, and the shortest one with a name, such as "newmtl a", has 8
      // characters.
      key = line.size() < 8 ? "none" : rest;
      named = true;
    } else {
      current.setValue(word, rest, directory);
    }
  }
  // No newmtl follows the last material, so it is stored here.
  materials.emplace(key, std::move(current));
  return !materials.empty();
}

std::vector<OBJVertex> OBJModel::buildFaceVertices(const std::vector<Position>& positions,
                                                   const std::vector<TexCoord>& texCoords,
                                                   const std::vector<Position>& normals, const std::string& rest) {
  std::vector<OBJVertex> face;
  bool hasNormals = false;
  for (const std::string& piece : objSplit(rest, " ")) {
    const std::vector<std::string> fields = objSplit(piece, "/");
    // A space before a CRLF line end leaves a lone carriage return as a piece; it is not a corner.
    if (fields.empty() || fields[0] == "\r") continue;
    OBJVertex v;
    if (fields.size() >= 3) {
      const long k = resolveIndex(fields[2], normals.size());
      if (k >= 0) {
        v.nx = normals[k][0];
        v.ny = normals[k][1];
        v.nz = normals[k][2];
      }
      // Set even if the index does not resolve: one corner with a normal field turns off the
      // computed normal for the whole face.
      hasNormals = true;
    }
    // The middle field may be empty, as in "3//5", a position with a normal and no texture
    // coordinate.
    if (fields.size() >= 2 && !fields[1].empty()) {
      const long k = resolveIndex(fields[1], texCoords.size());
      if (k >= 0) {
        v.u = texCoords[k][0];
        v.v = texCoords[k][1];
      }
    }
    // A corner without a position would put a vertex at the origin: the
    // whole face is dropped instead.
    const long k = resolveIndex(fields[0], positions.size());
    if (k < 0) return {};
    v.px = positions[k][0];
    v.py = positions[k][1];
    v.pz = positions[k][2];
    face.push_back(v);
  }
  if (!hasNormals && face.size() >= 3) {
    const V3 n = (positionOf(face[0]) - positionOf(face[1])).cross(positionOf(face[2]) - positionOf(face[1]));
    for (OBJVertex& v : face) {
      v.nx = n.x;
      v.ny = n.y;
      v.nz = n.z;
    }
  }
  return face;
}

std::vector<uint32_t> OBJModel::triangulateFace(const std::vector<OBJVertex>& face) {
  return triangulateFace(face, nullptr);
}

// Returns corner numbers within the face, three per triangle, or nothing for a face that is
// refused or has no area. The work done is added to `steps` and does not replace what is there.
std::vector<uint32_t> OBJModel::triangulateFace(const std::vector<OBJVertex>& face, size_t* steps) {
  std::vector<uint32_t> out;
  size_t work = 0;
  // The destructor adds the total, so each of the returns below reports its work without a line of
  // its own.
  struct CountSteps {
    size_t* to;
    const size_t& work;
    ~CountSteps() {
      if (to) *to += work;
    }
  } count{steps, work};
  const size_t n = face.size();
  if (n < 3) return out;
  auto pos = [&](uint32_t j) { return positionOf(face[j]); };

  // The face's normal (Newell), oriented by its winding.
  V3 normal(0, 0, 0);
  for (size_t i = 0; i < n; ++i) {
    const V3 a = pos(static_cast<uint32_t>(i)), b = pos(static_cast<uint32_t>((i + 1) % n));
    // Summing over all edges gives a usable normal for concave faces too, where three corners
    // could mislead. Its length is twice the area: a counter-clockwise unit square in the x-y
    // plane gives (0, 0, 2).
    normal += V3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
  }
  work += n;
  // Written as a negated comparison so that a NaN is refused as well. Zero means corners on one
  // line or loops that cancel out.
  if (!(normal.lengthSquared() > 0.0f) || !std::isfinite(normal.lengthSquared())) return out;

  auto degenerate = [&](uint32_t a, uint32_t b, uint32_t c) {
    const V3 pa = pos(a), pb = pos(b), pc = pos(c);
    return pa == pb || pb == pc || pa == pc || (pb - pa).cross(pc - pa).lengthSquared() == 0.0f;
  };
  // Three indices per triangle, ascending (a rotation of the face's order).
  auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (degenerate(a, b, c)) return;
    uint32_t t[3] = {a, b, c};
    std::sort(t, t + 3);
    out.insert(out.end(), t, t + 3);
  };

  // A convex face is fanned around its last corner in one pass.
  if (objFaceIsConvex(face, normal.x, normal.y, normal.z)) {
    work += n;
    out.reserve(3 * (n - 2));
    const uint32_t last = static_cast<uint32_t>(n - 1);
    // A quad gives 0, 1, 3 and 1, 2, 3.
    for (uint32_t i = 0; i + 2 < n; ++i) emit(i, i + 1, last);
    return out;
  }

  // Otherwise ears are cut from a ring of the remaining corners. Each ear test
  // looks at every remaining corner, so a large concave face could take
  // minutes: past a fixed amount of work the face is refused instead.
  auto turn = [&](uint32_t a, uint32_t b, uint32_t c) { return (pos(b) - pos(a)).cross(pos(c) - pos(b)).dot(normal); };
  // P inside or on the triangle a-b-c (wound like the face), tested in the
  // face plane: P - A etc., each side against the face normal.
  auto inside = [&](const V3& p, const V3& pa, const V3& pb, const V3& pc) {
    // The edges count as inside, so a corner that merely touches the triangle also blocks the ear.
    return (pb - pa).cross(p - pa).dot(normal) >= 0.0f && (pc - pb).cross(p - pb).dot(normal) >= 0.0f &&
           (pa - pc).cross(p - pc).dot(normal) >= 0.0f;
  };
  // A doubly linked ring of corner numbers: removing one takes two writes, and the rest keep their
  // original numbers.
  std::vector<uint32_t> next(n), prev(n);
  for (uint32_t i = 0; i < n; ++i) {
    next[i] = static_cast<uint32_t>((i + 1) % n);
    prev[i] = static_cast<uint32_t>((i + n - 1) % n);
  }
  auto remove = [&](uint32_t i) {
    next[prev[i]] = next[i];
    prev[next[i]] = prev[i];
  };
  size_t left = n;
  uint32_t cur = 0;
  size_t misses = 0;  // corners visited since the last cut
  while (left >= 3) {
    // Tested once per visited corner, so one ear test may overshoot the limit. Triangles already
    // cut are thrown away, as half a face would show a hole.
    if (work > kFaceCutBudget) {
      logError("OBJModel", "face of %zu corners is too complex to cut; refused", n);
      out.clear();
      return out;
    }
    ++work;
    const uint32_t p = prev[cur], q = next[cur];
    if (left == 3) {
      emit(p, cur, q);
      break;
    }
    if (degenerate(p, cur, q)) {
      // A repeated or collinear corner adds no area: drop it.
      remove(cur);
      --left;
      // Removing a corner changes the angle at its neighbour, so the walk steps back and the count
      // of misses starts again.
      cur = p;
      misses = 0;
      continue;
    }
    // A corner that turns against the winding is a notch; a triangle there would lie outside the
    // face.
    bool ear = turn(p, cur, q) >= 0.0f;
    if (ear) {
      const V3 pp = pos(p), pc = pos(cur), pn = pos(q);
      // Starts after q and stops at p, so the three corners of the triangle itself are not tested.
      for (uint32_t j = next[q]; j != p; j = next[j]) {
        ++work;
        const V3 v = pos(j);
        // Another corner may share a position with one of the three, as where a slit leads to a
        // hole. It lies on the triangle's edge and would block a valid ear.
        if (v == pp || v == pc || v == pn) continue;
        if (inside(v, pp, pc, pn)) {
          ear = false;
          break;
        }
      }
    }
    if (ear) {
      // The arguments are not in winding order, but the ring runs upwards apart from one wrap, so
      // sorting restores it: p 4, cur 0, q 1 becomes 0, 1, 4, a rotation of 4, 0, 1.
      emit(cur, p, q);
      remove(cur);
      --left;
      cur = p;
      misses = 0;
      continue;
    }
    // No ear left in a whole round (a self-crossing face): keep what was cut.
    if (++misses > left) break;
    cur = q;
  }
  return out;
}

// Finds the factor that makes the longest side of the box `sizePx` pixels long. With an extent of
// 4, a pixel size of 0.5 and a size of 100, the side spans 8 pixels and the factor is 12.5; a
// density of 2 doubles it to 25. The extent is a divisor, so it must not be zero.
OBJModel::Scale OBJModel::getScale(ViewContext* view) const {
  Scale scale;
  scale.sizePx = sizePx;
  if (!view) return scale;
  const float extent =
      std::max({bounds.maxX - bounds.minX, bounds.maxY - bounds.minY, bounds.maxZ - bounds.minZ});
  const float pixelSize = view->getCameraState().getPixelWorldSizeX();
  // The density of the engine's render state comes first; the view's is used when there is no
  // engine or no state.
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float density = state ? state->densityScale : view->getDensityScale();
  scale.withoutDensity = 1.0f / ((extent * (1.0f / pixelSize)) / static_cast<float>(sizePx));
  scale.withDensity = scale.withoutDensity * density;
  scale.inverse = 1.0f / scale.withDensity;
  return scale;
}

bool OBJModel::draw(const std::shared_ptr<ViewContext>& view, double x, double y) { return draw(view.get(), x, y); }

bool OBJModel::draw(ViewContext* view, double x, double y) {
  if (!view) return true;
  OBJModelGLState state;
  state.save();
  // Clearing the depth lets the parts of the model hide one another while earlier depth values
  // cannot hide the model.
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  // Without a shader of this type nothing is drawn, yet the GL state is restored and the result is
  // still true.
  auto program = view->getShaderManager()
                     ? std::dynamic_pointer_cast<OBJModelShader>(view->getShaderManager()->getShader(SHADER_OBJ_MODEL))
                     : nullptr;
  if (program) {
    view->useProgram(program);
    // The position goes in as doubles and comes out as floats relative to the camera, where large
    // map coordinates would lose digits.
    const Vector2<float> local = view->getCamera().worldToLocal(Vector2<double>(x, y));
    const float s = getScale(view).withDensity;
    view->matrixMode(0);
    view->pushMatrix();
    view->translate(local.x, local.y, 0.0f);
    view->rotate(rotation, 0.0f, 0.0f, 1.0f);
    view->scale(s, s, s);
    view->uploadMVPMatrix();
    const math::Matrix4 modelView = view->getMatrix(0);
    float invDet = 0.0f;
    const math::Matrix4 inverse = math::invertMatrix4(modelView, invDet);
    // The transposed inverse of the model-view matrix: it keeps normals perpendicular to their
    // surfaces under scaling. The loops swap rows and columns.
    math::Matrix4 normalMatrix;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) normalMatrix[4 * c + r] = inverse[4 * r + c];
    const Vector3<float> eye = view->getCamera().getEyePosition();
    // A location below zero means that the program does not use this uniform.
    if (program->lightPositionLocation >= 0) glUniform3f(program->lightPositionLocation, 1.0f, 0.5f, 1.0f);
    if (program->normalMatrixLocation >= 0)
      glUniformMatrix4fv(program->normalMatrixLocation, 1, GL_FALSE, normalMatrix.data());
    if (program->modelViewMatrixLocation >= 0)
      glUniformMatrix4fv(program->modelViewMatrixLocation, 1, GL_FALSE, modelView.data());
    if (program->cameraPositionLocation >= 0) glUniform3f(program->cameraPositionLocation, eye.x, eye.y, eye.z);
    if (program->lightingMode == 1 && program->globalLightingLocation >= 0)
      glUniform1f(program->globalLightingLocation, 0.0f);
    // The meshes share the matrices and light set above; each adds its own material.
    for (Mesh& mesh : meshes) mesh.draw(view, *program, fallbackTexture);
    view->popMatrix();
  }
  state.restore();
  return true;
}

bool OBJModel::hitTest(const std::shared_ptr<ViewContext>& view, double x, double y, int32_t sx, int32_t sy) {
  return hitTest(view.get(), x, y, sx, sy);
}

// Sends a ray through the touched pixel and tests it against the model's box, not its triangles,
// so a touch in a gap of the model still counts.
bool OBJModel::hitTest(ViewContext* view, double x, double y, int32_t sx, int32_t sy) {
  if (!view) return false;
  CameraState& camera = view->getCameraState();
  // Screen y counts down from the top and GL counts up: with a height of 800, a touch at 100
  // becomes 700.
  const double yUp = static_cast<double>(camera.getViewportHeight()) - sy;
  Vector3<double> nearPoint, farPoint;
  // Depths -1 and 1 are the near and far planes; the line between the two points holds all that
  // lies under the pixel.
  if (!camera.unproject(sx, yUp, -1.0, nearPoint) || !camera.unproject(sx, yUp, 1.0, farPoint)) return false;
  const Vector2<double> origin = camera.getOrigin();
  // The unprojected points are relative to the camera's origin; adding it brings them into the
  // coordinates of x and y.
  const float ox = static_cast<float>(origin.x), oy = static_cast<float>(origin.y);
  const V3 o(static_cast<float>(nearPoint.x + ox), static_cast<float>(nearPoint.y + oy),
             static_cast<float>(nearPoint.z));
  const V3 f(static_cast<float>(farPoint.x + ox), static_cast<float>(farPoint.y + oy), static_cast<float>(farPoint.z));
  Ray ray(o, f - o);
  ray.normalize();
  const float s = getScale(view).withDensity;
  // Column-major: the scale is on the diagonal and the map position in elements 12 and 13. The
  // factor is the one draw() uses, so the box has the drawn size.
  float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, static_cast<float>(x), static_cast<float>(y), 0, 1};
  const BoundingBox3 box = bounds.transformed(m);
  // intersectRay() marks a miss with exactly -1, so any other value is a hit.
  return box.intersectRay(ray) != -1.0f;
}

}  // namespace qel
