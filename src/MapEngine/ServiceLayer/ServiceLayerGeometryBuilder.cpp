/*
 * Turns the features of one tile stack into vertex batches with 16-bit indices and appends them to
 * the stack's vertexData. The builders look up a STYLE_INFO per feature and leave out features
 * that have none or are not displayed. Lines and dashes are gathered in groups per style id,
 * polygons in batches that follow the feature order. Points, indices and colours collect in local
 * arrays and move into the vertex data at the end, so a batch receives its arrays whole. Nothing
 * is kept between calls.
 */
#include "MapEngine/ServiceLayer/ServiceLayerGeometryBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "MCL/parser/StackInfo.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/LineVertexData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Tile/TileStack.h"
#include "base/Log.h"

namespace qel {

namespace {

// Gives null both when no style matches and when the style is switched off, so callers need one
// test to skip a feature.
std::shared_ptr<const STYLE_INFO> resolve(const QELStackStyle& stackStyle, const TileGeometry& geometry) {
  auto style = stackStyle.getStyle(geometry.properties());
  if (!style || !style->display) return nullptr;
  return style;
}

// The vertex colours of one batch: a single colour while all vertices share
// it, a colour per vertex from the first vertex of another colour on.
class BatchColors {
 public:
  explicit BatchColors(size_t vertices = 0) : room_(vertices) {}

  // Adding 4 red, 3 red and then 5 blue vertices keeps one colour up to the count of 7. The blue
  // call then writes out 7 reds and appends 5 blues, which makes 12 entries, one per vertex.
  void add(uint32_t n, const Color<unsigned char>& c) {
    if (n == 0) return;
    if (!mixed_) {
      if (count_ == 0 || c == uniform_) {
        uniform_ = c;
        count_ += n;
        return;
      }
      mixed_ = true;
      // The full room is reserved here and not in the constructor, so a batch that stays in one
      // colour allocates no colour array.
      perVertex_.reserve(room_);
      perVertex_.assign(count_, uniform_);
    }
    perVertex_.insert(perVertex_.end(), n, c);
    count_ += n;
  }
  // Hands over the colours as the first or second set of the batch. An empty collection leaves the
  // vertex data untouched. The array is moved out, so call this once, after the last add.
  void moveTo(VertexData& data, bool second) {
    if (count_ == 0) return;
    if (mixed_) {
      if (second)
        data.setSecondColors(std::move(perVertex_));
      else
        data.setColors(std::move(perVertex_));
    } else if (second) {
      data.hasUniformSecondColor = true;
      data.uniformSecondColor = uniform_;
    } else {
      data.hasUniformColor = true;
      data.uniformColor = uniform_;
    }
  }

 private:
  size_t room_;
  std::vector<Color<unsigned char>> perVertex_;
  Color<unsigned char> uniform_;
  uint32_t count_ = 0;
  bool mixed_ = false;
};

// A line batch being filled. base is the number of points already in it, and so the offset added
// to the next feature's indices.
struct LineGroup {
  std::unique_ptr<LineVertexData> data;
  std::vector<Vector2<float>> points;
  std::vector<uint16_t> indices;
  uint32_t base = 0;
};

struct DashGroup {
  std::unique_ptr<VertexData> data;
  std::vector<Vector2<float>> points;
  BatchColors colors;
  std::vector<uint16_t> indices;
  uint32_t count = 0;
};

// One set of points serves two index lists: fillIndices for the triangles and outlineIndices for
// the edges. Both colour collections must therefore grow by the same number of vertices as points.
struct PolygonBatch {
  std::unique_ptr<VertexData> data;
  std::vector<Vector2<float>> points;
  std::vector<uint16_t> fillIndices;
  BatchColors fillColors;
  std::vector<uint16_t> outlineIndices;
  BatchColors outlineColors;
  uint32_t count = 0;
  bool outline = false;
};

}  // namespace

uint32_t unsignedProperty(const PropertyMap& properties, const char* name) {
  auto it = properties.find(name);
  if (it == properties.end()) return 0;
  if (const auto* u = std::get_if<uint32_t>(&it->second)) return *u;
  // The cast wraps modulo 2^32: a signed -1 comes back as 4294967295, which callers testing for
  // non-zero treat as set.
  if (const auto* i = std::get_if<int32_t>(&it->second)) return static_cast<uint32_t>(*i);
  return 0;
}

Color<unsigned char> colorWithOpacity(const Color<unsigned char>& color, float opacity) {
  float a = opacity * 255.0f;
  // The negated test also catches NaN, which would pass a plain a < 0 test. Converting a float
  // outside 0 to 255 to a byte is undefined, hence both clamps. The fraction is cut off: opacity
  // 0.5 gives 127.5 and is stored as 127.
  if (!(a > 0.0f)) a = 0.0f;
  if (a > 255.0f) a = 255.0f;
  return {color.r, color.g, color.b, static_cast<unsigned char>(a)};
}

void processLineStack(ServiceLayerStackData& stack, const TileStack& tileStack, const QELStackStyle& stackStyle) {
  // Styles first, so that each group is reserved from the points its style still has to come.
  const size_t featureCount = tileStack.featureCount();
  std::vector<std::shared_ptr<const STYLE_INFO>> styles(featureCount);
  // Points still to come per style id. It is used for reserving memory and has no influence on
  // which group a feature joins.
  std::map<uint32_t, size_t> pointsLeft;
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack.featureAt(f);
    styles[f] = resolve(stackStyle, geometry);
    if (styles[f]) pointsLeft[styles[f]->id] += geometry.points().size() % 65536u;
  }
  // Groups per style id; the last group of a list is the one being filled.
  std::map<uint32_t, std::vector<LineGroup>> groups;
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack.featureAt(f);
    const std::shared_ptr<const STYLE_INFO>& style = styles[f];
    if (!style) continue;
    const auto points = geometry.points();
    const uint32_t n = static_cast<uint32_t>(points.size()) % 65536u;
    if (n >= 32767) QEL_ASSERT(!"processLineStack");
    if (n == 0) continue;
    auto& list = groups[style->id];
    size_t& left = pointsLeft[style->id];
    // Vertex numbers run from 0 to 65535, so a group holds up to 65536 points. With base 65000 a
    // feature of 536 points still fits and its last index is 65535; one of 537 points opens a new
    // group.
    if (list.empty() || list.back().base + n > kBatchMaxIndices + 1) {
      LineGroup group;
      group.data = std::make_unique<LineVertexData>();
      group.data->setStyle(std::shared_ptr<const STYLE_INFO>(style));
      // At this point left still includes the current feature, so the reserve covers it and the
      // later ones of its style, up to one full group.
      const size_t room = std::min<size_t>(left, kBatchMaxIndices + 1);
      group.points.reserve(room);
      group.indices.reserve(2 * room);
      list.push_back(std::move(group));
    }
    left -= std::min<size_t>(left, n);
    LineGroup& g = list.back();
    g.points.insert(g.points.end(), points.begin(), points.begin() + n);
    for (const PartRange& part : geometry.partSizes()) {
      // part.last is the index of the part's last point, so a part from 0 to 3 gives the segments
      // 0-1, 1-2 and 2-3, six indices. No segment joins one part to the next, and j + 1 < n keeps
      // a range that is too long inside the copied points.
      for (uint32_t j = part.first; j < part.last && j + 1 < n; ++j) {
        g.indices.push_back(static_cast<uint16_t>(g.base + j));
        g.indices.push_back(static_cast<uint16_t>(g.base + j + 1));
      }
    }
    g.base += n;
  }
  // The map is ordered by style id, and so are the batches. Within one id the groups keep the
  // order in which they were filled.
  for (auto& entry : groups) {
    for (LineGroup& g : entry.second) {
      g.data->setPositions2D(std::move(g.points));
      g.data->setIndices(std::move(g.indices));
      stack.vertexData.push_back(std::move(g.data));
    }
  }
}

void processPolygonStack(ServiceLayerStackData& stack, const ServiceLayerTileFeature& feature,
                         const TileStack& tileStack, const QELStackStyle& stackStyle) {
  const uint32_t styleFlags = stack.styleFlags;
  // First pass: the style of each feature and the batch it goes to, so that
  // every batch's arrays are reserved once at their final size.
  struct Planned {
    std::shared_ptr<const STYLE_INFO> style;
    size_t batch = 0;
  };
  struct BatchSize {
    uint32_t points = 0;
    size_t fill = 0, outline = 0;
    bool outlined = false;
  };
  const size_t featureCount = tileStack.featureCount();
  std::vector<Planned> plan(featureCount);
  std::vector<BatchSize> sizes;
  // Width of the last planned feature. Batches are cut on a change and not sorted by width, so
  // widths 1, 1, 2, 1 give three batches and the features keep their drawing order.
  float currentWidth = -1.0f;
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack.featureAt(f);
    auto style = resolve(stackStyle, geometry);
    if (!style) continue;
    // In the building stack a feature with a non-zero pos_id is left out while landmarks are
    // shown. Other stacks draw such features as usual.
    if (styleFlags == kStackBuilding && feature.showLandmarks && unsignedProperty(geometry.properties(), "pos_id") != 0)
      continue;
    const float w = style->strokeWidth;
    const uint32_t n = static_cast<uint32_t>(geometry.points().size()) % 65536u;
    const size_t t = geometry.triangleIndices().size();
    // A single feature beyond the batch limits cannot be drawn with 16-bit indices.
    if (n > kPolygonBatchMaxVertices || t > kBatchMaxIndices || 2u * n > kBatchMaxIndices) {
      // The feature is dropped with a log entry and its plan entry keeps a null style, which makes
      // the second pass skip it too.
      logError("TILE", "polygon feature too large for one batch: %u points, %zu indices", n, t);
      continue;
    }
    BatchSize* batch = sizes.empty() ? nullptr : &sizes.back();
    // Each limit is tested before the feature is added. A batch with 60000 fill indices and a
    // feature with 6000 would reach 66000, so that feature starts the next batch. The tests above
    // ensure that a single feature fits into an empty batch.
    if (!batch || w != currentWidth || t + batch->fill > kBatchMaxIndices ||
        2u * n + batch->outline > kBatchMaxIndices || n + batch->points > kPolygonBatchMaxVertices) {
      sizes.emplace_back();
      batch = &sizes.back();
      batch->outlined = w > 0.0f;
      currentWidth = w;
    }
    batch->points += n;
    batch->fill += t;
    // A run of n points has n - 1 segments and thus 2(n - 1) indices, so 2n is enough for parts
    // that do not overlap.
    if (batch->outlined) batch->outline += 2u * n;
    plan[f].style = std::move(style);
    plan[f].batch = sizes.size() - 1;
  }

  std::vector<PolygonBatch> batches;
  batches.reserve(sizes.size());
  for (size_t f = 0; f < featureCount; ++f) {
    const Planned& p = plan[f];
    if (!p.style) continue;
    const STYLE_INFO& style = *p.style;
    // Batch numbers rise in feature order, so the first feature with a new number opens that batch
    // and batches.back() is the right target for the features that follow.
    if (p.batch == batches.size()) {
      const BatchSize& size = sizes[p.batch];
      PolygonBatch fresh;
      fresh.data = std::make_unique<VertexData>();
      // The batch carries the style of its first feature. Others may join with a different style
      // of equal stroke width; their own colours are kept through the vertex colours.
      fresh.data->setStyle(std::shared_ptr<const STYLE_INFO>(p.style));
      fresh.outline = size.outlined;
      fresh.points.reserve(size.points);
      fresh.fillColors = BatchColors(size.points);
      fresh.fillIndices.reserve(size.fill);
      if (fresh.outline) {
        fresh.outlineIndices.reserve(size.outline);
        fresh.outlineColors = BatchColors(size.points);
      }
      batches.push_back(std::move(fresh));
    }
    PolygonBatch* batch = &batches.back();
    const TileGeometry& geometry = *tileStack.featureAt(f);
    const auto points = geometry.points();
    const uint32_t n = static_cast<uint32_t>(points.size()) % 65536u;
    batch->points.insert(batch->points.end(), points.begin(), points.begin() + n);
    batch->fillColors.add(n, colorWithOpacity(style.fillColor, style.fillOpacity));
    for (uint16_t index : geometry.triangleIndices()) {
      if (index >= n) continue;
      // Triangle indices count from the feature's first point, so they are shifted by the points
      // already in the batch: index 2 becomes 102 when count is 100.
      batch->fillIndices.push_back(static_cast<uint16_t>(index + batch->count));
    }
    if (batch->outline) {
      for (const PartRange& part : geometry.partSizes()) {
        for (uint32_t j = part.first; j < part.last && j + 1 < n; ++j) {
          batch->outlineIndices.push_back(static_cast<uint16_t>(batch->count + j));
          batch->outlineIndices.push_back(static_cast<uint16_t>(batch->count + j + 1));
        }
      }
      batch->outlineColors.add(n, colorWithOpacity(style.strokeColor, style.strokeOpacity));
    }
    // Raised last, because the fill and outline indices above both need the count from before this
    // feature.
    batch->count += n;
  }
  for (PolygonBatch& b : batches) {
    b.data->setPositions2D(std::move(b.points));
    b.data->setIndices(std::move(b.fillIndices));
    b.fillColors.moveTo(*b.data, false);
    if (b.outline) {
      // Outlines go in as second indices and second colours over the same positions as the fill. A
      // batch with stroke width 0 gets neither.
      b.data->setSecondIndices(std::move(b.outlineIndices));
      b.outlineColors.moveTo(*b.data, true);
    }
    stack.vertexData.push_back(std::move(b.data));
  }
}

void processGeoDashStack(ServiceLayerStackData& stack, const TileStack& tileStack, const QELStackStyle& stackStyle) {
  // World length of one tile unit. It converts the style's ground lengths to tile units: with a
  // unitSize of 0.5 a dash entry of 10 becomes 20 units. Without tile data the lengths are used
  // unchanged.
  const double u = stack.tileData ? stack.tileData->geoFrame.unitSize : 1.0;
  std::map<uint32_t, std::vector<DashGroup>> groups;
  for (size_t f = 0; f < tileStack.featureCount(); ++f) {
    const TileGeometry& geometry = *tileStack.featureAt(f);
    auto style = resolve(stackStyle, geometry);
    if (!style) continue;
    auto& list = groups[style->id];
    auto newGroup = [&]() {
      DashGroup group;
      group.data = std::make_unique<VertexData>();
      group.data->setStyle(std::shared_ptr<const STYLE_INFO>(style));
      list.push_back(std::move(group));
    };
    if (list.empty()) newGroup();
    const Color<unsigned char> color = colorWithOpacity(style->strokeColor, style->strokeOpacity);
    std::vector<float> pattern;
    double rawSum = 0.0;
    for (uint8_t entry : style->geoDashArray) {
      pattern.push_back(static_cast<float>(entry / u));
      rawSum += entry;
    }
    // Half the buffer width in tile units, because a quad reaches this far to either side of the
    // segment.
    const float h = static_cast<float>(style->geoBufferWidth / u * 0.5);
    const auto& points = geometry.points();
    for (const PartRange& part : geometry.partSizes()) {
      for (uint32_t j = part.first; j < part.last && j + 1 < points.size(); ++j) {
        // Guards the walk below. An empty pattern would mean a remainder by zero, and a pattern of
        // zeros would never advance, so the loop would not end.
        if (!(rawSum > 0.0)) continue;
        const Vector2<float> p0 = points[j];
        const Vector2<float> p1 = points[j + 1];
        const float dx = p1.x - p0.x;
        const float dy = p1.y - p0.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;
        const Vector2<float> dir(dx / length, dy / length);
        // The segment direction turned by a right angle and scaled to h. A segment along +x gives
        // (0, -h).
        const Vector2<float> o(h * dy / length, -h * dx / length);
        Vector2<float> current = p0;
        float walked = 0.0f;
        // Every segment starts afresh with a dash and the first pattern entry; nothing carries
        // over from the previous segment.
        bool dash = true;
        size_t index = 0;
        // A segment of length 25 with the pattern 10, 5 gives a dash from 0 to 10, a gap to 15 and
        // a dash to 25, where the walk ends.
        while (length - walked > 0.0f) {
          float entry = pattern[index];
          const float remaining = length - walked;
          const bool last = entry >= remaining;
          if (last) entry = remaining;
          if (entry > 0.0f) {
            const Vector2<float> next = current + dir * entry;
            if (dash) {
              // Tested per quad, so a single feature may run over several groups. The four
              // vertices of a quad stay together, since its indices can refer to one batch alone.
              if (list.back().count + 4 > kBatchMaxIndices + 1) newGroup();
              DashGroup& g = list.back();
              const uint32_t k = g.count;
              g.points.push_back(current + o);
              g.points.push_back(current - o);
              g.points.push_back(next + o);
              g.points.push_back(next - o);
              g.colors.add(4, color);
              // Two triangles, k, k+2, k+1 and k+1, k+2, k+3, which share the diagonal between k+1
              // and k+2.
              const uint16_t quad[6] = {uint16_t(k), uint16_t(k + 2), uint16_t(k + 1),
                                        uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 3)};
              g.indices.insert(g.indices.end(), quad, quad + 6);
              g.count += 4;
            }
            // Dash and gap alternate apart from the pattern index. With an odd number of entries,
            // such as 10, 5, 3, the second round therefore begins with a gap of 10.
            dash = !dash;
            current = next;
            // The clamped step ends the segment exactly, whatever the rounding.
            walked = last ? length : walked + entry;
          }
          index = (index + 1) % pattern.size();
        }
      }
    }
  }
  for (auto& entry : groups) {
    for (DashGroup& g : entry.second) {
      g.data->setPositions2D(std::move(g.points));
      g.colors.moveTo(*g.data, false);
      g.data->setIndices(std::move(g.indices));
      stack.vertexData.push_back(std::move(g.data));
    }
  }
}

}  // namespace qel
