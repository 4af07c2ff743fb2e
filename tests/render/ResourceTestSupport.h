#pragma once
// A data folder made of the image fixtures for the texture manager and the materials,
// and a quad drawn with whatever the caller set up, read back as pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_D3DRoutine.h"
#include "render/RenderTestSupport.h"

namespace rendertest {

// DataPath pointed at a fresh folder for the life of the object; `prefix` goes between
// the folder and "data/" (a "./" there must change nothing).
class DataFolder {
 public:
  explicit DataFolder(const std::string& prefix = "") : saved_(DataPath) {
    DataPath = dir_.str() + "/" + prefix + "data/";
    Copy(std::string(VANTREL_STAGED_DATA) + "/Textures/general/checker.bmp", "Textures/general/checker.bmp");
  }
  ~DataFolder() { DataPath = saved_; }
  // Copies an image fixture (or any file given by a full path) to data/<relative>.
  void Copy(const std::string& from, const std::string& relative) const {
    std::string source = from.find('/') == std::string::npos ? std::string(VANTREL_IMAGE_FIXTURES) + "/" + from : from;
    auto target = dir_ / ("data/" + relative);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  }
  void Write(const std::string& relative, const std::string& text) const { dir_.Write("data/" + relative, text); }
  std::string Root() const { return dir_.str(); }

 private:
  TempDir dir_;
  std::string saved_;
};

struct TexVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kTexVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Clears the 64 x 48 target and draws one quad over all of it through the device state
// caches (stream and FVF); stages, textures and blending are the caller's.
inline void DrawFullQuad(D3DCOLOR diffuse, D3DCOLOR clear = 0xFF000000) {
  d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
  RE_SetRenderState(D3DRS_ZENABLE, 0);
  RE_SetRenderState(D3DRS_LIGHTING, 0);
  const TexVertex v[6] = {{0, 0, 0.5f, 1, diffuse, 0, 0},  {64, 0, 0.5f, 1, diffuse, 1, 0},
                          {0, 48, 0.5f, 1, diffuse, 0, 1}, {64, 0, 0.5f, 1, diffuse, 1, 0},
                          {64, 48, 0.5f, 1, diffuse, 1, 1}, {0, 48, 0.5f, 1, diffuse, 0, 1}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(d3dd->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, kTexVertexFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, v, sizeof v);
  vb->Unlock();
  RE_SetFVF(kTexVertexFvf);
  RE_SetStreamSource(0, vb, sizeof(TexVertex));
  d3dd->BeginScene();
  EXPECT_EQ(d3dd->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  d3dd->EndScene();
  RE_SetStreamSource(0, nullptr, 0);
  vb->Release();
}

inline D3DCOLOR PixelAt(const std::vector<D3DCOLOR>& pixels, int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; }

// Red, green and blue within `tolerance` of the expected colour; alpha ignored.
inline ::testing::AssertionResult NearRgb(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 6) {
  for (int shift : {16, 8, 0}) {
    int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (a - e > tolerance || e - a > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X is not near 0x%08X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rendertest
