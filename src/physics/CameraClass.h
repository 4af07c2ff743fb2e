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

  void AddObjBRU(TBaseRenderUnit* unit) { objsBRUList_.push_back(unit); }
  void RemoveObjBRU(TBaseRenderUnit* unit) {
    objsBRUList_.erase(std::remove(objsBRUList_.begin(), objsBRUList_.end(), unit), objsBRUList_.end());
  }
  const std::vector<TBaseRenderUnit*>& ObjsBRUList() const { return objsBRUList_; }

 private:
  D3DMATRIX orientation_;
  std::vector<TBaseRenderUnit*> objsBRUList_;
};
