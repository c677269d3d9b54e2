// One landmark instance of a model stack: which model it shows, where and
// how large, and its loading and fading state on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MapEngine/ServiceLayer/ObjectData.h"
#include "qel/Vector2.h"

namespace qel {

class ModelRenderData;
class QELShader;
class ViewContext;
struct ModelDataRequest;
struct ModelSupportHolder;
struct STYLE_INFO;

enum eState : int32_t { kModelIdle = 0, kModelLoading = 3, kModelShown = 4, kModelHidden = 5 };

class ModelObjectData : public ObjectData {
 public:
  static constexpr int64_t kFadeMs = 350;

  ModelObjectData() = default;
  ~ModelObjectData() override;

  void initialise(const std::string& id, int32_t texture, const Vector2<double>& worldPosition, float sx, float sy,
                  float sz, float degrees);
  void setState(int32_t next);
  void fadeIn();
  void fadeOut();
  // The job's work when the model answer arrived (GL thread).
  void uploadRenderData();
  // Alpha of this frame from the fade; ends a finished fade-out in state 5.
  void advanceFade(ViewContext* view, int64_t now);
  void drawDepth(ViewContext* view, QELShader& program);
  void drawColor(ViewContext* view, QELShader& program, int64_t now);
  bool drawable() const;

  bool hasRenderData = false;
  double footprint[4] = {0, 0, 0, 0};  // x, y, width, height in world metres
  int64_t lastDrawn = 0;
  int64_t requestTime = 0;
  uint32_t levelMask = 0xFFFFFFFFu;
  float targetAlpha = 0.0f;
  Vector2<double> position;
  float scale[3] = {0, 0, 0};
  float angle = 0.0f;
  bool fadingOut = false;
  std::string modelId;
  int32_t textureIndex = 0;
  struct Fade {
    float from, to;
    int64_t start;
    bool running;
  };
  std::unique_ptr<Fade> fade;
  int32_t state = kModelIdle;
  bool failed = false;
  std::shared_ptr<const STYLE_INFO> style;
  std::shared_ptr<ModelDataRequest> request;
  std::weak_ptr<ModelSupportHolder> holder;
  std::shared_ptr<ModelRenderData> renderData;
  float alpha = 0.0f;

 private:
  void computeFootprint();
  void transform(ViewContext* view);
};

}  // namespace qel
