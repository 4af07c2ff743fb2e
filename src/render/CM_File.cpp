/*
 * Builds a model file in memory as a row of chunks, each a header of 32-bit words with an optional
 * payload, and saves it. CMSceneClass::BuildImage writes the scene chunk, then the objects,
 * helpers, lights, cameras, point lists, shapes, info and animations, mostly through Emit, which
 * creates a chunk, has it filled and appends it. Chunks hold no text, only ids from the shared
 * CMStringsClass, which collects the texts meanwhile. The string table therefore goes out after
 * the chunks that use it, just before the end mark.
 */
#include "render/CM_File.h"

#include <bit>
#include <cstring>

#include "core/EngineError.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"

static_assert(std::endian::native == std::endian::little, "model files are little-endian, read and written as they lie");

const char* const kCMWriterCaption = "CM Err";

namespace {

void WriterBox(const std::string& text) { ErrorSink().ShowBox(text, kCMWriterCaption, MB_ICONERROR); }

// Keeps the bit pattern instead of converting the value: 1.0f is stored as 0x3F800000, not as 1.
uint32_t RealBits(float v) { return std::bit_cast<uint32_t>(v); }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Fills `count` words of the header from `first` on with reals.
void PutReals(uint32_t* h, int first, const float* values, int count) {
  for (int i = 0; i < count; ++i) h[first + i] = RealBits(values[i]);
}
void PutVector(uint32_t* h, int first, const D3DVECTOR& v) {
  const float f[3] = {v.x, v.y, v.z};
  PutReals(h, first, f, 3);
}
void PutColor(uint32_t* h, int first, const D3DCOLORVALUE& c) {
  const float f[4] = {c.r, c.g, c.b, c.a};
  PutReals(h, first, f, 4);
}
void PutPackedColor(uint32_t* h, int first, D3DCOLOR c) {
  // The packed colour has alpha in the top byte, but the file wants red, green, blue, alpha:
  // 0x80FF0000 becomes 1, 0, 0 and about 0.502.
  const float f[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                      ((c >> 24) & 0xFF) / 255.0f};
  PutReals(h, first, f, 4);
}
// All four rows, translation included.
void PutMatrix4(uint32_t* h, int first, const D3DMATRIX& m) {
  // Takes 12 words from `first` on: nine for the upper-left part, then three for the translation.
  // The fourth column is not stored.
  float rows[9];
  CMMatrixToRows(m, rows);
  PutReals(h, first, rows, 9);
  const float t[3] = {m._41, m._42, m._43};
  PutReals(h, first + 9, t, 3);
}

// Builds one chunk, lets `fill` complete it, appends it.
template <class Fill>
void Emit(CMStringsClass* strings, std::string& file, uint32_t type, int32_t headerSize, int32_t payloadSize,
          Fill&& fill) {
  // Both sizes are fixed here, so `fill` may only write inside this block. The block starts
  // zeroed, and words that `fill` leaves alone go out as 0. Texts added by `fill` go to the string
  // table and do not disturb the file being appended to.
  CMHeaderClass* c = CMHeaderClass::Create(strings, 1, "", payloadSize, headerSize, type);
  if (!c) return;
  fill(c);
  c->WriteToFile(file);
  c->Free();
}
void EmitBare(CMStringsClass* strings, std::string& file, uint32_t type) {
  Emit(strings, file, type, CM_COMMON_HEADER, 0, [](CMHeaderClass*) {});
}

void EmitIndexList(CMStringsClass* strings, std::string& file, const uint32_t* indices, int32_t count) {
  Emit(strings, file, CHUNK_INDEX_LIST, CM_LIST_HEADER, count * 4, [&](CMHeaderClass* c) {
    c->GetHeader()[5] = uint32_t(count);
    // The guard matters because an object without indices passes a null pointer here.
    if (count > 0) std::memcpy(c->GetData(), indices, size_t(count) * 4);
  });
}

void EmitMaterial(CMStringsClass* strings, const CMMaterialDesc& m, std::string& file) {
  Emit(strings, file, CHUNK_MATERIAL, CM_MATERIAL_HEADER, 0, [&](CMHeaderClass* c) {
    uint32_t* h = c->GetHeader();
    h[5] = uint32_t(strings->AddString(m.name));
    h[6] = uint32_t(strings->AddString(m.name2));
    h[7] = uint32_t(m.value);
    // Four words a colour: the three start at 8, 12 and 16 and end just before the first map at
    // word 20.
    for (int i = 0; i < 3; ++i) PutColor(h, 8 + 4 * i, m.colors[i]);
    // Each map has a block of 14 words; only its first two, the ids of name and file, are filled
    // and the rest stay 0.
    const int mapWords[3] = {20, 34, 48};
    for (int i = 0; i < 3; ++i) {
      h[mapWords[i]] = uint32_t(strings->AddString(m.mapNames[i]));
      h[mapWords[i] + 1] = uint32_t(strings->AddString(m.mapFiles[i]));
    }
  });
  // The triangles of a material follow it as a separate chunk, and the end mark closes the group,
  // so these three must stay together and in this order.
  EmitIndexList(strings, file, m.indices.data(), int32_t(m.indices.size()));
  EmitBare(strings, file, CHUNK_MATERIAL_END);
}

}  // namespace

int32_t CMMinHeaderSize(uint32_t type) {
  switch (type) {
    case CHUNK_MATERIAL: return CM_MATERIAL_HEADER;
    case CHUNK_GEOMOBJECT: return CM_GEOMOBJECT_HEADER;
    case CHUNK_VERTEX_LIST:
    case CHUNK_INDEX_LIST: return CM_LIST_HEADER;
    case CHUNK_SCENE: return CM_SCENE_HEADER;
    case CHUNK_HELPER: return CM_HELPER_HEADER;
    case CHUNK_LIGHT: return CM_LIGHT_HEADER;
    case CHUNK_SHAPE: return CM_SHAPE_HEADER;
    case CHUNK_CAMERA: return CM_CAMERA_HEADER;
    case CHUNK_INFO: return CM_INFO_HEADER;
    case CHUNK_ANIMATION: return CM_ANIMATION_HEADER;
    case CHUNK_POINTS: return CM_POINTS_HEADER;
    case CHUNK_TCLIST: return CM_TCLIST_HEADER;
    default: return CM_COMMON_HEADER;
  }
}

// A false answer does not promise a payload: the writers emit CHUNK_SCENE with a payload of 0, and
// it is not in this list.
bool CMChunkHasNoPayload(uint32_t type) {
  switch (type) {
    case CHUNK_MATERIAL_LIST_BEGIN:
    case CHUNK_HELPER:
    case CHUNK_HELPER_LIST_BEGIN:
    case CHUNK_LIGHT_LIST_BEGIN:
    case CHUNK_LIGHT:
    case CHUNK_FILE_END:
    case CHUNK_CAMERA:
    case CHUNK_CAMERA_LIST_BEGIN:
    case CHUNK_INFO:
    case CHUNK_POINT_LIST_BEGIN:
    case CHUNK_POINTS_END:
    case CHUNK_FILE_END2: return true;
    default: return false;
  }
}

void CMMatrixToRows(const D3DMATRIX& m, float rows[9]) {
  // Row by row: the first element of the second row lands in rows[3].
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rows[r * 3 + c] = m.m[r][c];
}

D3DCOLOR CMPackColor(float r, float g, float b, float a) {
  auto channel = [](float v) -> uint32_t {
    if (v > 1.0f) return 255;
    if (!(v >= 0.0f)) return 0;  // below 0, and a NaN from a broken file
    // Adding 0.5 before the cut rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    return uint32_t(v * 255.0f + 0.5f);
  };
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// --- CMHeaderClass ---

CMHeaderClass* CMHeaderClass::Create(CMStringsClass* strings, int32_t reserved, const std::string& ownName,
                                     int32_t payloadSize, int32_t headerSize, uint32_t chunkType) {
  if (!strings) {
    WriterBox("CMHeaderClass.Init: _fStr= nil");
    return nullptr;
  }
  auto* c = new CMHeaderClass();
  c->headerSize_ = headerSize;
  // Rounds up to whole words: a header of 20 bytes and a payload of 5 take (25 + 3) / 4 = 7 words.
  c->block_.assign((size_t(headerSize) + size_t(payloadSize) + 3) / 4, 0);
  // The byte count kept in word 1 is what gets written; the block is rounded up to words.
  uint32_t* h = c->GetHeader();
  h[0] = uint32_t(headerSize);
  h[1] = uint32_t(payloadSize);
  h[2] = chunkType;
  h[3] = uint32_t(reserved);
  h[4] = uint32_t(strings->AddString(ownName));
  return c;
}

void CMHeaderClass::SetReal(int index, float value) { GetHeader()[index] = RealBits(value); }

void CMHeaderClass::WriteToFile(std::string& file) const {
  // Uses the exact byte counts, without the padding of the block, so the next chunk may start at
  // an offset that is not a multiple of four.
  size_t bytes = size_t(headerSize_) + block_[1];
  file.append(reinterpret_cast<const char*>(block_.data()), bytes);
}

// --- CMFileStream ---

CMFileStream::~CMFileStream() {
  for (CMHeaderClass* c : chunks_) c->Free();
}

// The stream takes the chunk over and frees it in its destructor. Null is ignored.
void CMFileStream::Add(CMHeaderClass* chunk) {
  if (chunk) chunks_.push_back(chunk);
}

void CMFileStream::WriteToFile(std::string& file) const {
  for (const CMHeaderClass* c : chunks_) c->WriteToFile(file);
}

// --- CMStringsClass ---

int32_t CMStringsClass::AddString(const std::string& text) {
  // Empty text gets an entry only while the table is empty; after that it is answered with 0. In a
  // fresh scene the first chunk asks for its empty own name before any other text, so id 0 is the
  // empty string. Other texts are not compared: the same text added twice gets two ids.
  if (text.empty() && count_ > 0) return 0;
  // The count must rise before Create is called, because Create asks this method for the id of the
  // empty own name. With the count above 0 that inner call returns 0 at once; otherwise it would
  // recurse without end.
  int32_t id = count_++;
  CMHeaderClass* c = CMHeaderClass::Create(this, 1, "", int32_t(text.size()) + 1, CM_COMMON_HEADER, CHUNK_STRING);
  std::memcpy(c->GetData(), text.data(), text.size());  // the block is zeroed: the terminator is there
  stream_.Add(c);
  return id;
}

void CMStringsClass::WriteToFile(std::string& file) {
  // The marks have empty names, so once the table has an entry, writing them adds nothing to it.
  // In an empty table this first mark adds the empty string in time for the stream below.
  EmitBare(this, file, CHUNK_STRING_LIST_BEGIN);
  stream_.WriteToFile(file);
  EmitBare(this, file, CHUNK_STRING_LIST_END);
}

// --- shared chunk writers ---

void CMWriteAnimation(CMStringsClass* strings, const CMAnimationDesc& a, std::string& file) {
  int32_t keys = int32_t(a.keys.size());
  Emit(strings, file, CHUNK_ANIMATION, CM_ANIMATION_HEADER, keys * CM_KEY_SIZE, [&](CMHeaderClass* c) {
    uint32_t* h = c->GetHeader();
    h[5] = uint32_t(strings->AddString(a.name));
    h[6] = uint32_t(strings->AddString(a.name2));
    for (int i = 0; i < 3; ++i) h[7 + i] = a.values[i];
    h[10] = uint32_t(keys);
    auto* k = reinterpret_cast<uint32_t*>(c->GetData());
    for (const CMAnimKeyDesc& key : a.keys) {
      // A key fills words 1 to 3, the matrix in 5 to 16, and 17 to 21; words 0 and 4 stay 0.
      k[1] = key.value1;
      k[2] = RealBits(key.weightPercent);
      k[3] = key.value2;
      PutMatrix4(k, 5, key.matrix);
      for (int i = 0; i < 4; ++i) k[17 + i] = key.values[i];
      k[21] = key.last;
      k += CM_KEY_SIZE / 4;
    }
  });
  EmitBare(strings, file, CHUNK_ANIMATION_END);
}

void CMWriteInfo(CMStringsClass* strings, const CMInfoDesc& info, std::string& file) {
  Emit(strings, file, CHUNK_INFO, CM_INFO_HEADER, 0, [&](CMHeaderClass* c) {
    uint32_t* h = c->GetHeader();
    h[5] = uint32_t(strings->AddString(info.name));
    h[6] = uint32_t(strings->AddString(info.name2));
    h[7] = uint32_t(info.value1);
    h[8] = uint32_t(info.value2);
  });
}

// --- CMGeomObjClass ---

CMGeomObjClass* CMGeomObjClass::Create(CMStringsClass* strings) {
  auto* o = new CMGeomObjClass();
  // The table is borrowed, not owned, so it has to outlive the object.
  o->strings_ = strings;
  o->matrix_ = Identity();
  return o;
}

void CMGeomObjClass::SetNames(const std::string& first, const std::string& second, const std::string& third) {
  names_[0] = first;
  names_[1] = second;
  names_[2] = third;
}

void CMGeomObjClass::SetVertices(int32_t count) {
  if (verts_) WriterBox("CMGeomObjClass.SetVertices: pverts<>nil");
  // The new vertices start zeroed. When an array already exists a box reports it, but the old
  // vertices are still replaced; SetIndices works the same way.
  verts_.reset(new D3DVERTEX[size_t(count)]());
  vertexCount_ = count;
}

void CMGeomObjClass::SetVertex(int32_t index, const D3DVECTOR& position, float u, float v, const D3DVECTOR& normal) {
  // SetVertices must have been called with a count above `index`. The normal is the last argument
  // but is stored before u and v, the order in which the file keeps them.
  verts_[size_t(index)] = {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v};
}

void CMGeomObjClass::SetIndices(int32_t count) {
  if (inds_) WriterBox("CMGeomObjClass.SetIndices: pinds<>nil");
  inds_.reset(new uint32_t[size_t(count)]());
  indexCount_ = count;
}

void CMGeomObjClass::SetIndex(int32_t position, uint32_t vertexIndex) { inds_[size_t(position)] = vertexIndex; }

void CMGeomObjClass::SetBounds(const D3DVECTOR& minimum, const D3DVECTOR& maximum) {
  // Slots 1 and 2 of the five vectors end up in header words 10 to 12 and 13 to 15.
  vectors_[1] = minimum;
  vectors_[2] = maximum;
}

void CMGeomObjClass::WriteToFile(std::string& file) {
  CMStringsClass* s = strings_;
  Emit(s, file, CHUNK_GEOMOBJECT, CM_GEOMOBJECT_HEADER, 0, [&](CMHeaderClass* c) {
    uint32_t* h = c->GetHeader();
    h[5] = uint32_t(s->AddString(names_[0]));
    h[6] = uint32_t(s->AddString(names_[1]));
    // The five vectors take words 7 to 21, so the matrix can start at 22 and the colour at 34.
    for (int i = 0; i < 5; ++i) PutVector(h, 7 + 3 * i, vectors_[i]);
    // The translation row too: an object placed by its matrix (a slot, a mount) must read
    // back where it was put. With the identity matrix an object starts with, it stays 0.
    PutMatrix4(h, 22, matrix_);
    PutPackedColor(h, 34, color_);
  });
  Emit(s, file, CHUNK_VERTEX_LIST, CM_LIST_HEADER, vertexCount_ * 32, [&](CMHeaderClass* c) {
    c->GetHeader()[5] = uint32_t(vertexCount_);
    // The size of one vertex, eight floats. The array is copied as it lies in memory, so D3DVERTEX
    // must keep exactly this size and order.
    c->GetHeader()[6] = 32;
    if (vertexCount_ > 0) std::memcpy(c->GetData(), verts_.get(), size_t(vertexCount_) * 32);
  });
  EmitIndexList(s, file, inds_.get(), indexCount_);

  if (secondUV_) {
    // The values are a flat list of u and v: 6 values make 3 pairs of 8 bytes, and an odd last
    // value is dropped.
    int32_t count = int32_t(secondUV_->size() / 2);
    Emit(s, file, CHUNK_TCLIST, CM_TCLIST_HEADER, count * 8, [&](CMHeaderClass* c) {
      uint32_t* h = c->GetHeader();
      h[5] = uint32_t(count);
      h[6] = 8;
      h[7] = 1;
      if (count > 0) std::memcpy(c->GetData(), secondUV_->data(), size_t(count) * 8);
    });
  }
  if (info_) CMWriteInfo(s, *info_, file);
  if (animation_) CMWriteAnimation(s, *animation_, file);
  if (!materials_.empty()) {
    if (materialsInList_) EmitBare(s, file, CHUNK_MATERIAL_LIST_BEGIN);
    for (const CMMaterialDesc& m : materials_) EmitMaterial(s, m, file);
    if (materialsInList_) EmitBare(s, file, CHUNK_MATERIAL_LIST_END);
  }
  // Closes what the object chunk opened; the lists, info, animation and materials written in
  // between belong to this object.
  EmitBare(s, file, CHUNK_GEOMOBJECT_END);
}

void CMGeomObjClass::Free() {
  verts_.reset();
  inds_.reset();
  vertexCount_ = indexCount_ = 0;
  TEngineObject::Free();
}

// --- CMSceneClass ---

CMSceneClass::CMSceneClass() : strings_(new CMStringsClass()) {}

CMSceneClass::~CMSceneClass() {
  for (CMGeomObjClass* o : objects_) o->Free();
  // Freed after the objects, since they keep a pointer to this table.
  strings_->Free();
}

std::string CMSceneClass::BuildImage() {
  std::string file;
  CMStringsClass* s = strings_;
  Emit(s, file, CHUNK_SCENE, CM_SCENE_HEADER, 0, [&](CMHeaderClass* c) {
    uint32_t* h = c->GetHeader();
    h[5] = uint32_t(s->AddString(sceneName_));
    PutPackedColor(h, 6, sceneColor_);
  });
  for (CMGeomObjClass* o : objects_) o->WriteToFile(file);

  // An empty list leaves no trace in the file, not even its begin and end marks. Lights, cameras
  // and point lists follow the same pattern.
  if (!helpers_.empty()) {
    EmitBare(s, file, CHUNK_HELPER_LIST_BEGIN);
    for (const CMHelperDesc& hd : helpers_) {
      Emit(s, file, CHUNK_HELPER, CM_HELPER_HEADER, 0, [&](CMHeaderClass* c) {
        uint32_t* h = c->GetHeader();
        h[5] = uint32_t(s->AddString(hd.name));
        h[6] = uint32_t(s->AddString(hd.name2));
        PutVector(h, 7, hd.position);
        PutMatrix4(h, 10, hd.matrix);
      });
      if (hd.animation) CMWriteAnimation(s, *hd.animation, file);
      EmitBare(s, file, CHUNK_HELPER_END);
    }
    EmitBare(s, file, CHUNK_HELPER_LIST_END);
  }
  if (!lights_.empty()) {
    EmitBare(s, file, CHUNK_LIGHT_LIST_BEGIN);
    for (const CMLightDesc& ld : lights_) {
      Emit(s, file, CHUNK_LIGHT, CM_LIGHT_HEADER, 0, [&](CMHeaderClass* c) {
        uint32_t* h = c->GetHeader();
        h[5] = uint32_t(s->AddString(ld.name));
        h[6] = uint32_t(s->AddString(ld.name2));
        PutVector(h, 7, ld.position);
        h[10] = ld.value;
        PutColor(h, 11, ld.color);
      });
      if (ld.animation) CMWriteAnimation(s, *ld.animation, file);
      EmitBare(s, file, CHUNK_LIGHT_END);
    }
    EmitBare(s, file, CHUNK_LIGHT_LIST_END);
  }
  if (!cameras_.empty()) {
    EmitBare(s, file, CHUNK_CAMERA_LIST_BEGIN);
    for (const CMCameraDesc& cd : cameras_) {
      Emit(s, file, CHUNK_CAMERA, CM_CAMERA_HEADER, 0, [&](CMHeaderClass* c) {
        uint32_t* h = c->GetHeader();
        h[5] = uint32_t(s->AddString(cd.name));
        h[6] = uint32_t(s->AddString(cd.name2));
        h[7] = uint32_t(s->AddString(cd.name4));
        // Words 8 to 10 hold these values, 14 to 25 the matrix and 26 to 29 the tail; 11 to 13
        // stay 0.
        PutReals(h, 8, cd.values, 3);
        PutMatrix4(h, 14, cd.matrix);
        PutReals(h, 26, cd.tail, 4);
      });
      if (cd.animation) CMWriteAnimation(s, *cd.animation, file);
      EmitBare(s, file, CHUNK_CAMERA_END);
    }
    EmitBare(s, file, CHUNK_CAMERA_LIST_END);
  }
  if (!pointLists_.empty()) {
    EmitBare(s, file, CHUNK_POINT_LIST_BEGIN);
    for (const CMPointListDesc& pd : pointLists_) {
      int32_t count = int32_t(pd.points.size());
      Emit(s, file, CHUNK_POINTS, CM_POINTS_HEADER, count * 12, [&](CMHeaderClass* c) {
        uint32_t* h = c->GetHeader();
        h[5] = uint32_t(s->AddString(pd.name));
        h[6] = uint32_t(s->AddString(pd.name2));
        h[7] = uint32_t(s->AddString(pd.name4));
        for (int i = 0; i < 6; ++i) h[8 + i] = pd.values[i];
        PutMatrix4(h, 14, pd.matrix);
        h[26] = uint32_t(count);
        auto* p = reinterpret_cast<uint32_t*>(c->GetData());
        // Three words a point, which is the 12 bytes each that the payload size was reckoned with.
        for (int32_t i = 0; i < count; ++i) PutVector(p, 3 * i, pd.points[size_t(i)]);
      });
      EmitBare(s, file, CHUNK_POINTS_END);
    }
    EmitBare(s, file, CHUNK_POINT_LIST_END);
  }
  // Shapes stand alone, without list marks around them or an end mark after each.
  for (const CMShapeDesc& sd : shapes_) {
    Emit(s, file, CHUNK_SHAPE, CM_SHAPE_HEADER, 0, [&](CMHeaderClass* c) {
      uint32_t* h = c->GetHeader();
      h[5] = uint32_t(s->AddString(sd.name));
      h[6] = uint32_t(s->AddString(sd.name2));
      PutVector(h, 7, sd.center);
      h[10] = RealBits(sd.radius);
      PutMatrix4(h, 11, sd.matrix);
    });
  }
  if (sceneInfo_) CMWriteInfo(s, *sceneInfo_, file);
  for (const CMAnimationDesc& a : animations_) CMWriteAnimation(s, a, file);

  // Must follow each chunk that adds a text, or its id would point past the table in the file. The
  // end mark below may come later because its empty name adds nothing.
  s->WriteToFile(file);
  EmitBare(s, file, CHUNK_FILE_END);
  return file;
}

bool CMSceneClass::SaveToFile(const std::string& fileName, std::string* error) {
  fileName_ = fileName;
  // The whole image is built before the disk is touched. If writing fails, the reason goes into a
  // box and into `error` when one is given, and the new file name is kept all the same.
  std::string image = BuildImage();
  std::string why;
  if (plat::WriteFileAtomic(fileName, image, &why)) return true;
  WriterBox("CMSceneClass.SaveToFile: error writing " + fileName + ": " + why);
  if (error) *error = why;
  return false;
}
