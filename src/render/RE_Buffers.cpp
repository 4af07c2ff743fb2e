/*
 * Hands out vertex and index storage as chunks cut from shared Direct3D buffers. A request first
 * tries the existing chunk managers it may share, and when none has a large enough free chunk it
 * gets a new manager with a device buffer of its own. A chunk keeps only a start and a count in
 * elements; its manager holds the buffer and the stride, so locking a chunk means turning those
 * into a byte range. Releasing a chunk only marks it free for the next first-fit search, while the
 * device buffer stays. The Direct3D device has to exist before the first request.
 */
#include "render/RE_Buffers.h"

#include <algorithm>
#include <cstring>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "render/RE_D3DRoutine.h"

// Built during static initialisation, before there is a device; that works because the constructor
// only stores the two minimum sizes.
BuffersManagerClass* BuffersManager = new BuffersManagerClass(2000, 1000);

namespace {

// Null means the plain log: Dump picks WriteLog at the moment of writing.
DumpWriterFn g_dumpWriter = nullptr;

std::string Num(uint64_t v) { return Int64ToStr(int64_t(v)); }

// A carriage return stands between lines only, so the text neither starts nor ends with one and an
// empty list gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\r';
    text += lines[i];
  }
  return text;
}

// Turns (first, count) within a chunk of `chunkCount` elements into the range to lock:
// count 0 means up to the chunk's end. False (after the report) when the range leaves
// the chunk, which would write over another object's data in the shared buffer.
bool ChunkRange(const char* cls, UINT chunkCount, UINT first, UINT& count) {
  // With 30 elements in the chunk, first 10 and count 0 become count 20. A first beyond the end
  // leaves count at 0, since the subtraction would wrap; the check below then refuses the range.
  if (count == 0 && first <= chunkCount) count = chunkCount - first;
  // The sum is made in 64 bits because two large 32-bit values could wrap to a small one and pass
  // the test.
  if (uint64_t(first) + count > chunkCount) {
    EngineError(std::string(cls) + ".Lock: range outside the chunk: first(" + Num(first) + ") + count(" + Num(count) +
                    ") > chunk count(" + Num(chunkCount) + ")",
                "mhl");
    return false;
  }
  return true;
}

// A lock of a chunk's range in its shared device buffer, in chunk elements of `stride`
// bytes. `rangeText` names the range in the report of a lock past the device buffer.
template <class Desc, class Buffer>
HRESULT LockChunk(const char* cls, const char* rangeText, Buffer* buffer, uint64_t stride, UINT start,
                  UINT chunkCount, void*& data, UINT first, UINT count, DWORD flags, int& emptyLocks) {
  // Cleared first, so the caller sees a null pointer after each refusal and after an empty lock.
  data = nullptr;
  if (!ChunkRange(cls, chunkCount, first, count)) return D3DERR_INVALIDCALL;
  // The chunk's bounds were checked above; this second check compares the range with the size the
  // device itself reports for the buffer.
  Desc desc{};
  buffer->GetDesc(&desc);
  // Bytes from the start of the device buffer to the end of the range. With stride 24, start 100,
  // first 10 and count 5 this is 24 * 115 = 2760, and the lock below covers 120 bytes from offset
  // 2640.
  const uint64_t needed = stride * (uint64_t(first) + start + count);
  if (desc.Size < needed) {
    EngineError(std::string(cls) + ".Lock crash: desc.Size(" + Num(desc.Size) + ")<=(size * (" + rangeText + "))(" +
                    Num(needed) + ")",
                "mhl");
    return D3DERR_INVALIDCALL;
  }
  if (count == 0) {
    // Nothing to lock; a lock of no bytes would mean the whole buffer to the device.
    ++emptyLocks;
    // The caller gets success with a null pointer, so it has to test the pointer before writing.
    // It still calls Unlock, which takes this lock off the counter.
    return D3D_OK;
  }
  return buffer->Lock(UINT(stride * (uint64_t(first) + start)), UINT(stride * count), &data, flags);
}

// Pairs each unlock with either a counted empty lock or a device lock. Empty ones are used up
// first; as both kinds are only counted, the device still receives one Unlock per real Lock when
// the two overlap. A Lock that failed was counted nowhere and must not be unlocked.
template <class Buffer>
void UnlockChunk(const char* text, Buffer* buffer, int& emptyLocks) {
  if (emptyLocks > 0) {
    --emptyLocks;
    return;
  }
  // The report's texts are made only for a failure: unlocking is on every frame's path.
  const HRESULT hr = buffer->Unlock();
  if (hr != D3D_OK) CheckDXResult(hr, text, "mhl");
}

}  // namespace

void SetBuffersDumpWriter(DumpWriterFn writer) { g_dumpWriter = writer; }

// ---------------------------------------------------------------- VertexBufferClass

VertexBufferClass::VertexBufferClass(BufferChunkManagerClass* manager, UINT start, UINT count)
    : start_(start), count_(count), manager_(manager) {}

// The casts matter: with several base classes each interface has its own address inside the
// object, so a plain copy of this would give callers the wrong method table.
HRESULT VertexBufferClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IVertexBuffer) {
    *out = static_cast<IVertexBuffer*>(this);
    return S_OK;
  }
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// Gives the whole shared buffer with a reference added, which the caller has to release. The
// chunk's own data begins at GetStart() vertices into it.
void VertexBufferClass::GetBuffer(IDirect3DVertexBuffer9*& buffer) {
  buffer = manager_->Buffer();
  if (buffer) buffer->AddRef();
}

DWORD VertexBufferClass::GetFVF() { return manager_->GetFVF(); }
DWORD VertexBufferClass::GetStride() { return manager_->GetStride(); }

HRESULT VertexBufferClass::Lock(void*& data, UINT first, UINT count, DWORD flags) {
  return LockChunk<D3DVERTEXBUFFER_DESC>("VertexBufferClass", "StartIndex+_vertFrom+_vertCount", manager_->Buffer(),
                                         manager_->GetStride(), start_, count_, data, first, count, flags, emptyLocks_);
}

void VertexBufferClass::Unlock() { UnlockChunk("VertexBufferClass.Unlock", manager_->Buffer(), emptyLocks_); }

// The flag is set before merging, so the merged range is already free when Defragment returns.
// This object survives its own merge, but the release of a neighbour may absorb it later, so the
// caller must not use it afterwards.
void VertexBufferClass::ReleaseChunk() {
  free_ = 1;
  manager_->Defragment(this);
}

// Asks the owner for a chunk with the same format, usage and pool, then copies through two
// overlapping locks. The new chunk may lie in the same device buffer as this one, so both locks
// can be open on one buffer at a time.
void VertexBufferClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  copy = nullptr;
  IVertexBuffer* chunk =
      manager_->Owner()->GetVB(count_, manager_->GetFVF(), manager_->GetUsage(), manager_->GetPool());
  if (!chunk) return;
  void* to = nullptr;
  void* from = nullptr;
  if (SUCCEEDED(chunk->Lock(to, 0, 0, 0))) {
    if (SUCCEEDED(Lock(from, 0, 0, 0))) {
      // A chunk of no vertices locks successfully with null pointers, and the copy is then
      // skipped. Otherwise 100 vertices of 24 bytes copy 2400 bytes.
      if (to && from) std::memcpy(to, from, size_t(manager_->GetStride()) * count_);
      Unlock();
    }
    chunk->Unlock();
  }
  copy = chunk;
}

// ---------------------------------------------------------------- IndexBufferClass

IndexBufferClass::IndexBufferClass(IndexBufferChunkManagerClass* manager, UINT start, UINT count)
    : start_(start), count_(count), manager_(manager) {}

HRESULT IndexBufferClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IIndexBuffer) {
    *out = static_cast<IIndexBuffer*>(this);
    return S_OK;
  }
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void IndexBufferClass::GetBuffer(IDirect3DIndexBuffer9*& buffer) {
  buffer = manager_->Buffer();
  if (buffer) buffer->AddRef();
}

DWORD IndexBufferClass::GetStride() { return manager_->GetStride(); }

HRESULT IndexBufferClass::Lock(void*& data, UINT first, UINT count, DWORD flags) {
  return LockChunk<D3DINDEXBUFFER_DESC>("IndexBufferClass", "StartIndex+_From+_Count", manager_->Buffer(),
                                        manager_->GetStride(), start_, count_, data, first, count, flags, emptyLocks_);
}

void IndexBufferClass::Unlock() { UnlockChunk("IndexBufferClass.Unlock", manager_->Buffer(), emptyLocks_); }

// Scans the whole chunk under a read-only lock; indices 7, 3, 9 give a minimum of 3 and a maximum
// of 9. If the lock fails the earlier values stay. The results are a snapshot, so it has to be
// called again after the data changes.
void IndexBufferClass::CalcMinMax() {
  void* data = nullptr;
  if (FAILED(Lock(data, 0, 0, D3DLOCK_READONLY))) return;
  maxIndex_ = 0;
  // Start value above the indices expected, so the first one read replaces it. With no data it
  // stays, leaving the minimum larger than the maximum.
  minIndex_ = 0x0FFFFFFF;
  if (data)
    for (UINT i = 0; i < count_; ++i) {
      DWORD v = GetIndex(data, i);
      maxIndex_ = std::max(maxIndex_, v);
      minIndex_ = std::min(minIndex_, v);
    }
  Unlock();
}

// Position counts from the given pointer, not from the chunk's start, and is not checked, so the
// caller keeps it inside the range it locked. The element width follows the manager's stride.
DWORD IndexBufferClass::GetIndex(const void* data, UINT position) {
  if (manager_->GetStride() == 4) return static_cast<const uint32_t*>(data)[position];
  return static_cast<const uint16_t*>(data)[position];
}

void IndexBufferClass::SetIndex(void* data, UINT position, DWORD value) {
  if (manager_->GetStride() == 4) {
    static_cast<uint32_t*>(data)[position] = value;
    return;
  }
  // The store comes before the report: 0x12345 is written as 0x2345 and then reported.
  static_cast<uint16_t*>(data)[position] = uint16_t(value & 0xFFFF);
  if (value > 0xFFFF) EngineError("IndexBufferClass.SetIndex: _value > $FFFF (GetFORMAT = D3DFMT_INDEX16)", "mhl");
}

void IndexBufferClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  copy = nullptr;
  // The format is passed explicitly, so a 32-bit chunk of 100 indices gets a 32-bit copy; format 0
  // would have chosen 16 bits by the count and the byte copy below would no longer fit.
  IIndexBuffer* chunk = manager_->Owner()->GetIB(count_, manager_->GetFormat(), manager_->GetPool());
  if (!chunk) return;
  void* to = nullptr;
  void* from = nullptr;
  if (SUCCEEDED(chunk->Lock(to, 0, 0, 0))) {
    if (SUCCEEDED(Lock(from, 0, 0, 0))) {
      if (to && from) std::memcpy(to, from, size_t(manager_->GetStride()) * count_);
      Unlock();
    }
    chunk->Unlock();
  }
  // The stored range is carried over instead of being computed again, so the copy's range is only
  // as current as the source's. The cast relies on GetIB handing out IndexBufferClass objects.
  auto* c = static_cast<IndexBufferClass*>(chunk->GetSelf());
  c->minIndex_ = minIndex_;
  c->maxIndex_ = maxIndex_;
  copy = chunk;
}

// ---------------------------------------------------------------- BufferChunkManagerClass

BufferChunkManagerClass::~BufferChunkManagerClass() {
  for (VertexBufferClass* c : chunks_) c->Free();
  chunks_.clear();
  if (buffer_) buffer_->Release();
}

// Records the buffer's kind, makes the device buffer and covers it with one free chunk. The format
// has to be set before GetStride is used for the size. On failure the chunk list stays empty, and
// the caller deletes the manager.
bool BufferChunkManagerClass::Init(DWORD fvf, BuffersManagerClass* owner, DWORD usage, D3DPOOL pool, UINT capacity) {
  owner_ = owner;
  SetFVF(fvf);
  SetPool(pool);
  SetUsage(usage);
  if (!d3dd) {
    EngineError("BufferChunkManagerClass.Init: d3dd = nil", "mhl");
    return false;
  }
  HRESULT hr = d3dd->CreateVertexBuffer(GetStride() * capacity, usage, fvf, pool, &buffer_, nullptr);
  // The chunk tables are written before the error report, so they show what occupies video memory
  // at the moment of failure.
  if (hr == D3DERR_OUTOFVIDEOMEMORY && owner_) owner_->Dump();
  if (FAILED(hr) || !buffer_) {
    buffer_ = nullptr;
    // A call that succeeds but gives no buffer is reported as E_FAIL, so the report never carries
    // a success code.
    DXResultError("BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer()", FAILED(hr) ? hr : E_FAIL, "mhl");
    return false;
  }
  capacity_ = capacity;
  chunks_.push_back(new VertexBufferClass(this, 0, capacity));
  return true;
}

// Takes the first free chunk that is large enough, not the best fitting one. The split must
// precede clearing the free flag, because SplitChunk refuses a used chunk. It also inserts into
// the list being walked, so the loop has to return straight after it.
bool BufferChunkManagerClass::AllocChunk(UINT count, IVertexBuffer*& chunk) {
  chunk = nullptr;
  for (VertexBufferClass* c : chunks_)
    if (c->IsFree() && c->count_ >= count) {
      SplitChunk(c, count);
      c->free_ = 0;
      chunk = c;
      return true;
    }
  return false;
}

void BufferChunkManagerClass::SplitChunk(VertexBufferClass* chunk, UINT count) {
  auto it = std::find(chunks_.begin(), chunks_.end(), chunk);
  if (it == chunks_.end()) {
    EngineError("BufferChunkManagerClass.SplitChunk: no such chunk in list", "mhl");
    return;
  }
  if (!chunk->IsFree()) {
    EngineError("BufferChunkManagerClass.SplitChunk: not chunk.IsFree", "mhl");
    return;
  }
  if (chunk->count_ < count) {
    EngineError("BufferChunkManagerClass.SplitChunk: not enought vertCount", "mhl");
    return;
  }
  // The remainder is kept even when empty: the chunks tile the buffer.
  chunks_.insert(it + 1, new VertexBufferClass(this, chunk->start_ + count, chunk->count_ - count));
  // Trimmed only after the remainder was computed from the old count. Taking 300 from a chunk at
  // 500 with count 1500 leaves 500 to 799 here and a free chunk at 800 with count 1200.
  chunk->count_ = count;
}

// Widens the released chunk over a free neighbour on either side. Free at 0 with count 100,
// released at 100 with count 50 and free at 150 with count 1850 become one chunk at 0 with count
// 2000. One step each way is enough, because earlier releases left no two free chunks side by
// side.
void BufferChunkManagerClass::Defragment(VertexBufferClass* chunk) {
  auto it = std::find(chunks_.begin(), chunks_.end(), chunk);
  if (it == chunks_.end()) {
    EngineError("BufferChunkManagerClass.Defragment: no such chunk: engine VB crash call orrin", "mhl");
    return;
  }
  if (it != chunks_.begin() && (*(it - 1))->IsFree()) {
    VertexBufferClass* prev = *(it - 1);
    chunk->start_ = prev->start_;
    chunk->count_ += prev->count_;
    // The erase returns the position of the released chunk, which keeps the iterator usable for
    // the look at the next neighbour.
    it = chunks_.erase(it - 1);
    prev->Free();
  }
  if (it + 1 != chunks_.end() && (*(it + 1))->IsFree()) {
    VertexBufferClass* next = *(it + 1);
    chunk->count_ += next->count_;
    chunks_.erase(it + 1);
    next->Free();
  }
}

// Starts and counts are in vertices, and empty remainders are listed too, so the counts add up to
// the capacity.
std::string BufferChunkManagerClass::DumpText() const {
  std::vector<std::string> lines{"[BCM begin dump] pool: " + PoolToText(GetPool())};
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const VertexBufferClass* c = chunks_[i];
    lines.push_back("chunk: index: " + Num(i) + ", fvf: " + FVFToText(GetFVF()) +
                    (c->IsFree() ? ", status: free" : ", status: used") + ", start: " + Num(c->start_) +
                    ", count: " + Num(c->count_));
  }
  lines.push_back("[BCM end dump]");
  return JoinLines(lines);
}

// ---------------------------------------------------------------- IndexBufferChunkManagerClass

IndexBufferChunkManagerClass::~IndexBufferChunkManagerClass() {
  for (IndexBufferClass* c : chunks_) c->Free();
  chunks_.clear();
  if (buffer_) buffer_->Release();
}

bool IndexBufferChunkManagerClass::Init(D3DFORMAT format, BuffersManagerClass* owner, D3DPOOL pool, UINT capacity) {
  owner_ = owner;
  SetPool(pool);
  SetFormat(format);
  if (!d3dd) {
    EngineError("IndexBufferChunkManagerClass.Init: d3dd = nil", "mhl");
    return false;
  }
  // Usage is always 0 here, so index buffers are never dynamic and usage plays no part in choosing
  // a manager.
  HRESULT hr = d3dd->CreateIndexBuffer(GetStride() * capacity, 0, format, pool, &buffer_, nullptr);
  if (FAILED(hr) || !buffer_) {
    buffer_ = nullptr;
    DXResultError("IndexBufferChunkManagerClass.Init: d3dd.CreateIndexBuffer()", FAILED(hr) ? hr : E_FAIL, "mhl");
    return false;
  }
  capacity_ = capacity;
  chunks_.push_back(new IndexBufferClass(this, 0, capacity));
  return true;
}

// First fit as for vertices, but released index chunks are not merged. A released chunk of 300 can
// serve a request for 200, leaving 100 free, yet never one for 400, even with free space beside
// it.
bool IndexBufferChunkManagerClass::AllocChunk(UINT count, IIndexBuffer*& chunk) {
  chunk = nullptr;
  for (IndexBufferClass* c : chunks_)
    if (c->IsFree() && c->count_ >= count) {
      SplitChunk(c, count);
      c->free_ = 0;
      chunk = c;
      return true;
    }
  return false;
}

void IndexBufferChunkManagerClass::SplitChunk(IndexBufferClass* chunk, UINT count) {
  auto it = std::find(chunks_.begin(), chunks_.end(), chunk);
  if (it == chunks_.end()) {
    EngineError("IndexBufferChunkManagerClass.SplitChunk: no such chunk in list", "mhl");
    return;
  }
  if (!chunk->IsFree()) {
    EngineError("IndexBufferChunkManagerClass.SplitChunk: not chunk.IsFree", "mhl");
    return;
  }
  if (chunk->count_ < count) {
    EngineError("IndexBufferChunkManagerClass.SplitChunk: not enought vertCount", "mhl");
    return;
  }
  chunks_.insert(it + 1, new IndexBufferClass(this, chunk->start_ + count, chunk->count_ - count));
  chunk->count_ = count;
}

std::string IndexBufferChunkManagerClass::DumpText() const {
  std::vector<std::string> lines{std::string("[BCM IB begin dump]") + (GetStride() == 2 ? ", fmt16" : ", fmt32")};
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const IndexBufferClass* c = chunks_[i];
    lines.push_back("chunk: index: " + Num(i) + ", start: " + Num(c->start_) + ", count: " + Num(c->count_) +
                    (c->IsFree() ? ", status: free" : ", status: used"));
  }
  lines.push_back("[BCM IB end dump]");
  return JoinLines(lines);
}

// ---------------------------------------------------------------- BuffersManagerClass

BuffersManagerClass::BuffersManagerClass(UINT minVertices, UINT minIndices)
    : minVertices_(minVertices), minIndices_(minIndices) {}

// Deleting a manager also gives up its device buffer, so chunks handed out earlier must no longer
// be in use.
BuffersManagerClass::~BuffersManagerClass() {
  for (BufferChunkManagerClass* m : vbManagers_) delete m;
  for (IndexBufferChunkManagerClass* m : ibManagers_) delete m;
  if (BuffersManager == this) BuffersManager = nullptr;
}

IVertexBuffer* BuffersManagerClass::GetVB(UINT count, DWORD fvf, DWORD usage, D3DPOOL pool,
                                          const BMParamClass* record) {
  // The record is applied before the search, so its values decide both which managers match and
  // how a new buffer is made.
  if (record) {
    if (record->_Is(BM_USEPOOL)) pool = record->GetPool();
    if (record->_Is(BM_USEFVF)) fvf = record->GetFVF();
    if (record->_Is(BM_USEUSAGE)) usage = record->GetUsage();
  }
  IVertexBuffer* chunk = nullptr;
  auto sameKind = [&](const BufferChunkManagerClass* m) {
    return m->GetFVF() == fvf && m->GetPool() == pool && m->GetUsage() == usage;
  };
  UINT capacity;
  // A fresh dynamic buffer holds exactly the requested count, yet allocating splits it into a used
  // chunk and an empty free one. The list therefore has two entries while in use, and returns to
  // one when the release merges them.
  if (usage & D3DUSAGE_DYNAMIC) {
    // A dynamic buffer is shared only while none of it is in use.
    for (BufferChunkManagerClass* m : vbManagers_)
      if (sameKind(m) && m->Chunks().size() == 1 && m->AllocChunk(count, chunk)) return chunk;
    capacity = count;
  } else {
    for (BufferChunkManagerClass* m : vbManagers_)
      if (sameKind(m) && m->AllocChunk(count, chunk)) return chunk;
    // Small requests leave room for later ones: 500 vertices with a minimum of 2000 make a buffer
    // of 2000, with 1500 still free.
    capacity = std::max(count, minVertices_);
  }
  auto* m = new BufferChunkManagerClass;
  if (!m->Init(fvf, this, usage, pool, capacity)) {
    delete m;
    return nullptr;
  }
  vbManagers_.push_back(m);
  // Cannot fail for want of space: the new manager has a single free chunk at least as large as
  // the count.
  if (!m->AllocChunk(count, chunk)) EngineError("BuffersManagerClass.GetVB: vbchunkman.AllocChunk", "mhl");
  return chunk;
}

IIndexBuffer* BuffersManagerClass::GetIB(UINT count, D3DFORMAT format, D3DPOOL pool) {
  // By the number of indices, not by their values.
  if (format == 0) format = count < 65535 ? D3DFMT_INDEX16 : D3DFMT_INDEX32;
  IIndexBuffer* chunk = nullptr;
  UINT capacity;
  // System memory requests skip the search and get a buffer of exactly their own size.
  if (pool == D3DPOOL_SYSTEMMEM) {
    capacity = count;
  } else {
    // The pool of a manager is not compared.
    for (IndexBufferChunkManagerClass* m : ibManagers_)
      if (m->GetFormat() == format && m->AllocChunk(count, chunk)) return chunk;
    capacity = std::max(count, minIndices_);
  }
  auto* m = new IndexBufferChunkManagerClass;
  if (!m->Init(format, this, pool, capacity)) {
    delete m;
    return nullptr;
  }
  ibManagers_.push_back(m);
  if (!m->AllocChunk(count, chunk)) EngineError("BuffersManagerClass.GetIB: ibchunkman.AllocChunk", "mhl");
  return chunk;
}

// Compares chunks, not device buffers, so two chunks of one buffer still cause a device call each.
// The whole shared buffer is bound, and the draw call has to add the chunk's start itself. A null
// chunk unbinds the indices. Code that sets indices on the device directly would leave the
// remembered chunk stale.
void BuffersManagerClass::SetIndices(IIndexBuffer* chunk) {
  if (chunk == currentIndices_ || !d3dd) return;
  currentIndices_ = chunk;
  IDirect3DIndexBuffer9* buffer = nullptr;
  if (chunk) buffer = static_cast<IndexBufferClass*>(chunk->GetSelf())->Manager()->Buffer();
  d3dd->SetIndices(buffer);
}

// The four marker texts appear even without managers; one vertex and two index managers give seven
// texts.
std::vector<std::string> BuffersManagerClass::DumpTexts() const {
  std::vector<std::string> texts{"[BMC VB DUMP BEGIN]"};
  for (const BufferChunkManagerClass* m : vbManagers_) texts.push_back(m->DumpText());
  texts.push_back("[BMC VB DUMP END]");
  texts.push_back("[BMC IB DUMP BEGIN]");
  for (const IndexBufferChunkManagerClass* m : ibManagers_) texts.push_back(m->DumpText());
  texts.push_back("[BMC IB DUMP END]");
  return texts;
}

void BuffersManagerClass::Dump() {
  for (const std::string& text : DumpTexts()) (g_dumpWriter ? g_dumpWriter : &WriteLog)(text);
}
