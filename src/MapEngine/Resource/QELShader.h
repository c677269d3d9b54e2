// Base of every GL program of the engine: builds the program from its two
// sources, looks up locations and tracks which attribute arrays are fed.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

namespace qel {

// Number of vertex attribute locations whose arrays the programs track.
constexpr int kShaderAttribSlots = 15;

// The precision lines most program sources start with: highp where the
// fragment stage supports it, mediump otherwise.
extern const char* const kShaderPrecisionHeader;

class QELShader {
 public:
  QELShader();
  explicit QELShader(const char* className);
  virtual ~QELShader();
  QELShader(const QELShader&) = delete;
  QELShader& operator=(const QELShader&) = delete;

  virtual bool load(const char* prefix);
  virtual bool unload();
  virtual void setPositionPointer(const void* pointer, int components);
  virtual void setTexCoordPointer(const void* pointer, int components);
  virtual void setColorPointer(const void* pointer, int components);
  virtual void setColorPointerUByte(const void* pointer, int components);
  virtual void setConstantColor(const float* rgba);
  virtual void setConstantFadeAlpha(float alpha);
  virtual void setCoordinatePointer(const void* pointer, int components);
  virtual void setTexRangePointer(const void* pointer, int components);
  virtual void spare();
  virtual void bindMvpLocation();
  virtual void use();

  GLuint compileShader(GLenum type, const char* source);
  GLuint createProgram(const char* vertexSource, const char* fragmentSource, const char* prefix);
  void setSourcePrefix(const std::string& text) { sourcePrefix = text; }
  GLuint getProgram() const { return program; }
  const std::string& getName() const { return name; }
  bool isAttribEnabled(int location) const {
    return location >= 0 && location < kShaderAttribSlots && attribEnabled[location];
  }

  GLint mvpLocation = -1;
  GLuint program = 0;
  std::string name;
  bool attribEnabled[kShaderAttribSlots] = {};
  std::string sourcePrefix;

 protected:
  // Builds the program from the class's fixed sources with the prefix.
  bool build(const char* vertexSource, const char* fragmentSource, const char* prefix);
  GLint attribLocation(const char* attribName) const;
  GLint uniformLocation(const char* uniformName) const;

  // Feeds a location from an array: enables the array on first use.
  void setAttribPointer(GLint location, const void* pointer, int components, GLenum type, bool normalised);
  // Gives a location one value for every vertex: disables a fed array first.
  void setAttribConstant4(GLint location, const float* rgba);
  void setAttribConstant1(GLint location, float value);
  // Plain enable/disable of an array, leaving the tracked flags alone.
  static void enableArray(GLint location);
  static void disableArray(GLint location);
};

}  // namespace qel

// Operation families that every program class spells out per attribute.
#define QEL_SHADER_ATTRIB_BIND(Xxx, field, glName) \
  void bind##Xxx##Location() { field = attribLocation(glName); }
#define QEL_SHADER_UNIFORM_BIND(Xxx, field, glName) \
  void bind##Xxx##Location() { field = uniformLocation(glName); }
#define QEL_SHADER_ATTRIB_FLOAT(Xxx, field)                    \
  void set##Xxx##Pointer(const void* pointer, int components) { \
    setAttribPointer(field, pointer, components, GL_FLOAT, false); \
  }
#define QEL_SHADER_ATTRIB_SHORT(Xxx, field)                         \
  void set##Xxx##PointerShort(const void* pointer, int components) { \
    setAttribPointer(field, pointer, components, GL_SHORT, false);   \
  }
#define QEL_SHADER_ATTRIB_UBYTE(Xxx, field)                               \
  void set##Xxx##PointerUByte(const void* pointer, int components) {       \
    setAttribPointer(field, pointer, components, GL_UNSIGNED_BYTE, true);  \
  }
#define QEL_SHADER_ATTRIB_ARRAY(Xxx, field)           \
  void enable##Xxx##Array() { enableArray(field); }  \
  void disable##Xxx##Array() { disableArray(field); }
// bind, short and unsigned-byte setters, enable and disable.
#define QEL_SHADER_ATTRIB_OPS(Xxx, field, glName) \
  QEL_SHADER_ATTRIB_BIND(Xxx, field, glName)      \
  QEL_SHADER_ATTRIB_SHORT(Xxx, field)             \
  QEL_SHADER_ATTRIB_UBYTE(Xxx, field)             \
  QEL_SHADER_ATTRIB_ARRAY(Xxx, field)
// The same with the attribute's own float setter.
#define QEL_SHADER_ATTRIB_OPS_F(Xxx, field, glName) \
  QEL_SHADER_ATTRIB_BIND(Xxx, field, glName)        \
  QEL_SHADER_ATTRIB_FLOAT(Xxx, field)               \
  QEL_SHADER_ATTRIB_SHORT(Xxx, field)               \
  QEL_SHADER_ATTRIB_UBYTE(Xxx, field)               \
  QEL_SHADER_ATTRIB_ARRAY(Xxx, field)
