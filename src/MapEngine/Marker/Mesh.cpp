/*
 * Splits parsed OBJ corners into flat arrays, uploads them to GL buffers and draws them as indexed
 * triangles. The constructor fills the arrays and measures the bounds; prepare() then makes the GL
 * objects, and draw() calls it for a mesh that is not prepared yet. releaseGL() goes back to the
 * unprepared state, and as the arrays stay in memory the mesh can be prepared again. An index type
 * of 0 marks a prepared mesh that draw() has to skip. Preparing, drawing and releasing a prepared
 * mesh issue GL calls, so the owning context must be current.
 */
#include "MapEngine/Marker/Mesh.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "MapEngine/Marker/OBJModel.h"
#include "MapEngine/Resource/OBJModelShader.h"
#include "base/Log.h"

namespace qel {

bool glSupportsUintIndices() {
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // Without a current context GL returns null; the answer is then no, and prepare() takes the
  // 16-bit path.
  if (!list) return false;
  const char* name = "GL_OES_element_index_uint";
  const size_t n = std::strlen(name);
  // The list is separated by spaces. A hit inside a longer extension name must not count, so both
  // ends are checked and the search resumes one character on.
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
    if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' ')) return true;
  }
  return false;
}

// The bounds start inverted so that the first corner sets both ends. Without vertices they stay
// inverted, which lets OBJModel::updateBounds() merge them without effect.
Mesh::Mesh(std::string n, std::string m, const std::vector<OBJVertex>& vertices, const std::vector<uint32_t>& idx)
    : name(std::move(n)),
      materialName(std::move(m)),
      boundsMin{FLT_MAX, FLT_MAX, FLT_MAX},
      boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX},
      indices(idx) {
  positions.reserve(vertices.size());
  normals.reserve(vertices.size());
  texCoords.reserve(vertices.size() * 2);
  for (const OBJVertex& v : vertices) {
    const std::array<float, 3> p{v.px, v.py, v.pz};
    positions.push_back(p);
    normals.push_back({v.nx, v.ny, v.nz});
    texCoords.push_back(v.u);
    texCoords.push_back(v.v);
    for (int i = 0; i < 3; ++i) {
      // A NaN is left out of the bounds on its own axis, but the vertex stays in the arrays,
      // because the indices count on its place.
      if (std::isnan(p[i])) continue;
      boundsMin[i] = std::fmin(boundsMin[i], p[i]);
      boundsMax[i] = std::fmax(boundsMax[i], p[i]);
    }
  }
}

// The GL names and the prepared flag keep their member defaults. Had they been copied, two
// destructors would delete the same buffers.
Mesh::Mesh(const Mesh& o)
    : name(o.name),
      materialName(o.materialName),
      boundsMin(o.boundsMin),
      boundsMax(o.boundsMax),
      material(o.material),
      indices(o.indices),
      positions(o.positions),
      normals(o.normals),
      texCoords(o.texCoords),
      useDefaultColors(o.useDefaultColors),
      useBuffers(o.useBuffers) {}

// The source is left unprepared with zero names, so its destructor deletes nothing. Being noexcept
// lets a growing std::vector move meshes instead of copying them.
Mesh::Mesh(Mesh&& o) noexcept
    : name(std::move(o.name)),
      materialName(std::move(o.materialName)),
      boundsMin(o.boundsMin),
      boundsMax(o.boundsMax),
      material(std::move(o.material)),
      indices(std::move(o.indices)),
      positions(std::move(o.positions)),
      normals(std::move(o.normals)),
      texCoords(std::move(o.texCoords)),
      useDefaultColors(o.useDefaultColors),
      useBuffers(o.useBuffers),
      indexCount(o.indexCount),
      indexBuffer(std::exchange(o.indexBuffer, 0)),
      positionBuffer(std::exchange(o.positionBuffer, 0)),
      texCoordBuffer(std::exchange(o.texCoordBuffer, 0)),
      normalBuffer(std::exchange(o.normalBuffer, 0)),
      prepared(std::exchange(o.prepared, false)),
      indexType(o.indexType),
      shortIndices(std::move(o.shortIndices)) {}

Mesh::~Mesh() { releaseGL(); }

void Mesh::prepare() { prepare(glSupportsUintIndices()); }

// Expects an unprepared mesh, since the buffer names are overwritten: call releaseGL() before
// preparing again.
void Mesh::prepare(bool uintIndices) {
  indexCount = static_cast<uint32_t>(indices.size());
  material.loadTexture();
  shortIndices.clear();
  indexType = GL_UNSIGNED_INT;
  if (!uintIndices) {
    // 65536 vertices are numbered 0 to 65535, the largest 16-bit value; one more would not fit.
    if (positions.size() > 65536) {
      indexType = 0;
      logError("OBJModel", "mesh \"%s\" has %zu vertices, more than 16-bit indices reach; not drawn", name.c_str(),
               positions.size());
    } else {
      indexType = GL_UNSIGNED_SHORT;
      shortIndices.assign(indices.begin(), indices.end());
    }
  }
  if (useBuffers && indexType != 0) {
    auto fill = [](GLenum target, GLuint& buffer, const void* data, size_t bytes) {
      glGenBuffers(1, &buffer);
      // A buffer that GL could not create stays 0, which sends draw() to the arrays in memory.
      if (buffer == 0) return;
      glBindBuffer(target, buffer);
      glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    };
    GLuint p = 0, t = 0, n = 0, e = 0;
    fill(GL_ARRAY_BUFFER, p, positions.data(), positions.size() * sizeof(positions[0]));
    fill(GL_ARRAY_BUFFER, t, texCoords.data(), texCoords.size() * sizeof(float));
    fill(GL_ARRAY_BUFFER, n, normals.data(), normals.size() * sizeof(normals[0]));
    if (indexType == GL_UNSIGNED_INT) {
      fill(GL_ELEMENT_ARRAY_BUFFER, e, indices.data(), indices.size() * sizeof(uint32_t));
    } else {
      fill(GL_ELEMENT_ARRAY_BUFFER, e, shortIndices.data(), shortIndices.size() * sizeof(uint16_t));
    }
    positionBuffer = p;
    texCoordBuffer = t;
    normalBuffer = n;
    indexBuffer = e;
    // Unbinding matters: with a buffer still bound, a later draw from memory would have its
    // pointers taken as offsets into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  // Set for a mesh too large to draw as well, so the error is logged once and not on each frame.
  prepared = true;
}

// GL ties an attribute to the array buffer bound when its pointer is set, so each bind comes right
// before its pointer call. Null means offset zero in that buffer.
void Mesh::bindBuffers(OBJModelShader& program) {
  glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
  program.setPositionPointer(nullptr, 3);
  glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
  program.setTexCoordPointer(nullptr, 2);
  glBindBuffer(GL_ARRAY_BUFFER, normalBuffer);
  program.setNormalPointer(nullptr, 3);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
}

// Tells whether all four buffers exist, not whether the mesh can be drawn: one drawn from memory
// gives false.
bool Mesh::isReady() {
  if (!prepared) prepare();
  return positionBuffer != 0 && texCoordBuffer != 0 && normalBuffer != 0 && indexBuffer != 0;
}

void Mesh::draw(ViewContext*, OBJModelShader& program, uint32_t fallbackTexture) {
  const bool bound = material.apply(program, fallbackTexture, useDefaultColors);
  if (!prepared) prepare();
  if (indexType != 0 && indexCount > 0) {
    // One missing buffer is enough to draw wholly from memory; the two sources are not mixed.
    if (useBuffers && positionBuffer != 0 && texCoordBuffer != 0 && normalBuffer != 0 && indexBuffer != 0) {
      bindBuffers(program);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), indexType, nullptr);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
      program.setPositionPointer(positions.data(), 3);
      program.setTexCoordPointer(texCoords.data(), 2);
      program.setNormalPointer(normals.data(), 3);
      const void* data =
          indexType == GL_UNSIGNED_INT ? static_cast<const void*>(indices.data()) : shortIndices.data();
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), indexType, data);
    }
  }
  if (bound) glBindTexture(GL_TEXTURE_2D, 0);
}

void Mesh::releaseGL() {
  if (!prepared) return;
  for (uint32_t* buffer : {&positionBuffer, &texCoordBuffer, &normalBuffer, &indexBuffer}) {
    if (*buffer == 0) continue;
    const GLuint b = *buffer;
    glDeleteBuffers(1, &b);
    *buffer = 0;
  }
  material.releaseTexture();
  indexCount = 0;
  prepared = false;
}

}  // namespace qel
