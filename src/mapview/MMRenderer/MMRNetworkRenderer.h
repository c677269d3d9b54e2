// Road networks of the debug overlay: links drawn as line strips relative to
// their own origin, with discs at their end (and optionally every) vertex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mapview/MMRenderer/MMRDrawContext.h"
#include "qel/MMRTypes.h"

namespace qel {

class CircleShader;
class ColorShader;

class MMRNetworkRenderer {
 public:
  struct Link {
    Vector2<double> origin;
    std::vector<float> vertices;  // x, y pairs relative to origin
    Rect<double> extent;
    MMRColor color;
  };
  struct Network {
    std::map<uint32_t, Link> links;
    std::vector<Vector2<double>> nodePoints;
    Rect<double> extent;
  };

  MMRNetworkRenderer();
  ~MMRNetworkRenderer();

  void addNetwork(const MMR_Network& network, const std::function<MMRColor(uint32_t)>& colorOf);
  void removeNetwork(uint32_t id) { networks.erase(id); }
  void clear() { networks.clear(); }
  size_t networkCount() const { return networks.size(); }
  // Every link takes the colour.
  void setAllLinkColors(const MMRColor& color);
  Link* findLink(uint32_t networkId, uint32_t linkId);
  void setLinkVertexDotsVisible(bool on) { linkVertexDots = on; }

  void draw(const MMRDrawContext& context);

 private:
  std::map<uint32_t, Network> networks;
  float square[8];
  uint8_t linkVertexDots = 0;
  std::shared_ptr<ColorShader> colorShader;
  std::shared_ptr<CircleShader> circleShader;
};

}  // namespace qel
