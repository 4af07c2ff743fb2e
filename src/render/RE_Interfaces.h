#pragma once
// The interfaces by which render resources are handed around: copies of shared
// resources, chunks of the shared vertex and index buffers, render-state lists.
#include <string>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"

// {201DEA2E-E66D-4D23-AB4D-788B2BFEB882}
constexpr GUID IID_IResourceCopy = {0x201DEA2E, 0xE66D, 0x4D23, {0xAB, 0x4D, 0x78, 0x8B, 0x2B, 0xFE, 0xB8, 0x82}};
// {4464C60D-55ED-4965-A351-DE109D2C8048}
constexpr GUID IID_IVertexBuffer = {0x4464C60D, 0x55ED, 0x4965, {0xA3, 0x51, 0xDE, 0x10, 0x9D, 0x2C, 0x80, 0x48}};
// {9A4541C5-D6E5-420C-B324-92BEBD9C5451}
constexpr GUID IID_IIndexBuffer = {0x9A4541C5, 0xD6E5, 0x420C, {0xB3, 0x24, 0x92, 0xBE, 0xBD, 0x9C, 0x54, 0x51}};
// {8BB91888-CB3F-48F3-84E9-74363BE62C24}
constexpr GUID IID_IRenderStatesInterface = {0x8BB91888, 0xCB3F, 0x48F3, {0x84, 0xE9, 0x74, 0x36, 0x3B, 0xE6, 0x2C, 0x24}};

// A resource that can give its owner a copy of itself (shared resources hand out
// themselves).
class IResourceCopy : public virtual IEngineObject {
 public:
  virtual void CreateCopy(IEngineObject* owner, IEngineObject*& copy) = 0;

 protected:
  ~IResourceCopy() = default;
};

// A range of vertices in a shared device vertex buffer.
class IVertexBuffer : public virtual IEngineObject {
 public:
  // The whole shared device buffer, with a reference of the caller's own.
  virtual void GetBuffer(IDirect3DVertexBuffer9*& buffer) = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetStride() = 0;
  // The first vertex of the chunk in the device buffer: the base vertex of draws.
  virtual UINT GetStart() = 0;
  virtual UINT GetCount() = 0;
  // `first` and `count` are vertices within the chunk; count 0 means up to its end.
  virtual HRESULT Lock(void*& data, UINT first, UINT count, DWORD flags) = 0;
  virtual void Unlock() = 0;
  // Gives the chunk back; the caller must drop its reference.
  virtual void ReleaseChunk() = 0;

 protected:
  ~IVertexBuffer() = default;
};

// A range of indices in a shared device index buffer.
class IIndexBuffer : public virtual IEngineObject {
 public:
  virtual void GetBuffer(IDirect3DIndexBuffer9*& buffer) = 0;
  virtual DWORD GetStride() = 0;
  // `first` and `count` are indices within the chunk; count 0 means up to its end.
  virtual HRESULT Lock(void*& data, UINT first, UINT count, DWORD flags) = 0;
  virtual void Unlock() = 0;
  virtual void ReleaseChunk() = 0;
  virtual void CalcMinMax() = 0;
  virtual DWORD GetMinIndex() = 0;
  virtual DWORD GetMaxIndex() = 0;
  virtual UINT GetStart() = 0;
  // One element of locked index data, read or written in the chunk's format.
  virtual DWORD GetIndex(const void* data, UINT position) = 0;
  virtual void SetIndex(void* data, UINT position, DWORD value) = 0;

 protected:
  ~IIndexBuffer() = default;
};

// The render states an owner applies before and after it draws.
class IRenderStatesInterface : public virtual IEngineObject {
 public:
  virtual void SetFlags(uint64_t beginFlags, uint64_t endFlags) = 0;
  virtual void AddBeginState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag = "") = 0;
  virtual void AddEndState(D3DRENDERSTATETYPE state, DWORD value, const std::string& tag = "") = 0;
  virtual void RemoveBeginState(D3DRENDERSTATETYPE state) = 0;
  virtual void RemoveEndState(D3DRENDERSTATETYPE state) = 0;
  virtual void ApplyBeginStates() = 0;
  virtual void ApplyEndStates() = 0;
  virtual void RemoveBeginStatesByTag(const std::string& tag) = 0;
  virtual void RemoveEndStatesByTag(const std::string& tag) = 0;
  virtual void ClearStates() = 0;

 protected:
  ~IRenderStatesInterface() = default;
};

// Clears `ref` and answers true when it designates the engine object `sender` (message
// handlers that keep references to other objects use it on code 1).
template <class I>
bool ClearIfSameEngineObject(IEngineObject* sender, I*& ref) {
  return ClearIntfIfSame(sender, ref);
}
