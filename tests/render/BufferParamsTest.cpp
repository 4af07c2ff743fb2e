// The parameter record refuses fields that were never set; vertex format sizes and texts.
#include <gtest/gtest.h>

#include "../support/RecordingSink.h"
#include "platform/d3d/formats.h"
#include "render/RE_BufferParams.h"

namespace {

// Checks the record that carries buffer parameters, and the helpers that turn a vertex format code
// into a size, a draw layout, a dump text or filled vertex fields. The record's getters report an
// unset field through the fatal path; a RecordingSink declared first catches those reports as
// boxes, so the call returns and the test goes on. GetFVFVertexSize is the common measure: the
// vertex stride and the draw layout are both held against the same byte counts.
TEST(BMParamTest, UnsetFieldsAreFatalWithTheirOwnText) {
  RecordingSink sink;
  BMParamClass p;
  p.GetFormat();
  p.GetFVF();
  p.GetPool();
  p.GetUsage();
  p.GetStride();
  ASSERT_EQ(sink.boxes.size(), 5u);
  EXPECT_EQ(sink.boxes[0].text, "BMParamClass.GetFormat: not _Is(BM_USEFORMAT)");
  EXPECT_EQ(sink.boxes[1].text, "BMParamClass.GetFVF: not _Is(BM_USEFVF)");
  EXPECT_EQ(sink.boxes[2].text, "BMParamClass.GetPool: not _Is(BM_USEPOOL)");
  EXPECT_NE(sink.boxes[3].text.find("BM_USEUSAGE"), std::string::npos);
  EXPECT_EQ(sink.boxes[4].text, "BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first");
  EXPECT_EQ(sink.events.back(), "shutdown");
}

TEST(BMParamTest, StrideComesFromTheFormatOrTheVertexLayout) {
  RecordingSink sink;
  BMParamClass index;
  // A record with a format takes its stride from the index width; setting the format again
  // replaces the earlier one.
  index.SetFormat(D3DFMT_INDEX16);
  EXPECT_EQ(index.GetStride(), 2u);
  index.SetFormat(D3DFMT_INDEX32);
  EXPECT_EQ(index.GetStride(), 4u);
  BMParamClass vertex;
  // Position 12 bytes, diffuse 4 and two texture sets of 8 each make the stride of 32.
  vertex.SetFVF(0x242);
  vertex.SetPool(D3DPOOL_MANAGED);
  vertex.SetUsage(D3DUSAGE_DYNAMIC);
  EXPECT_EQ(vertex.GetStride(), 32u);
  EXPECT_EQ(vertex.GetPool(), D3DPOOL_MANAGED);
  EXPECT_EQ(vertex.GetUsage(), D3DUSAGE_DYNAMIC);
  EXPECT_TRUE(sink.boxes.empty());

  BMParamClass odd;
  odd.SetFormat(D3DFMT_X8R8G8B8);
  // The setter itself reports, since this format has no index width to derive a stride from.
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "BMParamClass.SetFormat: UNKNOWN FORMAT");
  EXPECT_TRUE(odd._Is(BM_USEFORMAT));  // flag and value stay set
  EXPECT_EQ(odd.GetFormat(), D3DFMT_X8R8G8B8);
}

TEST(FvfTest, VertexSizes) {
  const struct {
    DWORD fvf;
    DWORD size;
  } cases[] = {
      {0x242, 32}, {0x142, 24}, {0x1C4, 32}, {0x144, 28}, {0x12, 24}, {0x112, 32}, {0x212, 40}, {0x62, 20},
      {D3DFVF_XYZB3 | D3DFVF_NORMAL, 36},  // 12 + 3 weights + normal
      {D3DFVF_XYZW, 16},
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 12 + 12 + 4},
      {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 28},
  };
  // Worked example: 0x1C4 is a transformed position (16), diffuse (4), specular (4) and one
  // texture set (8), so 32.
  for (const auto& c : cases) EXPECT_EQ(GetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
  EXPECT_EQ(GetTexCoordSize(D3DFVF_TEXCOORDSIZE1(2), 2), 1u);
  // Each set has two bits from bit 16 up, so set 7 uses the topmost pair, bits 30 and 31.
  EXPECT_EQ(GetTexCoordSize(D3DFVF_TEXCOORDSIZE3(7), 7), 3u);
  // Zero bits stand for the default of two coordinates.
  EXPECT_EQ(GetTexCoordSize(0, 5), 2u);
}

// The layout a draw reads and the size the engine allocates are one: the last part ends
// where the vertex does, formats without a position included.
TEST(FvfTest, DrawLayoutAndVertexSizeAgree) {
  const struct {
    DWORD fvf;
    int firstTexOffset;
  } cases[] = {{0x100, 0}, {0x200, 0}, {0x140, 4}, {0x142, 16}, {0x144, 20}, {0x1C4, 24}, {0x252, 28},
               {D3DFVF_XYZW | D3DFVF_TEX1, 16}, {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fvf);
    plat::d3d::VertexLayout l = plat::d3d::LayoutOfFvf(c.fvf);
    // Without a texture set, texSets - 1 below would wrap around to a huge index.
    ASSERT_GE(l.texSets, 1u);
    EXPECT_EQ(l.texOffset[0], c.firstTexOffset);
    const UINT last = l.texSets - 1;
    // texSize counts floats. For 0x252 the last set starts at 36 and holds two, so 36 + 8 = 44
    // bytes.
    EXPECT_EQ(UINT(l.texOffset[last] + 4 * l.texSize[last]), GetFVFVertexSize(c.fvf));
    EXPECT_EQ(l.stride, GetFVFVertexSize(c.fvf));
  }
}

TEST(FvfTest, TextsForDumps) {
  // The separator after the last part belongs to the text.
  EXPECT_EQ(FVFToText(0x142), "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | TEXCOORDSIZE(2) | ");
  EXPECT_EQ(FVFToText(0x1C4), "D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1 | TEXCOORDSIZE(2) | ");
  EXPECT_EQ(FVFToText(0x62), "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_PSIZE | D3DFVF_TEX0 | ");
  // A single size is printed, here the 3 of set 1; set 0 has the default 2 and is not listed.
  EXPECT_EQ(FVFToText(D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1)),
            "D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX2 | TEXCOORDSIZE(3) | ");
  EXPECT_EQ(PoolToText(0), "D3DPOOL_DEFAULT");
  EXPECT_EQ(PoolToText(1), "D3DPOOL_MANAGED");
  EXPECT_EQ(PoolToText(2), "D3DPOOL_SYSTEMMEM");
  EXPECT_EQ(PoolToText(3), "D3DPOOL_SCRATCH");
  EXPECT_EQ(PoolToText(7), "UNKNOWN");
}

TEST(FvfTest, FillersWriteTheirFieldsOnly) {
  const D3DVECTOR p{1, 2, 3};
  VertexPosColorTex2 v2{};
  SetVertexPosColorTex2(p, 0xFF102030, &v2, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(v2.x + v2.y + v2.z, 6.0f);
  EXPECT_EQ(v2.diffuse, 0xFF102030u);
  EXPECT_EQ(v2.v2, 0.4f);

  // Starting values differ from the arguments, so a field the filler skips can be told from one it
  // writes.
  VertexPosColorTex v{9, 9, 9, 0, 7.0f, 8.0f};
  SetVertexPosColor(&v, p, 0xAABBCCDD);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.diffuse, 0xAABBCCDDu);
  EXPECT_EQ(v.u, 7.0f);  // left alone
  EXPECT_EQ(v.v, 8.0f);
  SetVertexPosColorUV(&v, p, 1, 0.5f, 0.25f);
  EXPECT_EQ(v.u, 0.5f);
  EXPECT_EQ(v.v, 0.25f);

  VertexScreenSpec s{};
  // SetVertexScreen takes no specular argument, so the value set here has to survive the call.
  s.specular = 0x12345678;
  SetVertexScreen(&s, 0xFFFFFFFF, 10, 20, 0.5f, 1, 0.25f, 0.75f);
  EXPECT_EQ(s.x, 10.0f);
  EXPECT_EQ(s.rhw, 1.0f);
  EXPECT_EQ(s.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(s.specular, 0x12345678u);  // left alone
  EXPECT_EQ(s.v, 0.75f);
}

}  // namespace
