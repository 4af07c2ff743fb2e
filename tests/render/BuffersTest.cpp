// Chunks of shared device buffers: first fit and split, merging of released vertex
// chunks, the reuse rules of dynamic and index buffers, locks bounded by the chunk, and
// the dump.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/RecordingSink.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RenderTestSupport.h"

namespace {

// Exercises the pool that cuts shared device buffers into chunks. GetVB and GetIB look for a
// manager whose buffer suits the request, split a free chunk of it, or create a new manager with
// its own device buffer; releasing a vertex chunk joins it with free neighbours, while index
// chunks keep their borders. Tiles turns a manager's chunk list into plain ranges, so a test
// compares the whole division of a buffer at once. The test device counts calls and can be told to
// fail, and a RecordingSink catches fatal reports. Chunks belong to the pool, which TearDown
// deletes before the device goes.
struct Range {
  UINT start, count;
  bool free;
  bool operator==(const Range&) const = default;
};

// Ranges are taken in list order without sorting, so comparing them also checks that the list
// follows the buffer from start to end.
std::vector<Range> Tiles(const BufferChunkManagerClass* m) {
  std::vector<Range> out;
  for (auto* c : m->Chunks()) out.push_back({c->GetStart(), c->GetCount(), c->IsFree()});
  return out;
}

std::vector<Range> Tiles(const IndexBufferChunkManagerClass* m) {
  std::vector<Range> out;
  for (auto* c : m->Chunks()) out.push_back({c->GetStart(), c->Count(), c->IsFree()});
  return out;
}

// Gives the byte size of the whole device buffer behind a chunk, not of the chunk. The buffer
// reference obtained here is released again, so the pool's count is unchanged.
UINT DeviceSize(IVertexBuffer* chunk) {
  IDirect3DVertexBuffer9* b = nullptr;
  chunk->GetBuffer(b);
  D3DVERTEXBUFFER_DESC d{};
  b->GetDesc(&d);
  b->Release();
  return d.Size;
}

// Hears the end of the objects it subscribed to.
class Watcher : public TEngineObject {
 public:
  // Counting comes first, then the base class gets the message too, so its own handling of links
  // still runs.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    if (code == EM_SENDER_IS_NO_LONGER_EXISTS) ++ended;
    TEngineObject::Message(sender, code, param);
  }
  int ended = 0;
};

// The dump writer is a plain function without a context argument, so its output has to land in a
// global. Tests clear it before they dump.
std::vector<std::string> g_dump;
void CollectDump(const std::string& text) { g_dump.push_back(text); }

class BuffersTest : public rendertest::DeviceStateTest {
 protected:
  // The pool goes before the base class tears down the device its buffers came from. The writer is
  // reset because it is set outside the fixture and would stay for later tests.
  void TearDown() override {
    delete pool_;
    SetBuffersDumpWriter(nullptr);
    DeviceStateTest::TearDown();
  }
  // Shared buffers hold 2000 vertices or 1000 indices; larger requests get a buffer of their own
  // size.
  BuffersManagerClass* pool_ = new BuffersManagerClass(2000, 1000);
};

TEST_F(BuffersTest, SmallRequestsShareOneBufferFirstFit) {
  IVertexBuffer* a = pool_->GetVB(100, 0x242, 0, D3DPOOL_MANAGED);
  IVertexBuffer* b = pool_->GetVB(100, 0x242, 0, D3DPOOL_MANAGED);
  ASSERT_EQ(pool_->VertexManagers().size(), 1u);
  EXPECT_EQ(a->GetStart(), 0u);
  EXPECT_EQ(b->GetStart(), 100u);
  EXPECT_EQ(a->GetStride(), 32u);
  EXPECT_EQ(a->GetFVF(), 0x242u);
  EXPECT_EQ(DeviceSize(a), 2000u * 32);
  // Each request is cut from the front of the free tail: 2000 - 100 - 100 leaves 1800 from vertex
  // 200 on.
  EXPECT_EQ(Tiles(pool_->VertexManagers()[0]), (std::vector<Range>{{0, 100, false}, {100, 100, false}, {200, 1800, true}}));

  // Another usage, pool or format is another buffer.
  pool_->GetVB(10, 0x242, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
  pool_->GetVB(10, 0x242, 0, D3DPOOL_DEFAULT);
  pool_->GetVB(10, 0x142, 0, D3DPOOL_MANAGED);
  // One manager from before plus one for each of the three requests that differ in usage, pool or
  // format.
  EXPECT_EQ(pool_->VertexManagers().size(), 4u);
  EXPECT_EQ(dev->Count("CreateVertexBuffer"), 4);

  // A record's set fields replace the arguments.
  BMParamClass record;
  record.SetFVF(0x142);
  record.SetPool(D3DPOOL_MANAGED);
  // The record replaces format and pool, but its usage was never set, so the argument 0 still
  // counts. The request therefore matches the 0x142 managed buffer made just before.
  IVertexBuffer* r = pool_->GetVB(5, 0x242, 0, D3DPOOL_DEFAULT, &record);
  EXPECT_EQ(r->GetFVF(), 0x142u);
  // Its first 10 vertices are taken, so this chunk begins at 10.
  EXPECT_EQ(r->GetStart(), 10u);
  EXPECT_EQ(pool_->VertexManagers().size(), 4u);
}

TEST_F(BuffersTest, ALargeRequestGetsABufferOfItsOwnSizeWithAnEmptyRemainder) {
  IVertexBuffer* big = pool_->GetVB(2500, 0x142, 0, D3DPOOL_MANAGED);
  // 2500 vertices exceed the shared size of 2000, so the device buffer is made for exactly 2500 of
  // 24 bytes, 60000 in all.
  EXPECT_EQ(DeviceSize(big), 2500u * 24);
  EXPECT_EQ(Tiles(pool_->VertexManagers()[0]), (std::vector<Range>{{0, 2500, false}, {2500, 0, true}}));
  // Releasing it merges the empty remainder back.
  big->ReleaseChunk();
  EXPECT_EQ(Tiles(pool_->VertexManagers()[0]), (std::vector<Range>{{0, 2500, true}}));
}

TEST_F(BuffersTest, ReleasedVertexChunksMergeWithFreeNeighbours) {
  IVertexBuffer* a = pool_->GetVB(100, 0x242, 0, D3DPOOL_MANAGED);
  IVertexBuffer* b = pool_->GetVB(100, 0x242, 0, D3DPOOL_MANAGED);
  IVertexBuffer* c = pool_->GetVB(100, 0x242, 0, D3DPOOL_MANAGED);
  const BufferChunkManagerClass* m = pool_->VertexManagers()[0];
  Watcher* watcher = new Watcher;
  // The link makes the watcher hear when B's object ends, which the ranges alone would not show.
  watcher->Link(b);

  b->ReleaseChunk();
  // C is still in use between B and the free tail, so B has no free neighbour and stays a range of
  // its own.
  EXPECT_EQ(Tiles(m), (std::vector<Range>{{0, 100, false}, {100, 100, true}, {200, 100, false}, {300, 1700, true}}));
  a->ReleaseChunk();  // A absorbs B, whose object ends at once
  EXPECT_EQ(watcher->ended, 1);
  EXPECT_EQ(Tiles(m), (std::vector<Range>{{0, 200, true}, {200, 100, false}, {300, 1700, true}}));
  // The chunk being released is the one that survives a merge; the neighbour's object is
  // destroyed. Pointers to absorbed chunks must not be used afterwards.
  EXPECT_EQ(m->Chunks()[0], a->GetSelf());
  c->ReleaseChunk();  // both sides free
  // C takes in 0 to 200 on its left and 300 to 2000 on its right, so its start moves from 200 to
  // 0. A's object is gone from here on.
  EXPECT_EQ(Tiles(m), (std::vector<Range>{{0, 2000, true}}));
  EXPECT_EQ(m->Chunks()[0], c->GetSelf());
  watcher->Free();
}

TEST_F(BuffersTest, DynamicBuffersAreSharedOnlyWhenUnused) {
  IVertexBuffer* d1 = pool_->GetVB(50, 0x144, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  // Dynamic buffers are made to the size of the request, 50 x 28 = 1400 bytes, not to the shared
  // 2000 vertices.
  EXPECT_EQ(DeviceSize(d1), 50u * 28);
  IVertexBuffer* d2 = pool_->GetVB(30, 0x144, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  // D1 fills its buffer and is in use, so the second request opens another.
  ASSERT_EQ(pool_->VertexManagers().size(), 2u);
  EXPECT_EQ(DeviceSize(d2), 30u * 28);
  d1->ReleaseChunk();
  // The first buffer is whole again and takes a request that fits.
  IVertexBuffer* d3 = pool_->GetVB(40, 0x144, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  EXPECT_EQ(pool_->VertexManagers().size(), 2u);
  // D3 took 40 of the 50 vertices in the first buffer, so 10 remain free there, which matters for
  // the next request.
  EXPECT_EQ(d3->GetSelf()->GetSelf(), pool_->VertexManagers()[0]->Chunks()[0]);
  // Even with room left, a buffer with a chunk in use is not shared.
  pool_->GetVB(5, 0x144, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  // Five vertices would fit into those 10, but both buffers have a chunk in use, so a third one is
  // created.
  EXPECT_EQ(pool_->VertexManagers().size(), 3u);
}

TEST_F(BuffersTest, IndexFormatFollowsTheCount) {
  IIndexBuffer* small = pool_->GetIB(65534, 0, D3DPOOL_MANAGED);
  IIndexBuffer* large = pool_->GetIB(65535, 0, D3DPOOL_MANAGED);
  // With format 0 the number of indices picks the width: 65534 still gets two bytes each, 65535
  // gets four. The index values play no part, so a caller with few but large indices has to ask
  // for the wide format.
  EXPECT_EQ(small->GetStride(), 2u);
  EXPECT_EQ(large->GetStride(), 4u);
  ASSERT_EQ(pool_->IndexManagers().size(), 2u);
  // More than the shared 1000, so the capacity equals the request.
  EXPECT_EQ(pool_->IndexManagers()[1]->Capacity(), 65535u);
  // An explicit format is taken as given, and shares a buffer of that format.
  IIndexBuffer* asked = pool_->GetIB(10, D3DFMT_INDEX32, D3DPOOL_MANAGED);
  IIndexBuffer* again = pool_->GetIB(10, D3DFMT_INDEX32, D3DPOOL_MANAGED);
  EXPECT_EQ(asked->GetStride(), 4u);
  // The large 32-bit buffer has no room left, so the first request opened a shared one and the
  // second follows it at 10.
  EXPECT_EQ(again->GetStart(), 10u);
  EXPECT_EQ(pool_->IndexManagers().size(), 3u);
}

TEST_F(BuffersTest, IndexChunksAreReusedButNeverMerged) {
  IIndexBuffer* a = pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  IIndexBuffer* b = pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  a->ReleaseChunk();
  b->ReleaseChunk();
  IIndexBuffer* twelve = pool_->GetIB(12, 0, D3DPOOL_MANAGED);
  // The two released chunks of 6 lie side by side at 0 and 6, but are not joined to serve 12. The
  // request goes to the free tail at 18.
  EXPECT_EQ(twelve->GetStart(), 18u);
  // First fit finds the chunk at 0 again and hands out the same object as before.
  EXPECT_EQ(pool_->GetIB(6, 0, D3DPOOL_MANAGED), a);
  IIndexBuffer* four = pool_->GetIB(4, 0, D3DPOOL_MANAGED);
  // The chunk of 6 at index 6 is cut to 4, and a free remainder of 2 is left at 10.
  EXPECT_EQ(four, b);
  // Reusing the released chunk of 6 whole leaves an empty remainder behind it.
  EXPECT_EQ(Tiles(pool_->IndexManagers()[0]), (std::vector<Range>{{0, 6, false},
                                                                   {6, 0, true},
                                                                   {6, 4, false},
                                                                   {10, 2, true},
                                                                   {12, 6, false},
                                                                   {18, 12, false},
                                                                   {30, 970, true}}));
  // System-memory requests always get a buffer of exactly their size; the search of
  // other requests does not look at the pool.
  pool_->GetIB(8, 0, D3DPOOL_SYSTEMMEM);
  ASSERT_EQ(pool_->IndexManagers().size(), 2u);
  // Eight, not the shared 1000.
  EXPECT_EQ(pool_->IndexManagers()[1]->Capacity(), 8u);
  pool_->GetIB(8, 0, D3DPOOL_SYSTEMMEM);
  // An equal request does not reuse the earlier system-memory buffer either.
  EXPECT_EQ(pool_->IndexManagers().size(), 3u);
}

TEST_F(BuffersTest, IndexValuesByFormat) {
  RecordingSink sink;
  IIndexBuffer* ib = pool_->GetIB(3, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  void* data = nullptr;
  // Offset and count 0 lock the whole chunk. SetIndex and GetIndex work on the returned pointer,
  // so they belong between Lock and Unlock.
  ASSERT_EQ(ib->Lock(data, 0, 0, 0), D3D_OK);
  ib->SetIndex(data, 0, 5);
  ib->SetIndex(data, 1, 3);
  ib->SetIndex(data, 2, 9);
  ib->Unlock();
  // The range is worked out once the values are written: 5, 3, 9 gives 3 and 9.
  ib->CalcMinMax();
  EXPECT_EQ(ib->GetMinIndex(), 3u);
  EXPECT_EQ(ib->GetMaxIndex(), 9u);
  EXPECT_TRUE(sink.boxes.empty());

  ASSERT_EQ(ib->Lock(data, 0, 0, 0), D3D_OK);
  ib->SetIndex(data, 1, 70000);  // stored cut to 16 bits, then fatal
  // 70000 - 65536 leaves 4464 in the 16-bit slot.
  EXPECT_EQ(ib->GetIndex(data, 1), 70000u & 0xFFFF);
  ib->Unlock();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "IndexBufferClass.SetIndex: _value > $FFFF (GetFORMAT = D3DFMT_INDEX16)");

  IIndexBuffer* ib32 = pool_->GetIB(2, D3DFMT_INDEX32, D3DPOOL_MANAGED);
  ASSERT_EQ(ib32->Lock(data, 0, 0, 0), D3D_OK);
  ib32->SetIndex(data, 0, 70000);
  // A value above 0x0FFFFFFF must still be found as the maximum, with 70000 as the minimum.
  ib32->SetIndex(data, 1, 0x0FFFFFFF + 5u);
  EXPECT_EQ(ib32->GetIndex(data, 0), 70000u);
  ib32->Unlock();
  ib32->CalcMinMax();
  EXPECT_EQ(ib32->GetMinIndex(), 70000u);
  EXPECT_EQ(ib32->GetMaxIndex(), 0x0FFFFFFF + 5u);
  // The 32-bit buffer took both values without a report; the one box is from the 16-bit case.
  EXPECT_EQ(sink.boxes.size(), 1u);
}

TEST_F(BuffersTest, LocksStayInsideTheChunk) {
  RecordingSink sink;
  IVertexBuffer* a = pool_->GetVB(100, 0x142, 0, D3DPOOL_MANAGED);
  IVertexBuffer* b = pool_->GetVB(100, 0x142, 0, D3DPOOL_MANAGED);
  void* bData = nullptr;
  ASSERT_EQ(b->Lock(bData, 0, 0, 0), D3D_OK);
  // B is filled with a known byte first, so that a write running over from A would show.
  std::memset(bData, 0x5A, 100 * 24);
  b->Unlock();

  // Count 0 is the whole chunk, and no more: writing all of it leaves B alone.
  void* aData = nullptr;
  // Direct3D reads a size of 0 at offset 0 as the entire buffer. The chunk has to turn 0 into its
  // own length, or a lock of A would cover B as well.
  ASSERT_EQ(a->Lock(aData, 0, 0, 0), D3D_OK);
  std::memset(aData, 0x11, 100 * 24);
  a->Unlock();
  ASSERT_EQ(b->Lock(bData, 0, 0, D3DLOCK_READONLY), D3D_OK);
  // Both chunks lie in one device buffer, so their start addresses are A's 100 vertices of 24
  // bytes apart.
  EXPECT_EQ(static_cast<uint8_t*>(bData) - static_cast<uint8_t*>(aData), 100 * 24);
  EXPECT_EQ(static_cast<uint8_t*>(bData)[0], 0x5A);
  b->Unlock();
  // From a first vertex, count 0 runs to the chunk's end.
  void* tail = nullptr;
  ASSERT_EQ(a->Lock(tail, 90, 0, 0), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(tail) - static_cast<uint8_t*>(aData), 90 * 24);
  a->Unlock();
  EXPECT_TRUE(sink.boxes.empty());

  // A range past the chunk is refused before it reaches B's vertices.
  void* past = reinterpret_cast<void*>(1);
  // 90 + 20 = 110 passes the chunk's 100. The pointer starts out non-null to show that a refused
  // lock clears it.
  EXPECT_EQ(a->Lock(past, 90, 20, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(past, nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "VertexBufferClass.Lock: range outside the chunk: first(90) + count(20) > chunk count(100)");
  // The count of 0 does not help here: a first vertex of 101 already lies behind the end.
  EXPECT_EQ(a->Lock(past, 101, 0, 0), D3DERR_INVALIDCALL);

  IIndexBuffer* ib = pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  // 4 + 3 = 7 is one more than the chunk's 6 indices.
  EXPECT_EQ(ib->Lock(past, 4, 3, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(sink.boxes.back().text,
            "IndexBufferClass.Lock: range outside the chunk: first(4) + count(3) > chunk count(6)");
  EXPECT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(dev->Count("Unlock"), 0);

  // An empty chunk locks nothing and unlocks cleanly.
  IVertexBuffer* empty = pool_->GetVB(0, 0x142, 0, D3DPOOL_MANAGED);
  void* none = nullptr;
  // Asking the device for zero bytes would mean the whole buffer, so an empty chunk succeeds
  // without a range to write to.
  EXPECT_EQ(empty->Lock(none, 0, 0, 0), D3D_OK);
  empty->Unlock();
  EXPECT_EQ(sink.boxes.size(), 3u);
}

TEST_F(BuffersTest, CopiesComeFromTheSameManagerWithTheData) {
  IVertexBuffer* a = pool_->GetVB(4, 0x142, 0, D3DPOOL_MANAGED);
  void* data = nullptr;
  ASSERT_EQ(a->Lock(data, 0, 0, 0), D3D_OK);
  // Each x holds the vertex number, so the copy can be checked by its last vertex.
  for (int i = 0; i < 4; ++i) SetVertexPosColorTex(static_cast<VertexPosColorTex*>(data) + i, {float(i), 0, 0}, 7, 0, 0);
  a->Unlock();
  IResourceCopy* rc = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IResourceCopy, reinterpret_cast<void**>(&rc)), S_OK);
  IEngineObject* copyObj = nullptr;
  rc->CreateCopy(nullptr, copyObj);
  IVertexBuffer* copy = nullptr;
  ASSERT_EQ(copyObj->QueryInterface(IID_IVertexBuffer, reinterpret_cast<void**>(&copy)), S_OK);
  // The copy is the next chunk of the same buffer, right behind the original's 4 vertices.
  EXPECT_EQ(copy->GetStart(), 4u);
  EXPECT_EQ(copy->GetCount(), 4u);
  ASSERT_EQ(copy->Lock(data, 0, 0, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<VertexPosColorTex*>(data)[3].x, 3.0f);
  copy->Unlock();

  IIndexBuffer* ib = pool_->GetIB(2, 0, D3DPOOL_MANAGED);
  ASSERT_EQ(ib->Lock(data, 0, 0, 0), D3D_OK);
  ib->SetIndex(data, 0, 7);
  ib->SetIndex(data, 1, 2);
  ib->Unlock();
  // The source needs its range before it is copied; CalcMinMax is not called on the copy, which
  // still reports 2 and 7.
  ib->CalcMinMax();
  ASSERT_EQ(ib->QueryInterface(IID_IResourceCopy, reinterpret_cast<void**>(&rc)), S_OK);
  rc->CreateCopy(nullptr, copyObj);
  IIndexBuffer* ibCopy = nullptr;
  ASSERT_EQ(copyObj->QueryInterface(IID_IIndexBuffer, reinterpret_cast<void**>(&ibCopy)), S_OK);
  EXPECT_EQ(ibCopy->GetStart(), 2u);
  EXPECT_EQ(ibCopy->GetMinIndex(), 2u);
  EXPECT_EQ(ibCopy->GetMaxIndex(), 7u);
  ASSERT_EQ(ibCopy->Lock(data, 0, 0, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(ibCopy->GetIndex(data, 0), 7u);
  ibCopy->Unlock();
}

TEST_F(BuffersTest, IndexBufferChangesSkipTheSameChunk) {
  IIndexBuffer* a = pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  IIndexBuffer* b = pool_->GetIB(6, 0, D3DPOOL_MANAGED);
  pool_->SetIndices(nullptr);  // none is what is set at start
  pool_->SetIndices(a);
  pool_->SetIndices(a);
  pool_->SetIndices(b);  // same device buffer, another chunk
  // Only the first A and then B reach the device. Chunks are compared, not device buffers, so B
  // counts as a change although both share one buffer.
  EXPECT_EQ(dev->Count("SetIndices"), 2);
  pool_->SetIndices(nullptr);
  EXPECT_EQ(dev->Count("SetIndices"), 3);
}

TEST_F(BuffersTest, DumpListsEveryChunk) {
  SetBuffersDumpWriter(&CollectDump);
  g_dump.clear();
  IVertexBuffer* a = pool_->GetVB(100, 0x142, 0, D3DPOOL_MANAGED);
  pool_->GetVB(100, 0x142, 0, D3DPOOL_MANAGED);
  // The next chunk is in use, so this one stays apart from the free tail in the dump.
  a->ReleaseChunk();
  // Released at once, yet the dump shows 6 and 994 apart, since index chunks do not merge.
  pool_->GetIB(6, 0, D3DPOOL_MANAGED)->ReleaseChunk();
  // The count forces 32-bit indices and a buffer of its own, with an empty remainder behind it.
  pool_->GetIB(70000, 0, D3DPOOL_DEFAULT);
  pool_->Dump();
  // The format text ends in its own separator, hence the " | " before ", status" in the expected
  // lines.
  const std::string fvf = "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | TEXCOORDSIZE(2) | ";
  // The writer is called once per heading and once per manager. A manager's chunks arrive in one
  // string with carriage returns between them.
  EXPECT_EQ(g_dump, (std::vector<std::string>{
                        "[BMC VB DUMP BEGIN]",
                        "[BCM begin dump] pool: D3DPOOL_MANAGED\r"
                        "chunk: index: 0, fvf: " + fvf + ", status: free, start: 0, count: 100\r"
                        "chunk: index: 1, fvf: " + fvf + ", status: used, start: 100, count: 100\r"
                        "chunk: index: 2, fvf: " + fvf + ", status: free, start: 200, count: 1800\r"
                        "[BCM end dump]",
                        "[BMC VB DUMP END]",
                        "[BMC IB DUMP BEGIN]",
                        "[BCM IB begin dump], fmt16\r"
                        "chunk: index: 0, start: 0, count: 6, status: free\r"
                        "chunk: index: 1, start: 6, count: 994, status: free\r"
                        "[BCM IB end dump]",
                        "[BCM IB begin dump], fmt32\r"
                        "chunk: index: 0, start: 0, count: 70000, status: used\r"
                        "chunk: index: 1, start: 70000, count: 0, status: free\r"
                        "[BCM IB end dump]",
                        "[BMC IB DUMP END]",
                    }));
}

TEST_F(BuffersTest, OutOfVideoMemoryDumpsBeforeTheFatalReport) {
  RecordingSink sink;
  SetBuffersDumpWriter(&CollectDump);
  g_dump.clear();
  // Gives the dump one manager to list before creation starts to fail.
  pool_->GetVB(10, 0x142, 0, D3DPOOL_MANAGED);
  dev->failCreateVertexBuffer = D3DERR_OUTOFVIDEOMEMORY;
  EXPECT_EQ(pool_->GetVB(10, 0x142, 0, D3DPOOL_DEFAULT), nullptr);
  // Vertex heading, one manager, vertex end, index heading and index end: no index manager exists
  // yet.
  EXPECT_EQ(g_dump.size(), 5u);
  ASSERT_EQ(sink.boxes.size(), 1u);
  // rfind from position 0 tests for a prefix, so whatever follows the error name is left open.
  EXPECT_EQ(sink.boxes[0].text.rfind("BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer()\rD3DERR_OUTOFVIDEOMEMORY", 0),
            0u)
      << sink.boxes[0].text;
  EXPECT_EQ(pool_->VertexManagers().size(), 1u);  // the failed manager is not kept

  // Other failures report without a dump.
  g_dump.clear();
  dev->failCreateVertexBuffer = D3DERR_INVALIDCALL;
  pool_->GetVB(10, 0x142, 0, D3DPOOL_DEFAULT);
  EXPECT_TRUE(g_dump.empty());
  EXPECT_EQ(sink.boxes.size(), 2u);
}

TEST_F(BuffersTest, NoDeviceIsFatal) {
  RecordingSink sink;
  d3dd = nullptr;
  // No manager exists yet, so the request has to create a buffer and meets the missing device. The
  // caller gets null, not an empty chunk.
  EXPECT_EQ(pool_->GetVB(10, 0x142, 0, D3DPOOL_MANAGED), nullptr);
  EXPECT_EQ(pool_->GetIB(10, 0, D3DPOOL_MANAGED), nullptr);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "BufferChunkManagerClass.Init: d3dd = nil");
  EXPECT_EQ(sink.boxes[1].text, "IndexBufferChunkManagerClass.Init: d3dd = nil");
}

TEST_F(BuffersTest, SplitRefusesForeignUsedAndSmallChunks) {
  RecordingSink sink;
  IVertexBuffer* used = pool_->GetVB(10, 0x142, 0, D3DPOOL_MANAGED);
  BufferChunkManagerClass* m = pool_->VertexManagers()[0];
  auto* usedChunk = static_cast<VertexBufferClass*>(used->GetSelf());
  auto* freeChunk = m->Chunks()[1];
  // Made by hand for this manager but never entered in its list, so the manager must not accept
  // it.
  auto* stranger = new VertexBufferClass(m, 0, 5);
  m->SplitChunk(stranger, 1);
  m->SplitChunk(usedChunk, 1);
  // The free tail holds 2000 - 10 = 1990 vertices.
  m->SplitChunk(freeChunk, 5000);
  m->Defragment(stranger);
  ASSERT_EQ(sink.boxes.size(), 4u);
  EXPECT_EQ(sink.boxes[0].text, "BufferChunkManagerClass.SplitChunk: no such chunk in list");
  EXPECT_EQ(sink.boxes[1].text, "BufferChunkManagerClass.SplitChunk: not chunk.IsFree");
  EXPECT_EQ(sink.boxes[2].text, "BufferChunkManagerClass.SplitChunk: not enought vertCount");
  EXPECT_EQ(sink.boxes[3].text, "BufferChunkManagerClass.Defragment: no such chunk: engine VB crash call orrin");
  // Refused calls return before they change anything: the used chunk and the free tail are still
  // the only ones.
  EXPECT_EQ(m->Chunks().size(), 2u);
  // The manager does not know this chunk, so the test has to free it.
  stranger->Free();

  IndexBufferChunkManagerClass* im = nullptr;
  pool_->GetIB(1, 0, D3DPOOL_MANAGED);
  im = pool_->IndexManagers()[0];
  im->SplitChunk(im->Chunks()[0], 1);
  // One index is taken, so 999 are free and 1000 is one too many.
  im->SplitChunk(im->Chunks()[1], 1000);
  EXPECT_EQ(sink.boxes[4].text, "IndexBufferChunkManagerClass.SplitChunk: not chunk.IsFree");
  EXPECT_EQ(sink.boxes[5].text, "IndexBufferChunkManagerClass.SplitChunk: not enought vertCount");
}

}  // namespace
