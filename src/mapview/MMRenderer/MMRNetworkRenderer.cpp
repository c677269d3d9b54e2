/*
 * Keeps copies of road networks and draws them in two passes, first the links as line strips, then
 * discs on their vertices. Each link stores float offsets from its first vertex, and draw() moves
 * the matrix to that origin, which keeps detail that large world coordinates would lose in float.
 * The extents supplied with the input decide what is skipped as out of view, so they must cover
 * the geometry. Both shaders are fetched on the first draw that needs them and then kept.
 */
#include "mapview/MMRenderer/MMRNetworkRenderer.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "base/Log.h"

namespace qel {

namespace {
// With the array disabled, GL uses this one value for all vertices; an array left enabled would be
// read instead. A negative location means the program has no such attribute.
void setConstantAttrib1(GLint location, float value) {
  if (location < 0) return;
  glDisableVertexAttribArray(static_cast<GLuint>(location));
  glVertexAttrib1f(static_cast<GLuint>(location), value);
}
}  // namespace

MMRNetworkRenderer::MMRNetworkRenderer() : square{-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f} {}

MMRNetworkRenderer::~MMRNetworkRenderer() = default;

void MMRNetworkRenderer::addNetwork(const MMR_Network& input, const std::function<MMRColor(uint32_t)>& colorOf) {
  // An id is expected to be new here; remove the old network before adding it again.
  QEL_ASSERT(networks.count(input.id) == 0);
  Network network;
  // A null link array still adds a network, one without links, and it counts in networkCount().
  for (uint32_t i = 0; input.links != nullptr && i < input.linkCount; ++i) {
    const MMR_Link& in = input.links[i];
    // Skipping empty links also keeps vertexCount - 1 below from wrapping around.
    if (in.vertices == nullptr || in.vertexCount == 0) continue;
    Link link;
    link.origin = {in.vertices[0], in.vertices[1]};
    link.vertices.reserve(static_cast<size_t>(in.vertexCount) * 2);
    for (uint32_t v = 0; v < in.vertexCount; ++v) {
      // The subtraction runs in double and only the small result is narrowed. Near 10000000 a
      // float steps by 1, so 10000000.5 would lose its half, while the offset 0.5 from 10000000 is
      // kept.
      link.vertices.push_back(static_cast<float>(in.vertices[2 * v] - link.origin.x));
      link.vertices.push_back(static_cast<float>(in.vertices[2 * v + 1] - link.origin.y));
    }
    link.extent = in.extent;
    link.color = colorOf(in.colorType);
    // Index of the last vertex's x: three vertices give 4, so the end point is at 4 and 5. A
    // single vertex gives 0, and both node points are then the same.
    const size_t last = static_cast<size_t>(in.vertexCount - 1) * 2;
    network.links[in.id] = std::move(link);
    network.nodePoints.push_back({in.vertices[0], in.vertices[1]});
    network.nodePoints.push_back({in.vertices[last], in.vertices[last + 1]});
  }
  network.extent = input.extent;
  networks[input.id] = std::move(network);
}

void MMRNetworkRenderer::setAllLinkColors(const MMRColor& color) {
  for (auto& net : networks) {
    for (auto& link : net.second.links) link.second.color = color;
  }
}

// The pointer refers into the map. Adding other networks leaves it valid; removing this network or
// clearing ends it.
MMRNetworkRenderer::Link* MMRNetworkRenderer::findLink(uint32_t networkId, uint32_t linkId) {
  auto net = networks.find(networkId);
  if (net == networks.end()) return nullptr;
  auto link = net->second.links.find(linkId);
  return link == net->second.links.end() ? nullptr : &link->second;
}

void MMRNetworkRenderer::draw(const MMRDrawContext& ctx) {
  ViewContext& view = *ctx.view;
  const auto& manager = view.getShaderManager();
  if (!manager || networks.empty()) return;
  // Both shaders are needed. If either is not available yet, nothing is drawn and the next draw
  // asks again.
  if (!colorShader || !circleShader) {
    colorShader = std::dynamic_pointer_cast<ColorShader>(manager->getShader(SHADER_COLOR));
    circleShader = std::dynamic_pointer_cast<CircleShader>(manager->getShader(SHADER_CIRCLE));
    if (!colorShader || !circleShader) return;
  }
  Camera& camera = view.getCamera();
  const float f = ctx.pixelScale;

  view.useProgram(colorShader);
  setConstantAttrib1(colorShader->alphaLocation, 1.0f);
  glLineWidth(2.0f * ctx.densityScale);
  for (auto& net : networks) {
    // A network outside the view is skipped whole, before its links are tested one by one.
    if (!ctx.meets(net.second.extent)) continue;
    for (auto& entry : net.second.links) {
      Link& link = entry.second;
      if (!ctx.meets(link.extent)) continue;
      // Only the origin is converted to local space; the stored offsets are then drawn from there
      // unchanged.
      const Vector2<float> local = camera.worldToLocal(link.origin);
      view.pushMatrix();
      view.translate(local.x, local.y, 0.0f);
      view.uploadMVPMatrix();
      const float rgba[4] = {link.color.r, link.color.g, link.color.b, link.color.a};
      colorShader->setConstantColor(rgba);
      colorShader->setPositionPointer(link.vertices.data(), 2);
      // The vector holds two floats per vertex, so half its size is the vertex count.
      glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(link.vertices.size() / 2));
      view.popMatrix();
    }
  }

  view.useProgram(circleShader);
  circleShader->setPositionPointer(square, 2);
  circleShader->setCoordinatePointer(square, 2);
  setConstantAttrib1(circleShader->alphaLocation, 1.0f);
  // The whole disc in its own colour, whatever outline the last draw left.
  setConstantAttrib1(circleShader->outlinewidthLocation, 1.0f);
  // The square runs from -1 to 1, so size is half the side of what is drawn, in world units.
  auto disc = [&](const Vector2<double>& p, float size, const float* rgba) {
    const Vector2<float> local = camera.worldToLocal(p);
    view.pushMatrix();
    view.translate(local.x, local.y, 0.0f);
    view.scale(size, size, 1.0f);
    view.uploadMVPMatrix();
    circleShader->setConstantColor(rgba);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    view.popMatrix();
  };
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (auto& net : networks) {
    if (!ctx.meets(net.second.extent)) continue;
    for (const Vector2<double>& p : net.second.nodePoints) {
      // Node points carry no extent, so each is tested by itself. The factor f keeps the disc the
      // same size on screen at any zoom.
      if (ctx.contains(p)) disc(p, 3.0f * f, black);
    }
    if (!linkVertexDots) continue;
    for (auto& entry : net.second.links) {
      Link& link = entry.second;
      if (!ctx.meets(link.extent)) continue;
      for (size_t v = 0; v + 1 < link.vertices.size(); v += 2) {
        // Adding the double origin back turns the stored offset into a world position again, which
        // is what disc expects.
        disc({link.origin.x + link.vertices[v], link.origin.y + link.vertices[v + 1]}, 2.0f * f, grey);
      }
    }
  }
}

}  // namespace qel
