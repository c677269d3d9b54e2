// Point markers synchronised and drawn per frame, beside frames in which no
// marker changed and as many bare textured quads drawn in one call, frames
// while host threads change markers, and a tap tested
// against thousands of touchable circles beside a flat scan of as many discs.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/MapEngine/ServiceLayer/LayerTestConfig.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "base/TimeUtil.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELMarkerAPI.h"

namespace {

constexpr int kSize = 512;

struct NoRedraw : qel::RendererObserver {
  void requestRender() override {}
};

// A style with one layer that is not a service layer: no tiles, no layers.
std::shared_ptr<qel::ConfigurationData> emptyMapConfiguration() {
  qel::test::TestLayer layer;
  layer.id = 100;
  layer.flags = 0;
  return qel::test::makeConfiguration({layer}, "{}", {100});
}

// A view over an empty map with its camera at level 16.
struct MarkerView {
  MarkerView() : config(emptyMapConfiguration()), engine(&observer), camera(nullptr) {
    engine.Init(config, kSize, kSize);
    qel::ViewRenderState* render = engine.getRenderState();
    render->dpi = 160;
    render->densityScale = 1.0f;
    engine.initGL();
    engine.resize(kSize, kSize);
    engine.setViewRect(0, 0, kSize, kSize);
    std::string levels;
    for (int l = 4; l <= 19; ++l) {
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(l) + "}";
    }
    rapidjson::Document doc;
    doc.Parse((R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}").c_str());
    camera.setLevelTable(qel::MapScale::parse(doc));
    camera.setViewport(0, 0, kSize, kSize);
    camera.setScreenCenter(kSize / 2 - 1, kSize / 2 - 1);
    camera.setCenter({14135678.0, 4518253.0}, false);
    camera.setViewLevel(qel::ViewLevel{16, 0}, false);
    frame();
  }
  ~MarkerView() { engine.releaseGL(); }

  void frame() {
    camera.update(qel::getElapsedMilliseconds());
    engine.renderFrame(camera.getState());
  }
  qel::MarkerManager* markers() { return engine.getEngineContext()->getMarkerManager(); }
  qel::Vector2<double> worldAt(int x, int y) { return engine.screenToWorld(x, y); }

  NoRedraw observer;
  std::shared_ptr<qel::ConfigurationData> config;
  qel::MapViewEngine engine;
  qel::CameraTransform camera;
};

std::shared_ptr<qel::MarkerImage> icon() {
  auto image = std::make_shared<qel::MarkerImage>();
  image->width = image->height = 8;
  image->bitsPerPixel = 32;
  image->stride = 32;
  image->pixels.assign(8 * 32, 0xC0);
  return image;
}

std::vector<std::shared_ptr<qel::MarkerPoint>> addPoints(MarkerView& view, int count) {
  std::vector<std::shared_ptr<qel::MarkerPoint>> points;
  points.reserve(count);
  auto image = icon();
  for (int i = 0; i < count; ++i) {
    auto o = std::make_unique<qel::MarkerPointOptions>();
    o->position = view.worldAt(8 + (i * 37) % (kSize - 16), 8 + (i * 53) % (kSize - 16));
    o->image = image;
    o->reuseIdentifier = "bench-icon";  // one image shared by every marker
    o->iconSize = qel::Vector2<float>(12.0f, 12.0f);
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    points.push_back(std::make_shared<qel::MarkerPoint>(view.markers(), std::move(o)));
    view.markers()->addMarker(points.back());
  }
  return points;
}

// False, with the benchmark skipped, when no headless GL context could be made.
bool glReady(benchmark::State& state, const qel::platform::HeadlessGLContext& gl) {
  if (gl.valid()) return true;
  state.SkipWithError("no headless GL context");
  return false;
}

// count point markers over the empty map, drawn once.
struct PointScene {
  explicit PointScene(int count) : points(addPoints(view, count)) { view.frame(); }
  MarkerView view;
  std::vector<std::shared_ptr<qel::MarkerPoint>> points;
};

// Heap held per point marker sharing one image identifier, once drawn:
// the marker and its options, its render object, and the manager's filing.
void BM_HeapPerPointMarker(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    MarkerView view;
    const size_t before = mallinfo2().uordblks;
    std::vector<std::shared_ptr<qel::MarkerPoint>> points = addPoints(view, count);
    const size_t added = mallinfo2().uordblks;
    view.frame();
    const size_t drawn = mallinfo2().uordblks;
    state.counters["added_bytes_per_marker"] = double(added - before) / count;
    state.counters["drawn_bytes_per_marker"] = double(drawn - before) / count;
  }
}
BENCHMARK(BM_HeapPerPointMarker)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every marker moves a little each frame, so each is synchronised again.
void BM_SyncAndDrawPointMarkers(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int count = static_cast<int>(state.range(0));
  PointScene scene(count);
  double step = 0.0;
  for (auto _ : state) {
    step = step == 0.0 ? 0.5 : 0.0;
    for (auto& p : scene.points) p->setPosition(p->position.x + (step == 0.0 ? -0.5 : 0.5), p->position.y);
    scene.view.frame();
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_SyncAndDrawPointMarkers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same markers drawn with nothing to synchronise.
void BM_DrawUnchangedPointMarkers(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int count = static_cast<int>(state.range(0));
  PointScene scene(count);
  for (auto _ : state) {
    scene.view.frame();
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_DrawUnchangedPointMarkers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for a marker frame: as many textured 12 x 12 quads at the
// markers' places, cleared and drawn from one vertex buffer in one call with a
// plain textured program. With `moving` set the buffer is written again each
// frame, as moved markers would need.
void BM_BareQuads(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int count = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  const char* vertexSource =
      "attribute vec2 a_position;\nattribute vec2 a_texCoord;\nvarying vec2 v_texCoord;\n"
      "void main() { v_texCoord = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
  const char* fragmentSource =
      "precision mediump float;\nuniform sampler2D u_texture;\nvarying vec2 v_texCoord;\n"
      "void main() { gl_FragColor = texture2D(u_texture, v_texCoord); }\n";
  auto compile = [](GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_texCoord");
  glLinkProgram(program);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
  std::vector<uint8_t> texels(8 * 8 * 4, 0xC0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  struct Vertex {
    float x, y, s, t;
  };
  std::vector<Vertex> vertices(static_cast<size_t>(count) * 6);
  auto build = [&](float shift) {
    const float toClip = 2.0f / kSize;
    for (int i = 0; i < count; ++i) {
      const float cx = 8 + (i * 37) % (kSize - 16) + shift, cy = 8 + (i * 53) % (kSize - 16);
      const float x0 = (cx - 6) * toClip - 1, x1 = (cx + 6) * toClip - 1;
      const float y0 = (cy - 6) * toClip - 1, y1 = (cy + 6) * toClip - 1;
      const Vertex quad[6] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                              {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
      std::copy(quad, quad + 6, vertices.begin() + i * 6);
    }
  };
  build(0.0f);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(Vertex), vertices.data(), GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(2 * sizeof(float)));
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, kSize, kSize);
  float shift = 0.0f;
  for (auto _ : state) {
    if (moving) {
      shift = shift == 0.0f ? 0.5f : 0.0f;
      build(shift);
      glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(Vertex), vertices.data(), GL_DYNAMIC_DRAW);
    }
    glClearColor(0.97f, 0.95f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    glFinish();
  }
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_BareQuads)
    ->ArgNames({"quads", "moving"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames with 1,000 live point markers while `threads` host threads call
// marker functions through their handles (moves, box queries, unchanged
// values, priorities): `pace` calls per millisecond and thread, or as fast as
// they can for 0. The frame takes their changes in one short hand-over;
// compare with the run without threads.
void BM_FramesWhileHostThreadsSetMarkers(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int threads = static_cast<int>(state.range(0));
  const int pace = static_cast<int>(state.range(1));
  constexpr int kMarkers = 1000;
  PointScene scene(kMarkers);
  std::vector<std::weak_ptr<qel::Marker>> handles(scene.points.begin(), scene.points.end());
  std::vector<qel::Vector2<double>> at;
  for (const auto& p : scene.points) at.push_back(p->pointOptions().position);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> calls{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < threads; ++t) {
    hosts.emplace_back([&, t] {
      int64_t mine = 0;
      for (uint32_t i = static_cast<uint32_t>(t); !stop.load(std::memory_order_relaxed); i += 4, ++mine) {
        const size_t m = (i * 7919u) % kMarkers;
        void* h = &handles[m];
        if (pace > 0 && mine % pace == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        switch (i / 4 % 4) {
          case 0: {
            const qel::Vector2<double> p(at[m].x + ((i / 16) % 2 ? 0.25 : -0.25), at[m].y);
            qel::QELMap_MarkerPoint_SetPosition(h, p);
            break;
          }
          case 1: {
            qel::Rect<float> rect;
            qel::QELMap_Marker_GetScreenRect(h, rect);
            break;
          }
          case 2:
            qel::QELMap_Marker_SetVisible(h, true);
            break;
          default:
            qel::QELMap_Marker_SetShowPriority(h, static_cast<float>(i % 16));
            break;
        }
      }
      calls.fetch_add(mine);
    });
  }
  for (auto _ : state) {
    scene.view.frame();
    glFinish();
  }
  stop.store(true);
  for (auto& h : hosts) h.join();
  state.counters["hostCallsPerFrame"] =
      static_cast<double>(calls.load()) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetItemsProcessed(int64_t(state.iterations()) * kMarkers);
}
BENCHMARK(BM_FramesWhileHostThreadsSetMarkers)
    ->Args({0, 0})
    ->Args({4, 100})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A tap that misses every one of 10,000 touchable circles tests them all.
void BM_PickAmongCircles(benchmark::State& state) {
  qel::platform::HeadlessGLContext gl(kSize, kSize);
  if (!glReady(state, gl)) return;
  const int count = static_cast<int>(state.range(0));
  MarkerView view;
  std::vector<std::shared_ptr<qel::MarkerCircle>> circles;
  const double radius = view.worldAt(3, 0).x - view.worldAt(0, 0).x;
  for (int i = 0; i < count; ++i) {
    auto o = std::make_unique<qel::MarkerCircleOptions>();
    o->center = view.worldAt(16 + (i * 37) % (kSize - 32), 16 + (i * 53) % (kSize - 32));
    o->radius = static_cast<float>(radius);
    o->touchable = true;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    circles.push_back(std::make_shared<qel::MarkerCircle>(view.markers(), std::move(o)));
    view.markers()->addMarker(circles.back());
  }
  view.frame();
  qel::ViewContext* context = view.engine.getViewContext().get();
  for (auto _ : state) benchmark::DoNotOptimize(view.markers()->pick(context, 2, 2));
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_PickAmongCircles)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference for a tap: the same discs in one flat array, one distance
// test each against a point converted beforehand.
void BM_FlatDiscScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  struct Disc {
    double x, y, r;
  };
  std::vector<Disc> discs;
  discs.reserve(count);
  const double unit = 1000.0 / 3.0;  // world units per pixel at level 16 of the view above
  for (int i = 0; i < count; ++i)
    discs.push_back({(16 + (i * 37) % (kSize - 32)) * unit, (16 + (i * 53) % (kSize - 32)) * unit, 3.0 * unit});
  const double px = 2.0 * unit, py = 2.0 * unit;
  for (auto _ : state) {
    int hit = -1;
    for (int i = count - 1; i >= 0; --i) {
      const double dx = px - discs[i].x, dy = py - discs[i].y;
      if (dx * dx + dy * dy < discs[i].r * discs[i].r) {
        hit = i;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_FlatDiscScan)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
