#pragma once
// The glyph rasteriser: each glyph of a font is drawn once with the font layer into a
// small surface, measured from its ink and kept as one screen point per lit pixel;
// drawing text appends these points, moved and tinted, to one shared point buffer that
// is drawn once per frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/EngineObject.h"
#include "platform/fonts/gdi.h"

// {E5D57D57-F5F2-45DB-9D51-9827932D1B48}
constexpr GUID IID_IRenderSymbols = {0xE5D57D57, 0xF5F2, 0x45DB, {0x9D, 0x51, 0x98, 0x27, 0x93, 0x2D, 0x1B, 0x48}};

class IRenderSymbols : public virtual IEngineObject {
 public:
  virtual void PrepareSymbol(int32_t code) = 0;
  virtual void RenderSymbol(int32_t code, uint32_t colour, int32_t x, int32_t y) = 0;
  virtual void Begin() = 0;
  virtual void End() = 0;

 protected:
  ~IRenderSymbols() = default;
};

class FontClass;
class TRenderObject;

// One screen point as the point buffer holds it (pre-transformed, 28 bytes).
struct TextPoint {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TextPoint) == 28);

// The points of one glyph, relative to the cell's top left. They are only ever read by
// the processor, so they stay in memory of their own.
class PixelSymbolClass {
 public:
  void SetCount(int32_t n);
  int32_t Count() const { return int32_t(points_.size()); }
  TextPoint* GetVertex(int32_t i);
  const TextPoint* Points() const { return points_.data(); }

 private:
  std::vector<TextPoint> points_;
};

class PixelAnalizerClass : public TEngineObject, public IRenderSymbols {
 public:
  static constexpr int32_t kPointBufferSize = 500000;
  static constexpr int32_t kSurfaceSize = 64;

  explicit PixelAnalizerClass(FontClass* font);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void PrepareSymbol(int32_t code) override;
  void RenderSymbol(int32_t code, uint32_t colour, int32_t x, int32_t y) override;
  void Begin() override;
  void End() override;
  void Free() override;

  PixelSymbolClass* Glyph(int32_t code) { return MakeSymbol(code); }

  // The shared surfaces and point buffer, released when the device goes.
  static void ReleaseShared();
  // Points written since Begin, and draws made since the counter was reset.
  static int32_t PointCount();
  static const TextPoint* BufferedPoints();
  static int32_t DrawCount();
  static void ResetDrawCount();

 protected:
  ~PixelAnalizerClass() override = default;

 private:
  PixelSymbolClass* MakeSymbol(int32_t code);
  void DrawSymbol(int32_t code, PixelSymbolClass& symbol);

  FontClass* font_;
  std::unique_ptr<PixelSymbolClass*[]> slots_;
};
