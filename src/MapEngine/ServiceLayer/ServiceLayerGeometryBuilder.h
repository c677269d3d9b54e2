// Builders of the stacks that need no class of their own: plain lines,
// filled polygons with outlines and dashes measured in metres on the ground.
// They run on the tile worker and fill the stack's vertex batches.
#pragma once

#include <cstdint>

#include "MapEngine/Tile/PropertyValue.h"
#include "qel/Color.h"

namespace qel {

class QELStackStyle;
class ServiceLayerStackData;
class TileStack;
struct STYLE_INFO;
struct ServiceLayerTileFeature;

// Highest vertex count of one polygon batch; index lists stop at 65,535 entries.
constexpr uint32_t kPolygonBatchMaxVertices = 32767;
constexpr uint32_t kBatchMaxIndices = 65535;

// A feature's unsigned (or signed, reinterpreted) property; 0 when absent or of another type.
uint32_t unsignedProperty(const PropertyMap& properties, const char* name);

// The style colour with its alpha byte replaced by opacity x 255.
Color<unsigned char> colorWithOpacity(const Color<unsigned char>& color, float opacity);

// One line batch per style id (ascending); a group that would pass the 16-bit
// index range continues in a further batch of the same style.
void processLineStack(ServiceLayerStackData& stack, const TileStack& tileStack, const QELStackStyle& stackStyle);
// Batches cut on a stroke width change and before any 16-bit limit.
void processPolygonStack(ServiceLayerStackData& stack, const ServiceLayerTileFeature& feature,
                         const TileStack& tileStack, const QELStackStyle& stackStyle);
// Quads along each segment, one batch per style id (ascending), split like lines.
void processGeoDashStack(ServiceLayerStackData& stack, const TileStack& tileStack, const QELStackStyle& stackStyle);

}  // namespace qel
