// The drawable state of one route line: the tessellated route, the style
// textures, the turn arrows and direction indicators, and the progress. Each
// frame it finds the parts of the route in view and draws them with the route
// line shader: a drop shadow, the line coloured by progress (passed,
// remaining, opposite or by traffic), the indicators along the remaining part
// and the arrows ahead. GL thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Marker/MarkerRenderObjectData.h"
#include "MapEngine/Marker/RouteLineStyle.h"
#include "MapEngine/Util/Box2.h"
#include "MapEngine/Util/DirectionIndicatorGeometry.h"
#include "qel/Vector2.h"

namespace qel {

class Surface;

// One link of the route; its box is that of the local points start .. end.
struct RouteLinkRecord : Box2<float> {
  int32_t start = 0;  // first route point
  int32_t end = 0;    // last route point
  uint32_t krvLinkId = 0;
  uint16_t congestion = 0;
};

// The route tessellated once per route data, in floats relative to origin.
struct RouteLineRenderData {
  std::vector<Vector2<float>> points;  // route points minus origin
  std::vector<double> pointDistances;  // along points, first 0
  std::vector<RouteLinkRecord> links;
  Vector2<double> origin;
  std::vector<Vector2<double>> worldPoints;
  std::vector<double> worldDistances;  // metres; the last is the route length
  // Triangle strip: texture x across the line (0 left, 1 right), y the colour
  // row of the vertex's congestion.
  std::vector<Vector2<float>> vertexPositions;
  std::vector<Vector2<float>> vertexNormals;
  std::vector<Vector2<float>> vertexTexCoords;
  // First strip vertex of each point plus a closing entry: the vertices of
  // points a..b are pointVertexIndex[a] up to pointVertexIndex[b + 1].
  std::vector<uint32_t> pointVertexIndex;
};

struct RouteManeuver {
  int32_t pointIndex = 0;
  int32_t code = 0;
};

// One maneuver and its arrow mesh, built the first time the arrow is in view.
class TurnArrowData {
 public:
  static constexpr int16_t kUTurn = 14;

  virtual ~TurnArrowData() = default;

  // Strokes the path into a strip and ends it in a head quad 2H wide and
  // 1.25 H long; the mesh stays as it was when the path cannot be stroked.
  void buildMesh(const std::vector<Vector2<float>>& path, float width, float length, float headSize,
                 const TurnArrowTexRects& rects);

  std::vector<Vector2<float>> positions;
  std::vector<Vector2<float>> normals;
  std::vector<Vector2<float>> texCoords;
  int32_t pointIndex = -1;
  int16_t code = -1;
  float builtWidth = 0.0f;
  float builtLength = 0.0f;
  float builtHeadSize = 0.0f;
  bool meshValid = false;
};

// Half a length along the route before and after point p, cut at the route's ends.
std::vector<Vector2<float>> buildArrowPath(const RouteLineRenderData& data, int32_t p, float length);
// A U drawn at p: up the right side of travel, across, and back on the left.
std::vector<Vector2<float>> buildUTurnPath(const RouteLineRenderData& data, int32_t p, float arrowLength,
                                           float arrowWidth);
// False when the route turns back on itself at p (the legs 160 to 200 degrees apart).
bool isUTurnLinkSeperated(int32_t p, const RouteLineRenderData& data);

class RouteLineObjectData : public MarkerRenderObjectData {
 public:
  struct Range {
    int32_t firstPoint;
    int32_t lastPoint;
  };

  RouteLineObjectData();
  ~RouteLineObjectData() override;

  void releaseGL() override;
  bool isPending() override { return false; }
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;

  void setRenderData(std::shared_ptr<RouteLineRenderData> data, const std::vector<RouteManeuver>& maneuvers);
  void setLineStyle(const MarkerRouteLineStyle& style, float density);
  void setTurnArrowStyle(const MarkerTurnArrowStyle& style, float density);
  void setDirectionIndicatorStyle(const MarkerDirectionIndicatorStyle& style);

  void computeVisibleRanges();
  // The point at route distance D (metres); sets progressPointIndex to the first
  // point beyond it. Gives the local distance and the unit direction there.
  Vector2<float> positionAtDistance(double D, double* localDistance, Vector2<float>* direction);
  std::vector<TurnArrowData*> selectTurnArrows(ViewContext* view);

  const std::shared_ptr<RouteLineRenderData>& getRenderData() const { return renderData; }
  const std::vector<Range>& getVisibleRanges() const { return visibleRanges; }
  const std::vector<std::unique_ptr<TurnArrowData>>& getTurnArrows() const { return turnArrows; }
  const DirectionIndicatorGeometry* getIndicatorGeometry() const { return indicatorGeometry.get(); }
  const std::shared_ptr<Surface>& getLineStyleSurface() const { return lineStyleSurface; }
  const std::shared_ptr<Surface>& getArrowSurface() const { return arrowSurface; }
  const std::shared_ptr<Surface>& getArrowShadowSurface() const { return arrowShadowSurface; }
  const std::shared_ptr<Surface>& getIndicatorSurface() const { return indicatorSurface; }
  const TurnArrowTexRects& getArrowTexRects() const { return arrowRects; }
  uint32_t getLineStyleTexture() const { return lineStyleTexture; }
  bool isGeometryDirty() const { return geometryDirty; }
  float getLineWidth() const { return lineWidth; }
  float getArrowWidth() const { return arrowWidth; }
  float getArrowLength() const { return arrowLength; }
  float getArrowHeadSize() const { return arrowHeadSize; }
  int32_t getProgressPointIndex() const { return progressPointIndex; }
  int32_t getHeightPx() const { return heightPx; }

  float progress = 0.0f;  // percent of the route length passed
  int32_t oppositePointIndex = -1;
  bool showTraffic = false;
  bool showTurnArrow = true;
  bool showDirectionIndicator = true;

 private:
  void drawLine(ViewContext* view, float height, std::vector<std::vector<uint16_t>>& indicators);
  void collectIndicators(int32_t a, int32_t b, double fromDistance, size_t& cursor,
                         std::vector<std::vector<uint16_t>>& lists) const;
  void drawDirectionIndicators(ViewContext* view, const std::vector<std::vector<uint16_t>>& lists, float height);
  void drawTurnArrows(ViewContext* view, const std::vector<TurnArrowData*>& arrows, float height);
  void deleteTextures();

  std::shared_ptr<RouteLineRenderData> renderData;
  std::vector<Range> visibleRanges;
  std::vector<std::unique_ptr<TurnArrowData>> turnArrows;
  std::unique_ptr<DirectionIndicatorGeometry> indicatorGeometry;
  double visibleBounds[4];
  bool geometryDirty = false;
  int32_t levelKey = -1;
  int32_t progressPointIndex = -1;
  bool glowEffect = false;
  int32_t heightPx = 0;

  std::shared_ptr<Surface> lineStyleSurface;
  uint32_t lineStyleTexture = 0;
  float lineWidthDp = 0.0f;
  float lineWidth = 0.0f;

  MarkerTurnArrowStyle arrowStyle;
  std::shared_ptr<Surface> arrowSurface;
  std::shared_ptr<Surface> arrowShadowSurface;
  uint32_t arrowTexture = 0;
  uint32_t arrowShadowTexture = 0;
  TurnArrowTexRects arrowRects;
  float arrowWidth = 0.0f;
  float arrowLength = 0.0f;
  float arrowHeadSize = 0.0f;

  MarkerDirectionIndicatorStyle indicatorStyle;
  std::shared_ptr<Surface> indicatorSurface;
  uint32_t indicatorTexture = 0;
  float indicatorSize = 0.0f;
  float indicatorInterval = 0.0f;
};

}  // namespace qel
