#pragma once
// A camera of a viewport: its orientation (the rotation part of the inverse view), which
// camera-facing units copy, and the list of opaque units it draws, which a unit leaves
// when it is torn down.
#include <algorithm>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3dx/d3dxmath.h"

class TBaseRenderUnit;

class CameraClass {
 public:
  CameraClass() { D3DXMatrixIdentity(&orientation_); }

  const D3DMATRIX& GetOrientationMatrix() const { return orientation_; }
  void SetOrientationMatrix(const D3DMATRIX& m) { orientation_ = m; }

  // Position and unit viewing direction.
  void GetPos(D3DVECTOR& out) const { out = pos_; }
  void GetDir(D3DVECTOR& out) const { out = dir_; }
  void SetPos(const D3DVECTOR& v) { pos_ = v; }
  void SetDir(const D3DVECTOR& v) { dir_ = v; }

  void AddObjBRU(TBaseRenderUnit* unit) { objsBRUList_.push_back(unit); }
  void RemoveObjBRU(TBaseRenderUnit* unit) {
    objsBRUList_.erase(std::remove(objsBRUList_.begin(), objsBRUList_.end(), unit), objsBRUList_.end());
  }
  const std::vector<TBaseRenderUnit*>& ObjsBRUList() const { return objsBRUList_; }

 private:
  D3DMATRIX orientation_;
  D3DVECTOR pos_{};
  D3DVECTOR dir_{0, 0, 1};
  std::vector<TBaseRenderUnit*> objsBRUList_;
};
