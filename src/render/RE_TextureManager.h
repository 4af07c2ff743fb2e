#pragma once
// The one cache of device textures. Every texture the game shows is asked for by name;
// the name becomes an upper-case key under the data folder's "TEXTURES/", the node listed
// under that key is handed out, or a new node is listed and loaded. Nodes are never
// evicted. A name no file answers gets the checker texture, so the game goes on with a
// visible placeholder.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"

class TextureManagerClass;
class VideoRendererClass;

// {80800868-3AFD-4B54-B524-421DB76CFFB4}
constexpr GUID IID_ITextureManager = {0x80800868, 0x3AFD, 0x4B54, {0xB5, 0x24, 0x42, 0x1D, 0xB7, 0x6C, 0xFF, 0xB4}};
// {49182A4D-BC9B-44A1-A620-FF80FD8544E5}
constexpr GUID IID_ITeskTexture = {0x49182A4D, 0xBC9B, 0x44A1, {0xA6, 0x20, 0xFF, 0x80, 0xFD, 0x85, 0x44, 0xE5}};

// One cached texture and the options it was loaded with, so that it can be loaded again.
class ITeskTexture : public virtual IEngineObject {
 public:
  virtual void GetKey(std::string& key) = 0;
  virtual void GetFileName(std::string& fileName) = 0;
  virtual void GetName(std::string& name) = 0;
  virtual UINT GetMipLevels() = 0;
  virtual const D3DSURFACE_DESC* GetDesc() = 0;
  // Loads again first when marked; the texture is lent (no reference of the caller's).
  // None for the default node.
  virtual void GetTexture(IDirect3DTexture9*& texture) = 0;
  // The node takes a reference of its own to a texture made elsewhere.
  virtual void SetTexture(IDirect3DTexture9* texture) = 0;
  virtual void LoadFromFile(const std::string& key, const std::string& filePath, const std::string& name,
                            D3DFORMAT format, bool mipmaps) = 0;
  virtual bool Reload() = 0;
  virtual void NoOp() = 0;
  virtual void Invalidate() = 0;
  virtual void SetSizeMode(int32_t sizeMode) = 0;

 protected:
  ~ITeskTexture() = default;
};

class ITextureManager {
 public:
  // GetTexture with size mode 1.
  virtual void LoadTexture(const std::string& name, D3DFORMAT format, bool mipmaps, ITeskTexture*& texture) = 0;
  // The cached node of the name, or a new one loaded with these options.
  virtual void GetTexture(const std::string& name, int32_t sizeMode, D3DFORMAT format, bool mipmaps,
                          ITeskTexture*& texture) = 0;
  // Lists a texture made elsewhere under the name as written; no lookup.
  virtual void AddTexture(const std::string& name, IDirect3DTexture9* texture, ITeskTexture*& node) = 0;
  virtual bool RE_FindTextureByFileName(const std::string& name, ITeskTexture*& texture) = 0;
  virtual void RE_ReloadTexture(const std::string& name) = 0;
  virtual void GetDefaultTexture(ITeskTexture*& texture) = 0;
  virtual void ReloadAll() = 0;

 protected:
  ~ITextureManager() = default;
};

class TextureNodeClass : public TEngineObject, public ITeskTexture {
 public:
  explicit TextureNodeClass(TextureManagerClass* manager) : manager_(manager) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void GetKey(std::string& key) override { key = key_; }
  void GetFileName(std::string& fileName) override { fileName = fileName_; }
  void GetName(std::string& name) override { name = name_; }
  UINT GetMipLevels() override { return mipLevels_; }
  const D3DSURFACE_DESC* GetDesc() override { return &desc_; }
  void GetTexture(IDirect3DTexture9*& texture) override;
  void SetTexture(IDirect3DTexture9* texture) override;
  void LoadFromFile(const std::string& key, const std::string& filePath, const std::string& name, D3DFORMAT format,
                    bool mipmaps) override;
  bool Reload() override;
  void NoOp() override {}
  void Invalidate() override;
  void SetSizeMode(int32_t sizeMode) override { sizeMode_ = sizeMode; }
  // Releases the texture and, while the manager still lists the node, leaves its list.
  void Free() override;

  const std::string& Key() const { return key_; }
  const std::string& Name() const { return name_; }
  const std::string& FileName() const { return fileName_; }
  bool NeedsLoad() const { return needsLoad_ != 0; }
  int32_t SizeMode() const { return sizeMode_; }
  IDirect3DTexture9* Texture() const { return texture_; }
  // The playing, looping renderer of an ".avi" node; none for other files.
  VideoRendererClass* Video() const { return video_; }

 protected:
  ~TextureNodeClass() override = default;

 private:
  friend class TextureManagerClass;
  // Takes over a reference the caller already holds.
  void Adopt(IDirect3DTexture9* texture);
  void ReleaseTexture();

  TextureManagerClass* manager_;
  IDirect3DTexture9* texture_ = nullptr;
  std::string name_;
  std::string key_;
  std::string fileName_;
  D3DSURFACE_DESC desc_{};
  UINT mipLevels_ = 0;
  uint8_t needsLoad_ = 1;
  uint8_t mipmaps_ = 0;
  int32_t sizeMode_ = 1;
  VideoRendererClass* video_ = nullptr;
};

class TextureManagerClass : public TEngineObject, public ITextureManager {
 public:
  TextureManagerClass();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void LoadTexture(const std::string& name, D3DFORMAT format, bool mipmaps, ITeskTexture*& texture) override;
  void GetTexture(const std::string& name, int32_t sizeMode, D3DFORMAT format, bool mipmaps,
                  ITeskTexture*& texture) override;
  void AddTexture(const std::string& name, IDirect3DTexture9* texture, ITeskTexture*& node) override;
  bool RE_FindTextureByFileName(const std::string& name, ITeskTexture*& texture) override;
  void RE_ReloadTexture(const std::string& name) override;
  void GetDefaultTexture(ITeskTexture*& texture) override;
  void ReloadAll() override;
  // Frees every node, then itself.
  void Free() override;

  // The cache key of a name: data path + "TEXTURES/" + the name below any "TEXTURES/",
  // with '/' separators, upper-cased.
  static std::string MakeKey(const std::string& name);
  size_t Count() const { return nodes_.size(); }
  TextureNodeClass* Node(size_t i) const { return nodes_[i]; }

 protected:
  ~TextureManagerClass() override = default;

 private:
  friend class TextureNodeClass;
  void Remove(TextureNodeClass* node);

  std::vector<TextureNodeClass*> nodes_;
};

// Made at start-up, before the device exists; lives for the whole run.
extern TextureManagerClass* TextureManager;
// Makes the global when there is none.
void CreateTextureManager();
