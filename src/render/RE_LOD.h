#pragma once
// The levels of detail of one render unit: render objects of one model, each drawn up to
// a distance, kept sorted nearest first.
#include <memory>
#include <string>

#include "core/EngineObject.h"
#include "render/CM_Builders.h"

class TRenderObject;

// {D4645B67-7558-4D4F-B4AA-25AA2C8CB44C}
constexpr GUID IID_IBRULOD = {0xD4645B67, 0x7558, 0x4D4F, {0xB4, 0xAA, 0x25, 0xAA, 0x2C, 0x8C, 0xB4, 0x4C}};

class IBRULOD : public virtual IEngineObject {
 public:
  virtual void AddLOD(const std::string& name, TRenderObject* ro, float distance) = 0;
  // Takes the entries over; a null list changes nothing.
  virtual void AddLODList(std::unique_ptr<LODList> list) = 0;
  // The first entry farther than `distance` (or the farthest), and the primitive totals
  // of it and all nearer entries; false when there is no entry.
  virtual bool SelectRO(UINT& primitiveSum, TRenderObject*& ro, float distance) = 0;
  // The render object at `index` in distance order; false outside the list or for an
  // entry without one.
  virtual bool GetRO(size_t index, TRenderObject*& ro) = 0;

 protected:
  ~IBRULOD() = default;
};

class TBRULOD : public TEngineObject, public IBRULOD {
 public:
  TBRULOD();
  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Drops the entries; the render objects are the model tree's and stay.
  void Free() override;

  void AddLOD(const std::string& name, TRenderObject* ro, float distance) override;
  void AddLODList(std::unique_ptr<LODList> list) override;
  bool SelectRO(UINT& primitiveSum, TRenderObject*& ro, float distance) override;
  bool GetRO(size_t index, TRenderObject*& ro) override;

  const LODList* Entries() const { return list_.get(); }

 protected:
  ~TBRULOD() override = default;

 private:
  void Sort();
  std::unique_ptr<LODList> list_;
};
