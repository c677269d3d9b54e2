// Batched drawing of POI objects: every visible quad goes to the batch of its
// texture page, and each batch is one draw call; marker bodies are drawn one
// by one without rebinding a page that is already bound (the marker renderer
// draws the same quads in the same order, in fewer calls).
#pragma once

#include <vector>

#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class POIObjectData;
class QELShader;
class ViewContext;

// Icons of all objects first, then their texts, so texts lie over icons.
void drawBatched(ViewContext* view, MapEngineContext* engineContext, QELShader* program,
                 const std::vector<POIObjectData*>& objects);
void mergeAndRenderForMarker(ViewContext* view, MapEngineContext* engineContext, QELShader* program,
                             const std::vector<POIObjectData*>& objects);
// The assertion line of a marker body whose icon has no image key.
void logEmptyMarkerImageKey();

// The debug boxes of label objects in screen pixels, as GL_LINES pairs: placed ones
// wide and blue, refused ones thin, faint and red. The shader must be in use.
void drawLabelBoxes(ViewContext* view, QELShader* shader, const std::vector<Vector2<float>>& valid,
                    const std::vector<Vector2<float>>& invalid);

}  // namespace qel
