#include "MapEngine/Marker/RouteLineStyle.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "MapEngine/Marker/MarkerImage.h"
#include "base/Surface.h"

namespace qel {

namespace {

struct Texel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Sizes the textures can resolve; the line and arrow geometry take their
// widths from the dp values, so a larger size only samples a coarser texture.
constexpr float kMaxTexels = 1024.0f;

// Dp sizes become whole texels by truncation; negative or NaN sizes give 0,
// and absurd sizes stop at kMaxTexels (the head loops are quadratic in it).
uint32_t texels(float value) { return value > 0.0f ? static_cast<uint32_t>(std::min(value, kMaxTexels)) : 0u; }

class Canvas {
 public:
  Canvas(int width, int height) : surface(std::make_shared<Surface>(GL_RGBA, width, height)) {
    if (!surface->empty()) {
      for (int y = 0; y < height; ++y) std::memset(surface->pixels + y * surface->pitch, 0, width * 4u);
    }
  }
  // Writes outside the image are dropped.
  void set(int x, int y, const Texel& t) {
    if (surface->empty() || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return;
    uint8_t* p = surface->pixels + y * surface->pitch + x * 4;
    p[0] = t.r;
    p[1] = t.g;
    p[2] = t.b;
    p[3] = t.a;
  }
  std::shared_ptr<Surface> surface;
};

// The colour with its components scaled by its own alpha.
Texel premultiplied(const RouteColor& c) {
  const float a = c.a / 255.0f;
  return Texel{static_cast<uint8_t>(a * c.r), static_cast<uint8_t>(a * c.g), static_cast<uint8_t>(a * c.b), c.a};
}

Texel premultiplied(const Texel& t) {
  return Texel{static_cast<uint8_t>(t.r * t.a / 255), static_cast<uint8_t>(t.g * t.a / 255),
               static_cast<uint8_t>(t.b * t.a / 255), t.a};
}

Texel raw(const RouteColor& c) { return Texel{c.r, c.g, c.b, c.a}; }

Texel average(const RouteColor& x, const RouteColor& y) {
  return Texel{static_cast<uint8_t>((x.r + y.r) * 0.5), static_cast<uint8_t>((x.g + y.g) * 0.5),
               static_cast<uint8_t>((x.b + y.b) * 0.5), static_cast<uint8_t>((x.a + y.a) * 0.5)};
}

// The shadow colour at alpha A (its components scaled to A).
Texel shadowTexel(const RouteColor& shadow, float intensity) {
  const int A = static_cast<int>(std::clamp(intensity, 0.0f, 1.0f) * shadow.a);
  return Texel{static_cast<uint8_t>(shadow.r / 255.0f * A), static_cast<uint8_t>(shadow.g / 255.0f * A),
               static_cast<uint8_t>(shadow.b / 255.0f * A), static_cast<uint8_t>(A)};
}

// Opacity of texel i of a cross-section span texels wide whose edges fade over
// s texels; without a soft edge (s = 0) every texel is opaque.
float softEdge(int i, int span, int s) {
  if (s <= 0) return 1.0f;
  int f = 0;
  if (i < s) f = s - i;
  else if (i < span - s) f = 0;
  else f = i - (span - s);
  return static_cast<float>(s - f) / static_cast<float>(s);
}

// a outline, b body fill, h head height (and half its base), n body width, M
// image width; the body row starts at column bodyStart.
struct ArrowLayout {
  int a, b, h, n, M, bodyStart;
};

ArrowLayout arrowLayout(const MarkerTurnArrowStyle& style, float density) {
  ArrowLayout l{};
  l.a = static_cast<int>(texels(style.outlineWidth * density));
  l.b = static_cast<int>(texels(style.width * density));
  l.h = static_cast<int>(texels(style.headSize * density + static_cast<float>(l.a)));
  l.n = l.b + 2 * l.a;
  l.M = 2 * l.h;
  l.bodyStart = static_cast<int>(l.h - l.a - l.b * 0.5f);
  if (l.n >= 2 * l.h) {
    // A body at least as wide as the head's base gets the whole row, one
    // texel wider than the body so its n + 1 texels fit.
    l.M = l.n + 1;
    l.bodyStart = 0;
  }
  return l;
}

}  // namespace

std::shared_ptr<Surface> buildLineStyleSurface(const MarkerRouteLineStyle& style, float density) {
  const int c = static_cast<int>(texels(style.outlineWidth * density));
  const int d = static_cast<int>(texels(style.width * density));
  const int W = d + 2 * c;
  Canvas canvas(W, RouteRow::kCount);
  const RouteColor fills[7] = {style.basicColor,          style.passedColor,         style.oppositeColor,
                               style.congestionColors[0], style.congestionColors[1], style.congestionColors[2],
                               style.congestionColors[3]};
  const RouteColor outlines[7] = {style.basicOutlineColor,          style.passedOutlineColor,
                                  style.oppositeOutlineColor,       style.congestionOutlineColors[0],
                                  style.congestionOutlineColors[1], style.congestionOutlineColors[2],
                                  style.congestionOutlineColors[3]};
  const int e3 = W / 3;
  for (int row = 0; row < 7; ++row) {
    for (int k = 0; k < (W + 1) / 2; ++k) {
      Texel t = premultiplied(k < c ? outlines[row] : fills[row]);
      if (style.glowEffect && k < e3) {
        // The outer third of each half darkens towards the edge, to half brightness.
        const float l = (1.0f - static_cast<float>(e3 - k) / static_cast<float>(e3)) * 0.5f + 0.5f;
        t.r = static_cast<uint8_t>(l * t.r);
        t.g = static_cast<uint8_t>(l * t.g);
        t.b = static_cast<uint8_t>(l * t.b);
      }
      canvas.set(k, row, t);
      canvas.set(W - 1 - k, row, t);
    }
  }
  if (W > 0) {
    // Opaque in the middle, fading over e texels at both edges.
    const int e = static_cast<int>(texels(3.0f * density));
    for (int i = 0; i < W; ++i) canvas.set(i, RouteRow::kShadow, shadowTexel(style.shadowColor, softEdge(i, W, e)));
  }
  return canvas.surface;
}

std::shared_ptr<Surface> buildTurnArrowSurface(const MarkerTurnArrowStyle& style, float density,
                                               TurnArrowTexRects& rects) {
  const ArrowLayout l = arrowLayout(style, density);
  const int a = l.a, b = l.b, h = l.h, n = l.n, M = l.M;
  Canvas canvas(M, h + 1);
  const int band = static_cast<int>(2.0f * a / 1.414f + 1.0f);
  for (int i = 0; i < h; ++i) {
    const int e = h - 1 - i;
    const int d = i < h - a ? e + band : static_cast<int>(h - b * 0.5f);
    for (int j = e; j < h; ++j) {
      Texel t;
      if (j == e) {
        t = raw(style.outlineColor);
        t.a = static_cast<uint8_t>(style.outlineColor.a * 0.5f);
      } else if (j < d) {
        t = raw(style.outlineColor);
      } else if (j == d) {
        t = average(style.color, style.outlineColor);
      } else {
        t = raw(style.color);
      }
      t = premultiplied(t);
      canvas.set(j, i, t);
      canvas.set(2 * h - 1 - j, i, t);
    }
  }
  for (int j = 0; j <= n; ++j) {
    Texel t;
    if (j < a || j > a + b) t = raw(style.outlineColor);
    else if (j == a || j == a + b) t = average(style.color, style.outlineColor);
    else t = raw(style.color);
    canvas.set(l.bodyStart + j, h, premultiplied(t));
  }
  if (M > 0) {
    const float headU = 2.0f * h / M;
    const float baseV = (h - 0.5f) / (h + 1.0f);
    const float bodyT = (1.0f - static_cast<float>(n) / M) * 0.5f;
    const float r[3][4] = {{0.0f, 0.0f, headU, 0.0f},
                           {0.0f, baseV, headU, baseV},
                           {bodyT, 1.0f, static_cast<float>(n) / M + bodyT, 1.0f}};
    std::memcpy(rects.rect, r, sizeof r);
  }
  return canvas.surface;
}

std::shared_ptr<Surface> buildTurnArrowShadowSurface(const MarkerTurnArrowStyle& style, float density) {
  const ArrowLayout l = arrowLayout(style, density);
  const int a = l.a, b = l.b, h = l.h, n = l.n, M = l.M;
  Canvas canvas(M, h + 1);
  const int s = static_cast<int>(texels(3.0f * density));
  const int w = static_cast<int>(2.0f * s / 1.414f + 1.0f);
  const float F = h - a - b * 0.5f;
  for (int i = 0; i < h; ++i) {
    const int e = h - 1 - i;
    for (int j = e; j < h; ++j) {
      float I = static_cast<float>(j - e) / static_cast<float>(w);
      if (s > 0 && i >= h - s) {
        const float base = static_cast<float>(h - i) / s;
        if (j <= F) I = std::min(I, base);
        else if (j <= F + s) I = std::max((j - F) / s, base);
        else I = 1.0f;
      } else if (j > e + w) {
        I = 1.0f;
      }
      const Texel t = shadowTexel(style.shadowColor, I);
      canvas.set(j, i, t);
      canvas.set(2 * h - 1 - j, i, t);
    }
  }
  for (int i = 0; i <= n; ++i) canvas.set(l.bodyStart + i, h, shadowTexel(style.shadowColor, softEdge(i, n, s)));
  return canvas.surface;
}

std::shared_ptr<Surface> buildDirectionIndicatorSurface(const std::shared_ptr<MarkerImage>& image) {
  if (!image || (image->bitsPerPixel != 24 && image->bitsPerPixel != 32)) return nullptr;
  const size_t rowBytes = static_cast<size_t>(image->width) * (image->bitsPerPixel / 8);
  if (image->width == 0 || image->height == 0 || image->stride < rowBytes ||
      image->pixels.size() < static_cast<size_t>(image->stride) * image->height)
    return nullptr;
  // No copy: the surface reads the image's pixels and keeps the image alive.
  std::shared_ptr<MarkerImage> keep = image;
  return std::make_shared<Surface>(image->bitsPerPixel == 24 ? GL_RGB : GL_RGBA, image->width, image->height,
                                   static_cast<int>(image->stride), image->pixels.data(),
                                   [keep](uint8_t*) mutable { keep.reset(); });
}

}  // namespace qel
