#pragma once
// The interface's bitmap fonts: a font is a table of glyph objects by UTF-16 code, each
// knowing its advance width once its pixels have been made by the font's rasteriser;
// the font library lists the installed faces once, makes fonts by face and pixel size
// and keeps the fonts of the current face by size.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/fonts/gdi.h"

// {CB85BEA1-B8CA-42C1-B114-ECCDC57AE736}
constexpr GUID IID_IMySymbol = {0xCB85BEA1, 0xB8CA, 0x42C1, {0xB1, 0x14, 0xEC, 0xCD, 0xC5, 0x7A, 0xE7, 0x36}};
// {DB119453-20DC-4076-8065-BC53339C279F}
constexpr GUID IID_IFontSetup = {0xDB119453, 0x20DC, 0x4076, {0x80, 0x65, 0xBC, 0x53, 0x33, 0x9C, 0x27, 0x9F}};
// {C83C88B8-5B91-4D3A-96A8-8327997E0C33}
constexpr GUID IID_IFontInterface = {0xC83C88B8, 0x5B91, 0x4D3A, {0x96, 0xA8, 0x83, 0x27, 0x99, 0x7E, 0x0C, 0x33}};
// {2DB28E5A-02FB-4F7B-AE00-67B832D19DA2}
constexpr GUID IID_IGDIFontInterface = {0x2DB28E5A, 0x02FB, 0x4F7B, {0xAE, 0x00, 0x67, 0xB8, 0x32, 0xD1, 0x9D, 0xA2}};
// {7B0B7850-D8A1-4373-8A8A-771473CEA701}
constexpr GUID IID_IGDIFontLib = {0x7B0B7850, 0xD8A1, 0x4373, {0x8A, 0x8A, 0x77, 0x14, 0x73, 0xCE, 0xA7, 0x01}};

class IRenderSymbols;

// Floats become integers to the nearest, an exact half to the even neighbour.
inline int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }

class IMySymbol : public virtual IEngineObject {
 public:
  virtual void SetWidth(float width) = 0;
  virtual void Nothing() = 0;
  virtual uint16_t GetCode() = 0;
  virtual void SetCode(uint16_t code) = 0;
  virtual uint8_t GetAnsi() = 0;
  virtual void SetAnsi(uint8_t ansi) = 0;

 protected:
  ~IMySymbol() = default;
};

class IFontSetup : public virtual IEngineObject {
 public:
  virtual void SetSize(int32_t size) = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual void SetRenderOps(IRenderSymbols* ops) = 0;

 protected:
  ~IFontSetup() = default;
};

class IFontInterface : public virtual IEngineObject {
 public:
  virtual IMySymbol* GetSymbol(int32_t code) = 0;
  virtual int32_t GetSize() = 0;
  virtual const std::string& GetName() = 0;
  virtual IRenderSymbols* GetRenderOps() = 0;
  virtual float GetCharWidth(int32_t code) = 0;

 protected:
  ~IFontInterface() = default;
};

class SymbolClass : public TEngineObject, public IMySymbol {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void SetWidth(float width) override { width_ = width; }
  void Nothing() override {}
  uint16_t GetCode() override { return code_; }
  void SetCode(uint16_t code) override { code_ = code; }
  uint8_t GetAnsi() override { return ansi_; }
  void SetAnsi(uint8_t ansi) override { ansi_ = ansi; }
  float Width() const { return width_; }

 protected:
  ~SymbolClass() override = default;

 private:
  float width_ = 0;
  uint16_t code_ = 0;
  uint8_t ansi_ = 0;
};

class GDISymbolClass : public SymbolClass {
 protected:
  ~GDISymbolClass() override = default;
};

class FontClass : public TEngineObject, public IFontSetup, public IFontInterface {
 public:
  static constexpr int32_t kSlots = 65536;
  FontClass();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void SetSize(int32_t size) override { size_ = size; }
  void SetName(const std::string& name) override { name_ = name; }
  // The font owns its rasteriser from here on.
  void SetRenderOps(IRenderSymbols* ops) override;
  IMySymbol* GetSymbol(int32_t code) override;
  int32_t GetSize() override { return size_; }
  const std::string& GetName() override { return name_; }
  IRenderSymbols* GetRenderOps() override { return renderOps_; }
  float GetCharWidth(int32_t code) override;

  virtual SymbolClass* CreateSymbol(uint16_t code) = 0;
  virtual bool GetSymbol(int32_t code, IMySymbol*& symbol);
  virtual bool Load(const std::string& name) = 0;
  // The glyph of a code, made on first use (codes outside 0..65535 take their low 16 bits).
  SymbolClass* Symbol(int32_t code) {
    SymbolClass*& s = slots_[size_t(uint16_t(code))];
    if (!s) s = CreateSymbol(uint16_t(code));
    return s;
  }
  void Free() override;

 protected:
  ~FontClass() override = default;

 private:
  std::string name_;
  int32_t size_ = 0;
  IRenderSymbols* renderOps_ = nullptr;
  std::unique_ptr<SymbolClass*[]> slots_;
};

class GDIFontClass : public FontClass {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  SymbolClass* CreateSymbol(uint16_t code) override;
  bool Load(const std::string&) override { return true; }
  // The glyph is rasterised first: its width comes from its pixels.
  float GetCharWidth(int32_t code) override;
  void SetHandle(HFONT handle) { handle_ = handle; }
  HFONT GetHandle() const { return handle_; }
  void Free() override;

 protected:
  ~GDIFontClass() override = default;

 private:
  HFONT handle_ = nullptr;
};

class GDIFontLibClass : public TEngineObject {
 public:
  static constexpr int32_t kCacheSlots = 41;
  struct EnumeratedFont {
    ENUMLOGFONTEXA font;
    NEWTEXTMETRICEXA metrics;
    DWORD type;
  };

  // Lists the installed faces (on the given drawing context, which only the system's own
  // listing would need).
  explicit GDIFontLibClass(HDC dc = nullptr);
  HRESULT QueryInterface(REFIID iid, void** out) override;

  // A new font of the face (the first listed record whose full name contains `name`
  // and that covers the system's character set; the system's substitute for the name
  // when none does), at most 32 pixels; nullptr after a fatal report.
  virtual FontClass* CreateFont(const std::string& name, int32_t size);
  void AddFont(FontClass* font) { fonts_.push_back(font); }
  // The font of that name whose size is nearest (the first on a tie).
  bool GetFont(const std::string& name, int32_t size, FontClass*& font);
  // The font of the current face for an interface size: Round(max(n, 5) * ScreenScaleX),
  // 40 at most, made on first use.
  FontClass* GetFontBySize(int32_t n);
  void SetFace(const std::string& name);
  const std::string& Face() const { return face_; }
  const std::vector<EnumeratedFont>& Enumerated() const { return enumerated_; }
  const std::vector<FontClass*>& Fonts() const { return fonts_; }
  // The character set faces must cover; the system's by default.
  BYTE charSet = GetDefaultCharSet();
  void Free() override;

 protected:
  ~GDIFontLibClass() override = default;

 private:
  static int EnumProc(const ENUMLOGFONTEXA* font, const NEWTEXTMETRICEXA* metrics, DWORD type, LPARAM param);
  std::vector<EnumeratedFont> enumerated_;
  std::vector<FontClass*> fonts_;
  std::string face_ = "Verdana";
  std::array<FontClass*, kCacheSlots> cache_{};
};

// The process's font library, made by the first text output.
extern GDIFontLibClass* gGDIFontLib;
