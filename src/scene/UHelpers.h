#pragma once
// Universal helpers: named points of a render unit taken from every kind of marker of its
// model, asked for by name or by index. A unit keeps them in one container child, made on
// first use; each is a child of the container and holds its value as its radius.
#include <cstdint>
#include <string>

#include "scene/Helpers.h"

class UniHelperClass : public HelperClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<UniHelperClass>; }
  void Init(TBaseRenderUnit* parent) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The value a model gives the point.
  float GetValue() const { return GetRadius(); }

  float value1 = 0, value2 = 0;

 protected:
  friend class TBaseRenderUnit;
  UniHelperClass() = default;
};

class UHelpersContainerClass : public HelperContainerBase {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<UHelpersContainerClass>; }
  void Init(TBaseRenderUnit* owner) override;

  bool GetUHelper(const std::string& name, TBaseRenderUnit*& helper) override;
  bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& helper) override;
  TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float value) override;
  void AddUHelpersFromCM(CMTreeClass* tree) override;
  bool RemoveUHelper(TBaseRenderUnit*& helper) override;
  void GetWUHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveUHelperByName(const std::string& name) override;

 protected:
  friend class TBaseRenderUnit;
  UHelpersContainerClass() = default;
};
