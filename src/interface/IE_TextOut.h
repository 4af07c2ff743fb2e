/*
 * Declares an abstract text output and the class that implements it on a pool of fixed-size
 * records. A caller sets a font, queues glyphs and lines between BeginFrame and EndFrame, and then
 * calls Render. The queue stays readable through Item until the next Clear or BeginFrame. Both the
 * interface and the class hide their destructors, so an instance is ended by Free and not by
 * delete.
 */
#pragma once
// The text output: the glyphs of a frame are queued as small records and drawn in one
// pass through the fonts' rasterisers, plain, shadowed or outlined. It also makes the
// process's font library.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/fonts/gdi.h"
#include "render/RE_ObjManagers.h"

// {1F471155-B0A9-4307-A859-768604EBBF02}
constexpr GUID IID_ITextOutInterface = {0x1F471155, 0xB0A9, 0x4307, {0xA8, 0x59, 0x76, 0x86, 0x04, 0xEB, 0xBF, 0x02}};

class FontClass;
class GDIFontLibClass;
class IMySymbol;
class IRenderSymbols;
class TRenderObject;
class IDirect3DSurface9;
class IDirect3DTexture9;

class ITextOutInterface : public virtual IEngineObject {
 public:
  virtual void SetFont(FontClass* font) = 0;
  virtual GDIFontLibClass* GetFontLib() = 0;
  virtual void BeginFrame(HDC dc) = 0;
  virtual void EndFrame() = 0;
  virtual void FillRect(const RECT& rect, uint32_t colour) = 0;
  virtual void AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, int32_t style, uint32_t shadow) = 0;
  virtual void AddLine(uint32_t colour, float x1, float y1, float x2, float y2) = 0;
  virtual void Clear() = 0;
  virtual void Message(const std::string& text) = 0;
  virtual void Render() = 0;

 protected:
  ~ITextOutInterface() = default;
};

// One queued record: a glyph (kind 1) or a line (kind 2, the debug grid).
struct TextOutItem {
  int32_t kind;
  // Screen pixels: the glyph's position, rounded by Render, or the line's first end.
  float x, y;
  uint32_t colour;
  // Font and glyph are borrowed pointers and must stay valid until the record is cleared; both are
  // null for a line.
  FontClass* font;
  IMySymbol* glyph;
  int32_t style;
  uint32_t shadow;
  float x2, y2;  // the line's other end
};

class TextOutGDIClass : public TEngineObject, public ITextOutInterface, public IManagedObjectInitiator {
 public:
  // Counts of records, not bytes: the pool starts with the first and is given the second as its
  // growth.
  static constexpr int32_t kPoolSize = 100000;
  static constexpr int32_t kPoolGrowth = 20000;

  TextOutGDIClass();
  HRESULT QueryInterface(REFIID iid, void** out) override;
  using TEngineObject::Message;

  void SetFont(FontClass* font) override;
  GDIFontLibClass* GetFontLib() override;
  void BeginFrame(HDC dc) override;
  void EndFrame() override;
  // Accepted and ignored, to complete the interface.
  void FillRect(const RECT&, uint32_t) override {}
  void AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, int32_t style, uint32_t shadow) override;
  void AddLine(uint32_t colour, float x1, float y1, float x2, float y2) override;
  void Clear() override;
  void Message(const std::string&) override {}
  void Render() override;
  void InitObject(ManagedObjectClass* slot) override;
  void Free() override;

  FontClass* CurrentFont() const { return currentFont_; }
  size_t ItemCount() const { return items_.size(); }
  // The index must be below ItemCount, as it is not checked. The reference holds only until the
  // slot is released by Clear.
  const TextOutItem& Item(size_t i) const { return *static_cast<TextOutItem*>(items_[i]->GetData()); }
  ObjManagerClass* Pool() const { return pool_; }

 protected:
  ~TextOutGDIClass() override = default;

 private:
  ManagedObjectClass* NewItem();
  void DrawLines();

  HDC dc_ = nullptr;
  std::string fontName_ = "Verdana";
  FontClass* currentFont_ = nullptr;
  // Belongs to currentFont_ and is replaced with it in SetFont.
  IRenderSymbols* renderer_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
  // Level 0 of texture_, held with a reference of its own.
  IDirect3DSurface9* surface_ = nullptr;
  ObjManagerClass* pool_ = nullptr;
  // Slots on loan from pool_ in queue order, which is also the drawing order within each kind.
  std::vector<ManagedObjectClass*> items_;
  bool inFrame_ = false;
  bool contextTaken_ = false;
  // Stays null until a frame with lines is rendered.
  TRenderObject* lines_ = nullptr;
};
