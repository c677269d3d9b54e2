/*
 * Holds one material's colours, scalars and map names, filled key by key through setValue, and
 * owns at most one GL texture, made from mapKd. loadTexture uploads it, and apply passes the
 * colours, shininess, dissolve and texture to the shader, with defaults in place of zeros on
 * request. Ownership of the texture can move to another object but is never shared, so it is
 * deleted once. Loading and releasing it, also through the destructor, need the GL context
 * current.
 */
#include "MapEngine/Marker/Material.h"

#include <GLES2/gl2.h>

#include <utility>

#include "MapEngine/Marker/OBJText.h"
#include "MapEngine/Resource/OBJModelShader.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"

namespace qel {

namespace {
// Exactly three numbers, else the colour stays.
void readColour(const std::string& value, std::array<float, 3>& colour) {
  const std::vector<std::string> pieces = objSplit(value, " ");
  // Checked before any write, so a value with two or four pieces leaves all three components as
  // they were.
  if (pieces.size() != 3) return;
  for (size_t i = 0; i < 3; ++i) colour[i] = objToFloat(pieces[i]);
}

// A map name in the model's folder; empty for no name or a refused one.
std::string mapInFolder(std::string value, const std::string& directory) {
  // A lone carriage return, as a CRLF line without a name leaves, counts as no name; past this
  // check back() is valid.
  if (value.empty() || value[0] == '\r') return std::string();
  // "wood.png\r" becomes "wood.png"; otherwise the carriage return would be part of the file name.
  if (value.back() == '\r') value.pop_back();
  std::string path;
  objConfinedPath(directory, value, path);
  return path;
}

// The names kept as written (not used for drawing) are refused alike when
// they would leave the folder.
std::string nameInFolder(const std::string& value) {
  std::string path;
  // The path is built only to learn whether the name is accepted; the caller gets the name itself.
  return objConfinedPath(std::string(), value, path) ? value : std::string();
}

// A NaN component counts as not 0.
bool allZero(const std::array<float, 3>& c) { return c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f; }
}  // namespace

Material::Material() = default;

Material::~Material() { releaseTexture(); }

// Leaves out the texture, so the copy starts with 0 and has to call loadTexture itself. A shared
// name would be deleted by both destructors. A new field must be added here and in the move
// assignment.
Material::Material(const Material& other)
    : ambient(other.ambient),
      diffuse(other.diffuse),
      specular(other.specular),
      shininess(other.shininess),
      opticalDensity(other.opticalDensity),
      dissolve(other.dissolve),
      mapKa(other.mapKa),
      mapKd(other.mapKd),
      mapKs(other.mapKs),
      mapNs(other.mapNs),
      mapD(other.mapD),
      mapBump(other.mapBump),
      defaultAmbient(other.defaultAmbient),
      defaultDiffuse(other.defaultDiffuse),
      defaultSpecular(other.defaultSpecular),
      defaultShininess(other.defaultShininess) {}

Material& Material::operator=(const Material& other) {
  if (this == &other) return *this;
  Material copy(other);
  // The move assignment releases this object's old texture, and since the copy carries none, the
  // result has none either.
  return *this = std::move(copy);
}

// Copies the fields through the copy constructor, then takes over the texture and zeroes the
// source, whose destructor then deletes nothing.
Material::Material(Material&& other) noexcept : Material(static_cast<const Material&>(other)) {
  texture = other.texture;
  other.texture = 0;
}

Material& Material::operator=(Material&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the new name is stored, or the old texture would leak.
  releaseTexture();
  const uint32_t name = other.texture;
  other.texture = 0;
  ambient = other.ambient;
  diffuse = other.diffuse;
  specular = other.specular;
  shininess = other.shininess;
  opticalDensity = other.opticalDensity;
  dissolve = other.dissolve;
  mapKa = std::move(other.mapKa);
  mapKd = std::move(other.mapKd);
  mapKs = std::move(other.mapKs);
  mapNs = std::move(other.mapNs);
  mapD = std::move(other.mapD);
  mapBump = std::move(other.mapBump);
  defaultAmbient = other.defaultAmbient;
  defaultDiffuse = other.defaultDiffuse;
  defaultSpecular = other.defaultSpecular;
  defaultShininess = other.defaultShininess;
  texture = name;
  return *this;
}

// Unknown keys are ignored, and a repeated key replaces the earlier value. A refused map name
// therefore clears a name set before, while a malformed colour keeps the old one.
void Material::setValue(const std::string& key, const std::string& value, const std::string& directory) {
  if (key == "Ka") {
    readColour(value, ambient);
  } else if (key == "Kd") {
    readColour(value, diffuse);
  } else if (key == "Ks") {
    readColour(value, specular);
  } else if (key == "Ns") {
    shininess = objToFloat(value);
  } else if (key == "Ni") {
    opticalDensity = objToFloat(value);
  } else if (key == "d") {
    dissolve = objToFloat(value);
  } else if (key == "map_Ka") {
    mapKa = nameInFolder(value);
  } else if (key == "map_Kd") {
    // The only map that loadTexture reads, so it is stored as a path rather than a bare name.
    mapKd = mapInFolder(value, directory);
  } else if (key == "map_Ks") {
    mapKs = mapInFolder(value, directory);
  } else if (key == "map_Ns") {
    mapNs = mapInFolder(value, directory);
  } else if (key == "map_d") {
    mapD = nameInFolder(value);
  } else if (key == "bump" || key == "map_Bump" || key == "map_bump") {
    mapBump = nameInFolder(value);
  }
}

// True means that this call uploaded a texture. False covers a missing map name, a file that did
// not load and a texture that is already there.
bool Material::loadTexture() {
  if (mapKd.empty() || texture != 0) return false;
  std::shared_ptr<Surface> surface = loadSurfaceFromFile(mapKd.c_str());
  if (!surface) return false;
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  texture = uploadSurfaceTexture(surface, parameters);
  return true;
}

void Material::releaseTexture() {
  if (texture == 0) return;
  const GLuint name = texture;
  glDeleteTextures(1, &name);
  // Zero marks the texture as gone, so a second release does nothing and loadTexture may load
  // again.
  texture = 0;
}

std::array<float, 3> Material::effectiveAmbient(bool useDefaults) const {
  // The default applies only if the whole colour is zero: (0, 0, 0) is replaced, while (0, 0, 0.1)
  // stays as it is.
  return useDefaults && allZero(ambient) ? defaultAmbient : ambient;
}
std::array<float, 3> Material::effectiveDiffuse(bool useDefaults) const {
  return useDefaults && allZero(diffuse) ? defaultDiffuse : diffuse;
}
std::array<float, 3> Material::effectiveSpecular(bool useDefaults) const {
  return useDefaults && allZero(specular) ? defaultSpecular : specular;
}
float Material::effectiveShininess(bool useDefaults) const {
  return useDefaults && shininess == 0.0f ? defaultShininess : shininess;
}

bool Material::apply(OBJModelShader& program, uint32_t fallbackTexture, bool useDefaults) const {
  bool bound = false;
  if (texture != 0 || fallbackTexture != 0) {
    // The material's own texture wins over the fallback. With neither, the previous binding stays
    // and existTextureLocation receives 0.
    glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : fallbackTexture);
    bound = true;
  }
  // glUniform writes to the program in use, so the caller must have made this one current. A
  // negative location means the program has no such uniform.
  auto set3 = [](GLint location, const std::array<float, 3>& c) {
    if (location >= 0) glUniform3f(location, c[0], c[1], c[2]);
  };
  auto set1 = [](GLint location, float v) {
    if (location >= 0) glUniform1f(location, v);
  };
  set1(program.existTextureLocation, bound ? 1.0f : 0.0f);
  set3(program.ambientColorLocation, effectiveAmbient(useDefaults));
  set3(program.diffuseColorLocation, effectiveDiffuse(useDefaults));
  set3(program.specularColorLocation, effectiveSpecular(useDefaults));
  set1(program.shininessLocation, effectiveShininess(useDefaults));
  // Dissolve has no default: a 0 is passed on even when useDefaults is set.
  set1(program.alphaLocation, dissolve);
  return bound;
}

}  // namespace qel
