// The C API's setters that take texts, point lists and images, on one view of
// the sample city drawn on a headless GL context. Each input is a list of
// operations: add a marker, call a setter with bytes of the input as its
// text, points or image, remove a marker, call a camera, gesture or setting
// function with numbers of the input; a frame is drawn after each input, every
// marker is removed and the camera is put back. Besides the sanitizers: a setter on a live
// handle of the right kind never refuses a sound argument (a short text), and
// the view still answers afterwards.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"

using namespace qel;  // the C API functions and records

namespace {

constexpr double kCentreX = 14135678.0;
constexpr double kCentreY = 4518253.0;

std::unique_ptr<qel::platform::HeadlessGLContext> gl;
void* view = nullptr;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  float f32() {
    uint32_t v = uint32_t(u16()) | uint32_t(u16()) << 16;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  double f64() {
    const uint64_t v = uint64_t(u16()) | uint64_t(u16()) << 16 | uint64_t(u16()) << 32 | uint64_t(u16()) << 48;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  // Up to n bytes of the input, as they stand.
  std::string text(size_t n) {
    n = std::min(n, size_t(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Points near the centre, or raw doubles from the input when the flag says so.
std::vector<qel::Vector2<double>> points(Bytes& in) {
  const uint8_t head = in.u8();
  const size_t n = head & 0x3f;
  std::vector<qel::Vector2<double>> out;
  for (size_t i = 0; i < n && !in.empty(); ++i) {
    if (head & 0x80) {
      double x, y;
      const std::string b = in.text(16);
      if (b.size() < 16) break;
      std::memcpy(&x, b.data(), 8);
      std::memcpy(&y, b.data() + 8, 8);
      out.emplace_back(x, y);
    } else {
      out.emplace_back(kCentreX + int16_t(in.u16()), kCentreY + int16_t(in.u16()));
    }
  }
  return out;
}

// An image whose header fields come from the input; its pixels are a copy of
// what the input has left, at most 4096 bytes, so a claim of more is a lie.
struct FuzzImage {
  qel::Image image;
  std::vector<uint8_t> pixels;
};

std::shared_ptr<FuzzImage> image(Bytes& in) {
  auto out = std::make_shared<FuzzImage>();
  out->image.width = in.u8() % 65;
  out->image.height = in.u8() % 65;
  const uint8_t form = in.u8();
  out->image.bitsPerPixel = (form & 3) == 0 ? 32 : (form & 3) == 1 ? 24 : (form & 3) == 2 ? 8 : in.u8();
  out->image.stride = (form & 4) ? in.u16() : out->image.width * ((out->image.bitsPerPixel + 7) / 8);
  out->image.premultiplied = (form >> 3) & 1;
  const std::string bytes = in.text(std::min<size_t>(4096, size_t(out->image.stride) * out->image.height));
  out->pixels.assign(bytes.begin(), bytes.end());
  out->image.pixels = out->pixels.empty() ? nullptr : out->pixels.data();
  out->image.size = (form & 16) ? in.u16() : uint32_t(out->pixels.size());
  return out;
}

std::shared_ptr<qel::Image> provide(void* userData) {
  auto* fuzz = static_cast<FuzzImage*>(userData);
  if (!fuzz) return nullptr;
  auto copy = std::make_shared<qel::Image>(fuzz->image);
  return copy;
}

void frame() {
  QELMap_RenderScene(view);
  QELScreen_Render(view);
}

qel::CameraConfig defaultCamera;

// One call that takes numbers, all of them raw bytes of the input (NaN, infinities,
// subnormals and the ends of the range included), followed by a frame.
void numberCall(Bytes& in) {
  switch (in.u8() % 12) {
    case 0:
      QELMap_HitObject(view, in.f32(), in.f32(), in.u8() % 3);
      break;
    case 1:
      QELMap_MoveMapToShowRectIntoER(view, qel::Rect<float>(in.f32(), in.f32(), in.f32(), in.f32()), in.u8() & 1);
      break;
    case 2:
      QELMap_TranslateRender(view, in.f32(), in.f32(), in.f32(), in.f32());
      break;
    case 3:
      QELMap_ScaleRender(view, in.f32(), in.f32(), in.f32());
      QELMap_RotateRender(view, in.f32(), in.f32(), in.f32());
      QELMap_TiltRender(view, in.f32());
      break;
    case 4:
      QELMap_InitRenderValues(view, in.f32(), in.f32(), in.f32());
      break;
    case 5: {
      qel::CameraOptions o;
      const uint8_t has = in.u8();
      o.hasCenter = has & 1;
      o.center = {in.f64(), in.f64()};
      o.hasLevel = has & 2;
      o.level = in.f64();
      o.hasRotation = has & 4;
      o.rotation = in.f32();
      o.hasTilt = has & 8;
      o.tilt = in.f32();
      if (has & 16) {
        QELMap_AnimateCamera(view, o, in.u8() * 4, nullptr, nullptr, nullptr, nullptr);
      } else {
        QELMap_MoveCamera(view, o);
      }
      break;
    }
    case 6: {
      qel::CameraConfig c;
      for (uint32_t i = 0; i < 25; ++i) c.setEntry(i, in.f32());
      QELMap_Setting_SetCameraConfig(view, c);
      QELMap_SetTiltAngle(view, in.f32(), false);
      break;
    }
    case 7:
      QELMap_Setting_SetBuildingHeight(view, in.f32());
      break;
    case 8:
      QELMap_MapMoveTo(view, in.f64(), in.f64(), in.u8() & 1);
      break;
    case 9:
      QELMap_SetMapCenterAndScale(view, in.f32(), in.f64(), in.f64(), false);
      break;
    case 10:
      QELMap_DrawMBRAll(view, 0, 0, 256, 256, in.f64(), in.f64(), in.f64(), in.f64(), false);
      break;
    case 11:
      QELMap_SetRotationAngle(view, in.f32(), false);
      QELMap_SetTiltAngle(view, in.f32(), false);
      break;
  }
  frame();
}

// The camera and the settings that numberCall changes, as LLVMFuzzerInitialize left them.
void resetCamera() {
  QELMap_InitRenderValues(view, 0, 0, 1);
  QELMap_StopCameraAnimation(view, -1);
  QELMap_Setting_SetCameraConfig(view, defaultCamera);
  QELMap_Setting_SetBuildingHeight(view, 1.0f);
  QELMap_SetRotationAngle(view, 0, false);
  QELMap_SetTiltAngle(view, 0, false);
  QELMap_SetViewLevel(view, 15, 0, false);
  QELMap_MapMoveTo(view, kCentreX, kCentreY, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-apifuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  const std::string map = pattern + "/map";
  if (std::system((std::string(QEL_SAMPLE_MAP_TOOL) + " " + map + " > /dev/null").c_str()) != 0) std::abort();
  std::string error;
  if (!qel::tools::loadAndActivate(qel::tools::configurationFolderAt(map), &error)) std::abort();
  if (!QEL_InitEngine() || !QEL_SetTileDiskCacheMode(kTileDBOfflineOnly)) std::abort();
  gl = std::make_unique<qel::platform::HeadlessGLContext>(256, 256);
  if (!gl->valid() || !gl->makeCurrent()) std::abort();
  if (!QELMap_CreateView(256, 256, view) || !QELMap_InitGL(view) || !QELMap_SetScreenSize(view, 256, 256)) std::abort();
  QELMap_SetViewLevel(view, 15, 0, false);
  QELMap_MapMoveTo(view, kCentreX, kCentreY, false);
  QELMap_Setting_GetCameraConfig(view, defaultCamera);
  frame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  std::vector<void*> points_, polylines, polygons, popups, grounds;
  std::vector<std::shared_ptr<FuzzImage>> images;  // alive until the markers are gone
  auto pick = [&](std::vector<void*>& list) -> void* { return list.empty() ? nullptr : list[in.u8() % list.size()]; };
  for (int ops = 0; ops < 32 && !in.empty(); ++ops) {
    switch (in.u8() % 15) {
      case 0: {
        qel::QELMarkerPointOptions o;
        const std::string text = in.text(in.u8());
        o.text = text.c_str();
        o.renderType = POINT_MARKER_RENDER_TEXT;
        o.position = {kCentreX + int8_t(in.u8()), kCentreY + int8_t(in.u8())};
        void* h = nullptr;
        if (QELMap_Marker_AddPoint(view, o, h)) points_.push_back(h);
        break;
      }
      case 1: {
        void* h = pick(points_);
        const std::string text = in.text(in.u8());
        const bool ok = QELMap_MarkerPoint_SetText(h, text.data(), unsigned(text.size()));
        if (h && text.size() < 16 && text.find('\0') == std::string::npos) qel::fuzz::require(ok);
        break;
      }
      case 2: {
        auto list = points(in);
        qel::QELMarkerPolylineOptions o;
        o.points = list.data();
        o.pointCount = uint16_t(list.size());
        o.lineWidth = in.f32();
        void* h = nullptr;
        if (QELMap_Marker_AddPolyline(view, o, h)) polylines.push_back(h);
        break;
      }
      case 3: {
        auto list = points(in);
        QELMap_MarkerPolyline_SetPoints(pick(polylines), list.data(), uint16_t(list.size()));
        break;
      }
      case 4: {
        auto list = points(in);
        qel::QELMarkerPolygonOptions o;
        o.points = list.data();
        o.pointCount = uint16_t(list.size());
        void* h = nullptr;
        if (QELMap_Marker_AddPolygon(view, o, h)) polygons.push_back(h);
        break;
      }
      case 5: {
        auto list = points(in);
        QELMap_MarkerPolygon_SetPoints(pick(polygons), list.data(), uint16_t(list.size()));
        break;
      }
      case 6: {
        images.push_back(image(in));
        qel::QELMarkerPopupOptions o;
        o.position = {kCentreX, kCentreY};
        o.viewImage = &images.back()->image;
        o.reuseIdentifier = in.text(in.u8() % 16);
        void* h = nullptr;
        if (QELMap_Marker_AddPopup(view, o, h)) popups.push_back(h);
        break;
      }
      case 7: {
        images.push_back(image(in));
        QELMap_MarkerPopup_SetViewImage(pick(popups), &images.back()->image, in.text(in.u8() % 16));
        break;
      }
      case 8: {
        images.push_back(image(in));
        QELMap_MarkerPoint_SetReuseIdentifierAndImage(pick(points_), in.text(in.u8() % 16), images.back().get(),
                                                      provide);
        break;
      }
      case 9: {
        images.push_back(image(in));
        qel::QELMarkerGroundOptions o;
        o.image = &images.back()->image;
        o.reuseIdentifier = in.text(in.u8() % 16);
        void* h = nullptr;
        if (QELMap_Marker_AddGround(view, o, h)) grounds.push_back(h);
        break;
      }
      case 10: {
        // The overlay takes over a heap image it accepts; a refused one stays here.
        const std::shared_ptr<FuzzImage> fuzz = image(in);
        auto* heap = new qel::Image(fuzz->image);
        heap->pixels = nullptr;
        if (!fuzz->pixels.empty()) {
          heap->pixels = new uint8_t[fuzz->pixels.size()];
          std::memcpy(heap->pixels, fuzz->pixels.data(), fuzz->pixels.size());
        }
        const unsigned id = in.u8() % 4;
        const qel::Rect<short> rect{short(int8_t(in.u8())), short(int8_t(in.u8())), short(in.u8()), short(in.u8())};
        const bool taken = (in.u8() & 1) ? QELScreen_Add(view, id, rect, heap) : QELScreen_Update(view, id, heap);
        if (!taken) {
          delete[] heap->pixels;
          delete heap;
        }
        break;
      }
      case 11: {
        const std::string key = in.text(in.u8() % 32), value = in.text(in.u8() % 64);
        QELMap_Setting_SetProperty(view, key.c_str(), value.c_str());
        break;
      }
      case 12: {
        const std::string name = in.text(in.u8() % 32);
        QELMap_SetStackGroupVisibility(view, name.c_str(), in.u8() & 1);
        QELMap_SetPOICategoryGroupVisibility(view, name.c_str(), in.u8() & 1);
        QELMap_MarkerImageCache_IsBitmapStored(view, name);
        break;
      }
      case 13: {
        std::vector<void*>* lists[] = {&points_, &polylines, &polygons, &popups, &grounds};
        std::vector<void*>& list = *lists[in.u8() % 5];
        if (!list.empty()) {
          const size_t k = in.u8() % list.size();
          QELMap_Marker_Remove(list[k]);
          list.erase(list.begin() + std::ptrdiff_t(k));
        }
        break;
      }
      case 14:
        numberCall(in);
        break;
    }
  }
  frame();
  for (auto* list : {&points_, &polylines, &polygons, &popups, &grounds}) {
    for (void* h : *list) {
      unsigned id = 0;
      qel::fuzz::require(QELMap_Marker_GetID(h, id));
      QELMap_Marker_Remove(h);
    }
  }
  for (unsigned id = 0; id < 4; ++id) QELScreen_Remove(view, id);
  resetCamera();
  frame();
  double x = 0, y = 0;
  qel::fuzz::require(QELMap_GetMapCenter(view, x, y));
  return 0;
}
