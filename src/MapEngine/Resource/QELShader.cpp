/*
 * Compiles and links a program and feeds its vertex attributes. A derived load calls build, which
 * goes through createProgram and compileShader, and then looks up its locations; the setters use
 * those locations afterwards. Program 0 means not built, and failures end in that value with the
 * partial GL objects deleted. The attribEnabled flags mirror the context's array enables, which
 * holds only while this program is the current one and its flags have been applied.
 */
#include "MapEngine/Resource/QELShader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/Log.h"

namespace qel {

// A plain pointer to a literal is initialised before any dynamic initialiser runs, so strings
// built at namespace scope in other source files can use it in any order. Fragment sources have no
// default float precision in GLSL ES, so one without such a line does not compile.
const char* const kShaderPrecisionHeader =
    "#ifndef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision mediump float;\n"
    "#else\n"
    "precision highp float;\n"
    "#endif\n";

QELShader::QELShader() : name("QELShader") {}

QELShader::QELShader(const char* className) : name(className) {}

QELShader::~QELShader() {
  // Deleting a program needs a current GL context, so the last owner has to let go on the GL
  // thread or call unload there first.
  if (program != 0) glDeleteProgram(program);
}

bool QELShader::load(const char* /*prefix*/) {
  logError("QEL_SHADER", "need to override..!");
  return false;
}

bool QELShader::unload() {
  if (program != 0) glDeleteProgram(program);
  // Zero makes a second unload or the destructor harmless and tells the shader manager to load
  // again.
  program = 0;
  return true;
}

// These empty versions let callers feed any program through the base class: an input the program
// does not override is ignored.
void QELShader::setPositionPointer(const void*, int) {}
void QELShader::setTexCoordPointer(const void*, int) {}
void QELShader::setColorPointer(const void*, int) {}
void QELShader::setColorPointerUByte(const void*, int) {}
void QELShader::setConstantColor(const float*) {}
void QELShader::setConstantFadeAlpha(float) {}
void QELShader::setCoordinatePointer(const void*, int) {}
void QELShader::setTexRangePointer(const void*, int) {}
void QELShader::spare() {}

void QELShader::bindMvpLocation() { mvpLocation = uniformLocation("u_mvpMatrix"); }

void QELShader::use() { glUseProgram(program); }

GLuint QELShader::compileShader(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  // The length counts the terminating zero, so 1 means an empty log. Warnings are printed even
  // when the compile succeeds.
  if (logLength > 1) {
    std::vector<char> log(static_cast<size_t>(logLength) + 1, '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    std::printf("compiling log shader[%s:%d]:\n%s\n", name.c_str(), static_cast<int>(type), log.data());
    std::fflush(stdout);
  }
  if (!status) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint QELShader::createProgram(const char* vertexSource, const char* fragmentSource, const char* prefix) {
  // Both strings live outside the block because the source pointers are redirected into them and
  // are read by the compile calls below.
  std::string vs;
  std::string fs;
  if (prefix != nullptr) {
    // The prefix comes first, so its defines reach the whole source; a source with its own
    // #version line could not take one, since that line has to lead.
    vs = std::string(prefix) + "\n" + vertexSource;
    fs = std::string(prefix) + "\n" + fragmentSource;
    vertexSource = vs.c_str();
    fragmentSource = fs.c_str();
  }
  GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
  if (vertexShader == 0) return 0;
  GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
  if (fragmentShader == 0) {
    glDeleteShader(vertexShader);
    return 0;
  }
  GLuint prog = glCreateProgram();
  if (prog == 0) {
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return 0;
  }
  glAttachShader(prog, vertexShader);
  glAttachShader(prog, fragmentShader);
  glLinkProgram(prog);
  GLint linked = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &linked);
  if (linked) {
    // A shader still attached is only marked here and goes away with the program, so the caller
    // has just the program to delete.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return prog;
  }
  GLint logLength = 0;
  glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 1) {
    std::vector<char> log(static_cast<size_t>(logLength) + 1, '\0');
    glGetProgramInfoLog(prog, logLength, nullptr, log.data());
    std::printf("Error linking program:\n%s\n", log.data());
    std::fflush(stdout);
  }
  glDeleteProgram(prog);
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  return 0;
}

bool QELShader::build(const char* vertexSource, const char* fragmentSource, const char* prefix) {
  // The previous id is overwritten without being deleted, so load is for a new or unloaded
  // instance.
  program = createProgram(vertexSource, fragmentSource, prefix);
  return program != 0;
}

// Against program 0 the look-ups give -1 without asking GL, which would only
// record an error.
GLint QELShader::attribLocation(const char* attribName) const {
  return program != 0 ? glGetAttribLocation(program, attribName) : -1;
}

GLint QELShader::uniformLocation(const char* uniformName) const {
  return program != 0 ? glGetUniformLocation(program, uniformName) : -1;
}

// A location the program does not have (-1) is skipped; one past the tracked
// slots is fed every time without a flag.
void QELShader::setAttribPointer(GLint location, const void* pointer, int components, GLenum type,
                                 bool normalised) {
  if (location < 0) return;
  if (location >= kShaderAttribSlots) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
  } else if (!attribEnabled[location]) {
    attribEnabled[location] = true;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
  }
  // Stride 0 means tightly packed: two floats advance 8 bytes per vertex. The pointer is a byte
  // offset instead when an array buffer is bound.
  glVertexAttribPointer(static_cast<GLuint>(location), components, type, normalised ? GL_TRUE : GL_FALSE, 0,
                        pointer);
}

void QELShader::setAttribConstant4(GLint location, const float* rgba) {
  if (location < 0) return;
  if (location >= kShaderAttribSlots) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
  } else if (attribEnabled[location]) {
    // The flag has to drop with the array, or the next setAttribPointer would skip the enable and
    // the constant would stay in use.
    attribEnabled[location] = false;
    glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  glVertexAttrib4fv(static_cast<GLuint>(location), rgba);
}

void QELShader::setAttribConstant1(GLint location, float value) {
  if (location < 0) return;
  if (location >= kShaderAttribSlots) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
  } else if (attribEnabled[location]) {
    attribEnabled[location] = false;
    glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  // The other three components become 0, 0 and 1. The value is context state, so another program
  // using the same location can change it.
  glVertexAttrib1f(static_cast<GLuint>(location), value);
}

void QELShader::enableArray(GLint location) {
  if (location >= 0) glEnableVertexAttribArray(static_cast<GLuint>(location));
}

void QELShader::disableArray(GLint location) {
  if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

}  // namespace qel
