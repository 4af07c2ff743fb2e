/*
 * Keeps device textures in nodes, listed by key, and loads image files or looping video clips into
 * them. TextureManagerClass::GetTexture turns a name into a key and returns the listed node, or
 * lists a new one and has it load through LoadFromFile. Invalidate only marks a node; its next
 * GetTexture then calls Reload, which repeats LoadFromFile with the remembered path and options.
 * Node 0 is the default node without a texture, and the code relies on its place. A node owns one
 * reference to its texture, and callers of GetTexture borrow it.
 */
#include "render/RE_TextureManager.h"

#include <algorithm>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/VideoRenderer.h"

TextureManagerClass* TextureManager = nullptr;

void CreateTextureManager() {
  if (!TextureManager) TextureManager = new TextureManagerClass;
}

namespace {

std::string Upper(const std::string& s) { return plat::Cp1251UpperStr(s); }

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the file's own name decides whether it has an extension: a "." in a folder name
// (the data path "./data/" among them) must not switch probing off.
bool HasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// Content the game survives: the switched-off error log, and the engine log, where a
// modder looks for it.
void ReportContent(const std::string& line) {
  WriteErrLog(line);
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

std::string CheckerPath() { return DataPath + "Textures/general\\checker.bmp"; }

}  // namespace

// ---------------------------------------------------------------------------------------
// TextureNodeClass

HRESULT TextureNodeClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ITeskTexture) {
    *out = static_cast<ITeskTexture*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// A node whose texture changes or goes may be on a stage of the applied material.
void TextureNodeClass::ReleaseTexture() {
  RE_ForgetAppliedMaterial();
  if (texture_) texture_->Release();
  texture_ = nullptr;
}

void TextureNodeClass::Adopt(IDirect3DTexture9* texture) {
  ReleaseTexture();
  texture_ = texture;
}

void TextureNodeClass::GetTexture(IDirect3DTexture9*& texture) {
  if (needsLoad_) Reload();
  texture = texture_;
}

void TextureNodeClass::SetTexture(IDirect3DTexture9* texture) {
  // AddRef must come before Adopt: setting the texture the node already holds could otherwise
  // release its last reference first.
  if (texture) texture->AddRef();
  Adopt(texture);
  if (!texture) return;
  IDirect3DSurface9* surface = nullptr;
  CheckDXResult(texture->GetSurfaceLevel(0, &surface), "TextureNodeClass.SetTexture: _tex.GetSurfaceLevel(0,surf)",
                "mhl");
  if (!surface) return;
  surface->GetDesc(&desc_);
  surface->Release();
}

void TextureNodeClass::LoadFromFile(const std::string& key, const std::string& filePath, const std::string& name,
                                    D3DFORMAT format, bool mipmaps) {
  key_ = key;
  name_ = name;
  mipmaps_ = mipmaps ? 1 : 0;
  std::string path = filePath;
  if (!HasExtension(path)) {
    // Each probe appends to the path built so far; for ordinary files the first found wins.
    if (plat::FileExists(path + ".dds")) {
      path += ".DDS";
      format = D3DFMT_UNKNOWN;  // a ".dds" keeps its own format
    }
    // With both PANEL.dds and PANEL.jpg present, path is now PANEL.DDS, so this looks for
    // PANEL.DDS.jpg and the .dds stays chosen.
    if (plat::FileExists(path + ".jpg")) path += ".JPG";
    if (plat::FileExists(path + ".bmp")) path += ".BMP";
    if (plat::FileExists(path + ".avi")) path += ".AVI";
  }
  if (!plat::FileExists(path)) {
    ReportContent("TEXTURE NOT FOUND: " + path);
    path = CheckerPath();
  }
  // 0 asks Direct3D for the full mip chain, 1 for the top level alone.
  mipLevels_ = mipmaps ? 0 : 1;
  std::string upper = Upper(path);
  fileName_ = upper;
  if (EndsWith(upper, ".AVI")) {
    // A clip plays on a looping renderer the node keeps; the node's texture is the
    // renderer's output, which takes the newest frame at the renderer's ticks.
    // A clip that cannot play is content the game survives: logged, and the checker.
    ReleaseTexture();
    if (!video_) video_ = new VideoRendererClass(d3d, d3dd);
    video_->SetLoadFailureFlags("l");
    video_->Load(plat::Cp1251ToUtf16(path));
    IDirect3DTexture9* texture = video_->GetTexture();  // its reference passes to the node
    if (texture) {
      video_->SetLoop(true);
      video_->Play();
      Adopt(texture);
      texture->GetLevelDesc(0, &desc_);
      mipLevels_ = 1;
      needsLoad_ = 0;
      return;
    }
    video_->Free();
    video_ = nullptr;
    ReportContent("TextureNodeClass.LoadFromFile: the clip cannot be played: " + path);
    path = CheckerPath();
    upper = Upper(path);
    fileName_ = upper;
  }

  UINT width = 0, height = 0;
  // A positive size mode asks for the file's exact size; with 0 left in place, D3DX takes the
  // file's size rounded up to powers of two, so 100 x 60 becomes 128 x 64.
  if (sizeMode_ > 0) {
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileA(path.c_str(), &info);
    CheckDXResult(hr, "D3DXGetImageInfoFromFile", "mhl");
    if (FAILED(hr)) return;
    width = info.Width;
    height = info.Height;
  }
  // Requests for these uncompressed formats become DXT1 unless the path has an FX folder in it.
  // The test relies on the '/' separators that MakeKey puts into keys. The D3DFMT_UNKNOWN set for
  // a probed .dds passes unchanged.
  if ((format == D3DFMT_R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5) &&
      upper.find("/FX/") == std::string::npos)
    format = D3DFMT_DXT1;

  ReleaseTexture();
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileExA(d3dd, path.c_str(), width, height, mipLevels_, 0, format, D3DPOOL_MANAGED,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
  CheckDXResult(hr, "Failed TextureNodeClass.CreateFromFile: d3dxCreateTextureFromFile(" + path + "): ", "mhl");
  if (texture) {
    texture_ = texture;
    texture_->GetLevelDesc(0, &desc_);
  }
  needsLoad_ = 0;
}

bool TextureNodeClass::Reload() {
  // Cleared first, so a reload that fails or has no file is not repeated on every GetTexture.
  needsLoad_ = 0;
  // Nodes made by AddTexture have no file; they start marked as well, and their first GetTexture
  // ends here with the texture untouched.
  if (fileName_.empty()) return true;
  const std::string upper = Upper(fileName_);
  if (EndsWith(upper, ".AVI")) return true;
  // The released texture's own format: a texture made DXT1 stays DXT1, a ".dds" keeps
  // the format of its file.
  const D3DFORMAT format = desc_.Format;
  ReleaseTexture();
  // fileName_ is the path last loaded, so an extension found by probing is kept; after a missing
  // file it is the checker's path, and the checker is loaded again.
  LoadFromFile(key_, upper, name_, format, mipmaps_ != 0);
  return true;
}

void TextureNodeClass::Invalidate() {
  // The default node, and others without a texture or key, are not marked.
  if (texture_ && !key_.empty()) needsLoad_ = 1;
  RE_ForgetAppliedMaterial();
}

void TextureNodeClass::Free() {
  ReleaseTexture();
  if (video_) video_->Free();
  video_ = nullptr;
  // Leaves the list before the base Free, so the manager does not keep a pointer to a node that is
  // gone.
  if (manager_) manager_->Remove(this);
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------------------
// TextureManagerClass

TextureManagerClass::TextureManagerClass() {
  ITeskTexture* node = nullptr;
  // This node must be the first one listed: GetDefaultTexture returns index 0 and ReloadAll starts
  // at 1.
  AddTexture("", nullptr, node);
}

HRESULT TextureManagerClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ITextureManager) {
    *out = static_cast<ITextureManager*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

std::string TextureManagerClass::MakeKey(const std::string& name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '\\', '/');
  text = Upper(text);
  const size_t at = text.find("TEXTURES/");
  // 9 is the length of "TEXTURES/". With the data path "./data/", the name "Textures\UI\a.dds"
  // becomes "TEXTURES/UI/A.DDS", then "UI/A.DDS", and ends as "./DATA/TEXTURES/UI/A.DDS".
  if (at != std::string::npos) text = text.substr(at + 9);
  return Upper(DataPath + "TEXTURES/" + text);
}

void TextureManagerClass::LoadTexture(const std::string& name, D3DFORMAT format, bool mipmaps,
                                      ITeskTexture*& texture) {
  GetTexture(name, 1, format, mipmaps, texture);
}

void TextureManagerClass::GetTexture(const std::string& name, int32_t sizeMode, D3DFORMAT format, bool mipmaps,
                                     ITeskTexture*& texture) {
  texture = nullptr;
  const std::string key = MakeKey(name);
  for (TextureNodeClass* node : nodes_) {
    if (node && node->key_ == key) {
      // A hit ignores sizeMode, format and mipmaps: the options the node was loaded with stay in
      // force.
      texture = node;
      return;
    }
  }
  auto* node = new TextureNodeClass(this);
  // Must precede LoadFromFile, which reads the size mode.
  node->SetSizeMode(sizeMode);
  nodes_.push_back(node);
  node->LoadFromFile(key, key, name, format, mipmaps);
  texture = node;
}

void TextureManagerClass::AddTexture(const std::string& name, IDirect3DTexture9* texture, ITeskTexture*& node) {
  auto* n = new TextureNodeClass(this);
  n->SetTexture(texture);
  n->key_ = name;
  nodes_.push_back(n);
  node = n;
}

bool TextureManagerClass::RE_FindTextureByFileName(const std::string& name, ITeskTexture*& texture) {
  texture = nullptr;
  // Matches the name as first requested, apart from case, and not the key: "ui\a" and "ui/a" share
  // one node, but only the spelling that created it is found.
  const std::string wanted = Upper(name);
  for (TextureNodeClass* node : nodes_) {
    if (!node) {
      EngineError("TextureManagerClass.RE_FindTextureByFileName: tnode = nil", "mhl");
      return false;
    }
    if (Upper(node->name_) == wanted) {
      texture = node;
      return true;
    }
  }
  WriteLog("--------------------------begin texes[]--------------------------");
  WriteLog("try to find \"" + name + "\" in: ");
  for (TextureNodeClass* node : nodes_) WriteLog(node->name_);
  WriteLog("--------------------------end texes[]--------------------------");
  return false;
}

void TextureManagerClass::RE_ReloadTexture(const std::string& name) {
  ITeskTexture* node = nullptr;
  if (!RE_FindTextureByFileName(name, node)) {
    EngineError("TextureManagerClass.RE_ReloadTexture: tex not found: " + name, "mhl");
    return;
  }
  node->Reload();
}

void TextureManagerClass::GetDefaultTexture(ITeskTexture*& texture) {
  texture = nodes_.empty() ? nullptr : nodes_[0];
}

void TextureManagerClass::ReloadAll() {
  RE_ClearTextureCache();
  // Nothing is loaded here; a marked node loads on its next GetTexture. The default node has no
  // file and is skipped.
  for (size_t i = 1; i < nodes_.size(); ++i) nodes_[i]->Invalidate();
}

void TextureManagerClass::Remove(TextureNodeClass* node) { std::erase(nodes_, node); }

void TextureManagerClass::Free() {
  std::vector<TextureNodeClass*> nodes;
  // The list is emptied and manager_ cleared first, because a node's Free calls Remove, which
  // would erase from the vector being walked.
  nodes.swap(nodes_);
  for (TextureNodeClass* node : nodes) {
    if (!node) continue;
    node->manager_ = nullptr;
    node->Free();
  }
  if (TextureManager == this) TextureManager = nullptr;
  TEngineObject::Free();
}
