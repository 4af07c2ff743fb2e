#pragma once
// Render objects built from model trees: a device with its own buffer pools, the demo
// materials in a Lua machine, a texture manager over a data folder with the checker, and
// small models written by the project's own writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/RecordingSink.h"
#include "../support/TempDir.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/VarList.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "render/RE_Buffers.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/ResourceTestSupport.h"

namespace modeltest {

// One material of a written object: its name, whether it has a map 1, its indices.
struct MaterialSpec {
  std::string name;
  bool map = true;
  std::vector<uint32_t> indices;
};

struct ObjectSpec {
  std::string name;
  std::vector<D3DVERTEX> vertices;
  std::vector<MaterialSpec> materials;
  D3DMATRIX rows{};                // rows 1 to 3; identity when left zero
  D3DVECTOR translation{};         // the fourth row, as exporters write it
  std::vector<float> uv2;          // u, v per vertex, or none
  D3DVECTOR boxMin{}, boxMax{};
};

// Writes the objects to `path` through the project's writer. The writer leaves the
// matrix's translation row empty; it is put into the file image afterwards, where an
// exporter writes it.
inline void WriteModel(const std::string& path, const std::vector<ObjectSpec>& objects) {
  CMSceneClass* scene = CMSceneClass::Create();
  for (const ObjectSpec& spec : objects) {
    CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
    o->SetNames(spec.name, "", "");
    o->SetVertices(int32_t(spec.vertices.size()));
    for (size_t i = 0; i < spec.vertices.size(); ++i) {
      const D3DVERTEX& v = spec.vertices[i];
      o->SetVertex(int32_t(i), {v.x, v.y, v.z}, v.tu, v.tv, {v.nx, v.ny, v.nz});
    }
    std::vector<uint32_t> all;
    for (const MaterialSpec& m : spec.materials) all.insert(all.end(), m.indices.begin(), m.indices.end());
    o->SetIndices(int32_t(all.size()));
    for (size_t i = 0; i < all.size(); ++i) o->SetIndex(int32_t(i), all[i]);
    D3DMATRIX rows = spec.rows;
    if (rows._11 == 0 && rows._22 == 0 && rows._33 == 0) rows._11 = rows._22 = rows._33 = 1.0f;
    rows._44 = 1.0f;
    o->SetMatrix(rows);
    o->SetBounds(spec.boxMin, spec.boxMax);
    for (const MaterialSpec& m : spec.materials) {
      CMMaterialDesc md;
      md.name = m.name;
      md.mapNames[0] = "diffuse";
      if (m.map) md.mapFiles[0] = m.name + ".bmp";
      md.indices = m.indices;
      o->AddMaterial(md);
    }
    if (!spec.uv2.empty()) o->SetSecondUV(spec.uv2);
    scene->AddGeomObj(o);
  }
  std::string image = scene->BuildImage();
  scene->Free();
  // Walk the chunks; the n-th object chunk gets the n-th object's translation.
  size_t pos = 0, object = 0;
  auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, image.data() + at, 4);
    return w;
  };
  while (pos + 20 <= image.size()) {
    const uint32_t hs = word(pos), ps = word(pos + 4), type = word(pos + 8);
    if (type == CHUNK_GEOMOBJECT && object < objects.size()) {
      const D3DVECTOR& t = objects[object++].translation;
      std::memcpy(&image[pos + 31 * 4], &t, 12);
    }
    pos += hs + (CMChunkHasNoPayload(type) ? 0 : ps);
  }
  std::ofstream(path, std::ios::binary) << image;
}

inline CMTreeClass* LoadModel(const std::string& path) {
  CMTreeClass* tree = CMTreeClass::Create();
  EXPECT_TRUE(tree->LoadFromFile(path));
  return tree;
}

// Test materials beside the demo ones.
inline const char* const kBuilderMaterials = R"lua(
materials["plain_red"] = { id = "plain_red", texture_technique = 10, diffuse_color = "FFFF0000" }
)lua";

class ModelTest : public rendertest::DeviceStateTest {
 protected:
  void SetUp() override {
    DeviceStateTest::SetUp();
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    data = std::make_unique<rendertest::DataFolder>();
    LuaMachine = new TLuaMachine;
    LuaMachine->Init();
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/materials.lua") + ")");
    LuaMachine->RunCommand(kBuilderMaterials);
    CreateTextureManager();
    VarsSp().Put("vis.cubemode", int32_t(0));
  }
  void TearDown() override {
    for (TRenderObject* o : ownedROs) o->Free();
    // A tree frees the render objects built from it.
    for (CMTreeClass* t : trees) t->Free();
    EODestroyManager().Process();
    for (UINT s = 0; s < 8; ++s) d3dd->SetStreamSource(s, nullptr, 0, 0);
    d3dd->SetIndices(nullptr);
    d3dd->SetVertexShader(nullptr);
    d3dd->SetVertexDeclaration(nullptr);
    TextureManager->Free();
    delete LuaMachine;
    LuaMachine = nullptr;
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    data.reset();
    VarsSp().Put("vis.cubemode", int32_t(0));
    DeviceStateTest::TearDown();
  }
  CMTreeClass* Model(const std::vector<ObjectSpec>& objects) {
    const std::string path = dir.str() + "/m" + std::to_string(trees.size()) + ".cm";
    WriteModel(path, objects);
    trees.push_back(LoadModel(path));
    return trees.back();
  }
  CMTreeClass* Demo(const std::string& name) {
    trees.push_back(LoadModel(std::string(VANTREL_STAGED_DATA) + "/Models/" + name));
    return trees.back();
  }
  // The vertex data of a render object, as floats.
  static std::vector<float> Vertices(TRenderObject* ro) {
    void* p = nullptr;
    EXPECT_EQ(ro->LockVB(p, 0, 0, 0), D3D_OK);
    std::vector<float> out(size_t(ro->GetVB()->GetCount()) * ro->GetVB()->GetStride() / 4);
    if (p) std::memcpy(out.data(), p, out.size() * 4);
    ro->UnlockVB();
    return out;
  }
  static std::vector<uint32_t> Indices(ROMaterialClass* group) {
    IIndexBuffer* ib = group->GetIB();
    std::vector<uint32_t> out;
    void* p = nullptr;
    if (!ib || FAILED(ib->Lock(p, 0, 0, 0))) return out;
    auto* chunk = static_cast<IndexBufferClass*>(ib->GetSelf());
    for (UINT i = 0; i < chunk->Count(); ++i) out.push_back(ib->GetIndex(p, i));
    ib->Unlock();
    return out;
  }

  TempDir dir;
  std::unique_ptr<rendertest::DataFolder> data;
  std::vector<CMTreeClass*> trees;
  std::vector<TRenderObject*> ownedROs;  // morph render objects belong to the caller

 private:
  BuffersManagerClass* savedBuffers_ = nullptr;
};

}  // namespace modeltest
