// Small helpers the stacks use to hold a program attribute at a constant value.
#pragma once

#include <GLES2/gl2.h>

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Disables the attribute's array when the program fed it, then sets the value.
inline void holdAttribConstant(QELShader& shader, GLint location, float value) {
  if (location < 0) return;
  if (location < kShaderAttribSlots && shader.attribEnabled[location]) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    shader.attribEnabled[location] = false;
  }
  glVertexAttrib1f(static_cast<GLuint>(location), value);
}

inline void holdAttribConstant4(QELShader& shader, GLint location, const float* rgba) {
  if (location < 0) return;
  if (location < kShaderAttribSlots && shader.attribEnabled[location]) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    shader.attribEnabled[location] = false;
  }
  glVertexAttrib4fv(static_cast<GLuint>(location), rgba);
}

// Binds array buffer 0 and element buffer 0.
inline void unbindBuffers() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace qel
