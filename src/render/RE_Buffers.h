#pragma once
// The vertex and index buffer pools. Render objects do not make device buffers of their
// own: they ask the buffers manager for a chunk, a slice of a large shared device buffer
// cut first-fit. Released vertex chunks merge with free neighbours; index chunks never
// merge. Device buffers are made once and kept to the end of the program.
//
// A chunk handed out belongs to its manager's list, not to the caller; after
// ReleaseChunk the caller drops its reference (a later merge may free the object).
#include <string>
#include <vector>

#include "render/RE_BufferParams.h"
#include "render/RE_Interfaces.h"

class BuffersManagerClass;
class BufferChunkManagerClass;
class IndexBufferChunkManagerClass;

class VertexBufferClass : public TEngineObject, public IVertexBuffer, public IResourceCopy {
 public:
  VertexBufferClass(BufferChunkManagerClass* manager, UINT start, UINT count);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void GetBuffer(IDirect3DVertexBuffer9*& buffer) override;
  DWORD GetFVF() override;
  DWORD GetStride() override;
  UINT GetStart() override { return start_; }
  UINT GetCount() override { return count_; }
  // Bounded by the chunk: a range past its end is a programming error (fatal).
  HRESULT Lock(void*& data, UINT first, UINT count, DWORD flags) override;
  void Unlock() override;
  void ReleaseChunk() override;
  // A new chunk of the same size and kind from the same manager, with the data copied.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  bool IsFree() const { return free_ != 0; }
  BufferChunkManagerClass* Manager() const { return manager_; }

 private:
  friend class BufferChunkManagerClass;
  uint8_t free_ = 1;
  UINT start_;
  UINT count_;
  BufferChunkManagerClass* manager_;
  int emptyLocks_ = 0;  // locks of no bytes, which never reach the device
};

class IndexBufferClass : public TEngineObject, public IIndexBuffer, public IResourceCopy {
 public:
  IndexBufferClass(IndexBufferChunkManagerClass* manager, UINT start, UINT count);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void GetBuffer(IDirect3DIndexBuffer9*& buffer) override;
  DWORD GetStride() override;
  HRESULT Lock(void*& data, UINT first, UINT count, DWORD flags) override;
  void Unlock() override;
  void ReleaseChunk() override { free_ = 1; }
  // Smallest and largest index value of the chunk's data.
  void CalcMinMax() override;
  DWORD GetMinIndex() override { return minIndex_; }
  DWORD GetMaxIndex() override { return maxIndex_; }
  UINT GetStart() override { return start_; }
  DWORD GetIndex(const void* data, UINT position) override;
  // A 16-bit chunk stores the low 16 bits; a value above 0xFFFF is then fatal.
  void SetIndex(void* data, UINT position, DWORD value) override;
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  bool IsFree() const { return free_ != 0; }
  UINT Count() const { return count_; }
  IndexBufferChunkManagerClass* Manager() const { return manager_; }

 private:
  friend class IndexBufferChunkManagerClass;
  uint8_t free_ = 1;
  UINT start_;
  UINT count_;
  DWORD maxIndex_ = 0;
  DWORD minIndex_ = 0;
  IndexBufferChunkManagerClass* manager_;
  int emptyLocks_ = 0;
};

// One shared device vertex buffer and the chunks that tile it, in order.
class BufferChunkManagerClass : public BMParamClass {
 public:
  BufferChunkManagerClass() = default;
  ~BufferChunkManagerClass();
  BufferChunkManagerClass(const BufferChunkManagerClass&) = delete;
  BufferChunkManagerClass& operator=(const BufferChunkManagerClass&) = delete;

  // False (after the report) when no device buffer could be made.
  bool Init(DWORD fvf, BuffersManagerClass* owner, DWORD usage, D3DPOOL pool, UINT capacity);
  // First fit; false and no chunk when no free chunk holds `count` vertices.
  bool AllocChunk(UINT count, IVertexBuffer*& chunk);
  void SplitChunk(VertexBufferClass* chunk, UINT count);
  // Merges a released chunk with its free neighbours.
  void Defragment(VertexBufferClass* chunk);
  std::string DumpText() const;

  const std::vector<VertexBufferClass*>& Chunks() const { return chunks_; }
  UINT Capacity() const { return capacity_; }
  IDirect3DVertexBuffer9* Buffer() const { return buffer_; }
  BuffersManagerClass* Owner() const { return owner_; }

 private:
  std::vector<VertexBufferClass*> chunks_;
  UINT capacity_ = 0;
  IDirect3DVertexBuffer9* buffer_ = nullptr;
  BuffersManagerClass* owner_ = nullptr;
};

// One shared device index buffer and its chunks.
class IndexBufferChunkManagerClass : public BMParamClass {
 public:
  IndexBufferChunkManagerClass() = default;
  ~IndexBufferChunkManagerClass();
  IndexBufferChunkManagerClass(const IndexBufferChunkManagerClass&) = delete;
  IndexBufferChunkManagerClass& operator=(const IndexBufferChunkManagerClass&) = delete;

  bool Init(D3DFORMAT format, BuffersManagerClass* owner, D3DPOOL pool, UINT capacity);
  bool AllocChunk(UINT count, IIndexBuffer*& chunk);
  void SplitChunk(IndexBufferClass* chunk, UINT count);
  std::string DumpText() const;

  const std::vector<IndexBufferClass*>& Chunks() const { return chunks_; }
  UINT Capacity() const { return capacity_; }
  IDirect3DIndexBuffer9* Buffer() const { return buffer_; }
  BuffersManagerClass* Owner() const { return owner_; }

 private:
  std::vector<IndexBufferClass*> chunks_;
  UINT capacity_ = 0;
  IDirect3DIndexBuffer9* buffer_ = nullptr;
  BuffersManagerClass* owner_ = nullptr;
};

class BuffersManagerClass {
 public:
  BuffersManagerClass(UINT minVertices, UINT minIndices);
  ~BuffersManagerClass();
  BuffersManagerClass(const BuffersManagerClass&) = delete;
  BuffersManagerClass& operator=(const BuffersManagerClass&) = delete;

  // A chunk of `count` vertices; the record's pool, format and usage, where set, replace
  // the arguments. An impossible allocation is fatal (nullptr after the report).
  IVertexBuffer* GetVB(UINT count, DWORD fvf, DWORD usage, D3DPOOL pool, const BMParamClass* record = nullptr);
  // Format 0: 16-bit indices for fewer than 65535 indices, else 32-bit.
  IIndexBuffer* GetIB(UINT count, D3DFORMAT format, D3DPOOL pool);
  // The device's index buffer, unless the same chunk was set last.
  void SetIndices(IIndexBuffer* chunk);
  // Every manager's chunk table to the plain log, one text per manager.
  void Dump();
  std::vector<std::string> DumpTexts() const;

  const std::vector<BufferChunkManagerClass*>& VertexManagers() const { return vbManagers_; }
  const std::vector<IndexBufferChunkManagerClass*>& IndexManagers() const { return ibManagers_; }

 private:
  UINT minVertices_;
  UINT minIndices_;
  std::vector<BufferChunkManagerClass*> vbManagers_;
  std::vector<IndexBufferChunkManagerClass*> ibManagers_;
  IIndexBuffer* currentIndices_ = nullptr;
};

// The one buffers manager (2000 vertices, 1000 indices at least per device buffer).
extern BuffersManagerClass* BuffersManager;

// Where Dump writes (tests); nullptr restores the plain log.
using DumpWriterFn = void (*)(const std::string& text);
void SetBuffersDumpWriter(DumpWriterFn writer);
