#pragma once
// The star field of the space environment: the sky model named by the sky's mesh entry
// (its "base", "skytops" and "STAR_*" objects) and two generated star lists, point stars
// and textured big stars, drawn round the eye in the camera-centred view.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_BufferParams.h"
#include "scene/BaseRenderUnit.h"

class CMTreeClass;
class TEnvironmentClass;
class TRenderObject;

// Where stars may be: a picture of the sky whose brightness (red + green + blue) gives
// the chance that a star is kept in each direction.
class StarDensityMap {
 public:
  // Reads the picture by its content, whatever its name says. A missing file leaves the
  // map empty; an unreadable one is logged and leaves it empty.
  void Load(const std::string& path);
  void Set(uint32_t width, uint32_t height, std::vector<uint32_t> argb) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(argb);
  }
  bool Empty() const { return pixels_.empty(); }
  // 1.0 without a picture; otherwise the brightness of the pixel the direction falls on,
  // 0..1. The picture maps the direction with y and z exchanged.
  float Density(const D3DVECTOR& d) const;

 private:
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

// "sky.dds" -> "sky_alpha.dds": "_alpha" before the last four characters.
std::string StarDensityMapName(const std::string& skyTexture);

class TStarsClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TStarsClass>; }
  // Opaque pass and the stars bit.
  void Init(TBaseRenderUnit* parent) override;
  // The sky model, the sky's matrix and the star lists as the sky's mesh entry asks.
  void Build(CMTreeClass& environmentTree, TEnvironmentClass* environment);
  // Fills the two star lists; seed 0 takes one from the clock.
  void Generate(uint32_t seed, const std::string& skyTexture);
  // Generation with a density map given directly (tests, tools).
  void GenerateWith(uint32_t seed, const StarDensityMap& map);
  void RenderSelf() override;
  void Free() override;

  TRenderObject* PointStars() const { return pointStars_; }
  TRenderObject* BigStars() const { return bigStars_; }
  TRenderObject* Sky() const { return sky_; }
  TRenderObject* SkyTops() const { return skyTops_; }
  TRenderObject* StarObject() const { return starObject_; }
  int32_t PointStarCount() const { return pointCount_; }
  int32_t BigStarCount() const { return bigCount_; }
  const std::string& SkyTexture() const { return skyTexture_; }
  // Accepted stars of the last generation (each list may stop short on a dark map).
  int32_t PointStarsMade() const { return pointMade_; }
  int32_t BigStarsMade() const { return bigMade_; }
  // The generated vertices (also without a device): one a point star, six a big star.
  bool HasStarLists() const { return starLists_; }
  const std::vector<VertexPosColorTex2>& PointVertices() const { return pointVertices_; }
  const std::vector<VertexPosColorTex2>& BigVertices() const { return bigVertices_; }
  // The counts as the sky's entry gives them (tests set them before GenerateWith).
  void SetCounts(int32_t points, int32_t big) {
    pointCount_ = points;
    bigCount_ = big;
    starLists_ = true;
  }

 protected:
  friend class TBaseRenderUnit;
  TStarsClass() = default;

 private:
  TRenderObject* pointStars_ = nullptr;  // owned
  TRenderObject* bigStars_ = nullptr;    // owned
  TRenderObject* sky_ = nullptr;         // the sky model's, shared through its tree
  TRenderObject* skyTops_ = nullptr;
  TRenderObject* starObject_ = nullptr;
  int32_t pointCount_ = 1, bigCount_ = 1;
  int32_t pointMade_ = 0, bigMade_ = 0;
  std::string skyTexture_;
  bool starLists_ = false;
  std::vector<VertexPosColorTex2> pointVertices_, bigVertices_;
};
