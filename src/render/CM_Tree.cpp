/*
 * Loads a .cm model file into a tree of records and keeps loaded trees in a cache by name.
 * LoadFromFile reads the file into one string, and CMReader then walks it twice: ReadStrings
 * collects the string table, then Walk starts again at offset 0 and turns chunks into records,
 * whose names are looked up by id in that table. The read functions take a chunk and return the
 * offset where the walk goes on. A format error goes through Fail, whose exception ends the load
 * in LoadFromFile. After a good load the named positions are flattened into one helper list, and
 * CMTreeManager owns the trees it hands out.
 */
#include "render/CM_Tree.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <new>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "platform/win/paths.h"
#include "render/RE_ObjManagers.h"

CMTreeManagerClass CMTreeManager;

namespace {

// Thrown after a reader error was reported: loading stops there.
struct CMReadAbort {};

// Takes twelve reals as four rows of three and fills the fourth column with 0, 0, 0, 1. The last
// three reals, f[9] to f[11], therefore become the translation row.
D3DMATRIX FromRows(const float* f) {
  D3DMATRIX m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = f[r * 3 + c];
  m._44 = 1.0f;
  return m;
}

D3DMATRIX TranslationMatrix(const D3DVECTOR& p) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = p.x;
  m._42 = p.y;
  m._43 = p.z;
  return m;
}

std::string Hex8(uint32_t v) { return IntToHex8(int32_t(v)); }

}  // namespace

// One load of one file, read whole into memory and walked with every size checked.
class CMReader {
 public:
  CMReader(CMTreeClass& tree, const std::string& data) : t_(tree), d_(data), file_(tree.fileName_) {}

  void ReadStrings();
  void Walk();

 private:
  // Where a header starts in the file, and its words 0, 1 and 2: header size, payload size and
  // type. The payload starts at pos + hs.
  struct Chunk {
    size_t pos;
    int32_t hs, ps;
    uint32_t type;
  };

  // Does not return: the message goes to the quiet caller's string or to EngineError, and the
  // throw unwinds to LoadFromFile. Records already pushed stay in the tree, so a tree whose load
  // failed is only partly filled.
  [[noreturn]] void Fail(const std::string& message) {
    if (t_.quietError_)
      *t_.quietError_ = message;
    else
      EngineError(message, "mhl");
    throw CMReadAbort{};
  }
  std::string Where(const Chunk& c) const {
    return "CMTreeClass.LoadFromFile: chunk " + Hex8(c.type) + " at offset " + std::to_string(c.pos);
  }

  uint32_t Raw(size_t pos) const {
    // Copied bytewise because a chunk can start at an odd offset: string payloads have arbitrary
    // lengths. There is no bounds check here; the caller must have made sure that four bytes exist
    // at `pos`.
    uint32_t v;
    std::memcpy(&v, d_.data() + pos, 4);
    return v;
  }
  // Word `i` counts from the start of the header. It must lie within the header size that
  // TryHeader checked: a material needs 200 bytes, which is 50 words, and the highest word
  // ReadMaterial takes is 49.
  uint32_t W(const Chunk& c, int i) const { return Raw(c.pos + size_t(i) * 4); }
  int32_t I(const Chunk& c, int i) const { return int32_t(W(c, i)); }
  float F(const Chunk& c, int i) const {
    float f;
    std::memcpy(&f, d_.data() + c.pos + size_t(i) * 4, 4);
    return f;
  }
  D3DVECTOR Vec(const Chunk& c, int i) const { return {F(c, i), F(c, i + 1), F(c, i + 2)}; }
  D3DMATRIX Matrix(const Chunk& c, int i) const {
    float f[12];
    std::memcpy(f, d_.data() + c.pos + size_t(i) * 4, sizeof f);
    return FromRows(f);
  }
  D3DCOLOR Packed(const Chunk& c, int i) const { return CMPackColor(F(c, i), F(c, i + 1), F(c, i + 2), F(c, i + 3)); }
  std::string Str(const Chunk& c, int i) { return GetStrByID(W(c, i)); }

  std::string GetStrByID(uint32_t id) {
    // Ids are positions in the string list, so ReadStrings must have finished before any name is
    // read. The id is unsigned, so a stored -1 becomes a huge number and fails here too.
    if (id >= t_.strings_.size())
      Fail("CMTreeClass.GetStrByID: str_id>=StringsList.Count in " + file_ + ", count: " +
           std::to_string(t_.strings_.size()) + ", id: " + std::to_string(id));
    return t_.strings_[id];
  }

  // The common header at `pos` and the checks every header gets. False when it does not
  // lie wholly inside the file (the caller decides what that means).
  bool TryHeader(size_t pos, Chunk& c) {
    // Comparing `pos` with the size first keeps the unsigned subtraction from wrapping round when
    // a payload size has led past the end of the file.
    if (pos > d_.size() || d_.size() - pos < size_t(CM_COMMON_HEADER)) return false;
    c = {pos, int32_t(Raw(pos)), int32_t(Raw(pos + 4)), Raw(pos + 8)};
    int32_t minimum = CMMinHeaderSize(c.type);
    if (c.hs < minimum)
      Fail(Where(c) + ": header size " + std::to_string(c.hs) + " is below " + std::to_string(minimum) + " in " +
           file_);
    if (c.ps < 0) Fail(Where(c) + ": negative payload size " + std::to_string(c.ps) + " in " + file_);
    // A false result means the file ends too early; sizes that are wrong in themselves have
    // already gone to Fail. Once this holds, pos + hs is inside the file, which Payload relies on.
    return d_.size() - pos >= size_t(c.hs);
  }
  // For places where another chunk must follow. It also ends the loops whose end chunk is absent:
  // each step moves forward by at least a header, so the walk reaches the end of the data and
  // fails here.
  Chunk Header(size_t pos) {
    Chunk c{};
    if (!TryHeader(pos, c)) Fail("FileRead(CMFile,pchunk^,HeaderSize)=0");
    return c;
  }
  // Where the chunk after `c` begins.
  static size_t Next(const Chunk& c) { return c.pos + size_t(c.hs) + (CMChunkHasNoPayload(c.type) ? 0 : size_t(c.ps)); }

  // The payload of a counted chunk: the count must be non-negative and agree with the
  // payload size, and the payload must lie inside the file.
  const char* Payload(const Chunk& c, int32_t count, int32_t elementSize) {
    if (count < 0) Fail(Where(c) + ": negative count " + std::to_string(count) + " in " + file_);
    // The product is taken in 64 bits: 134217728 elements of 32 bytes would come to 0 in 32 bits
    // and agree with an empty payload.
    if (int64_t(count) * elementSize != c.ps)
      Fail(Where(c) + ": " + std::to_string(count) + " elements of " + std::to_string(elementSize) +
           " bytes disagree with payload size " + std::to_string(c.ps) + " in " + file_);
    size_t start = c.pos + size_t(c.hs);
    if (d_.size() - start < size_t(c.ps)) Fail(Where(c) + ": payload runs past the end of " + file_);
    return d_.data() + start;
  }

  CMInfoRecord ReadInfo(const Chunk& c) {
    return {Str(c, 5), Str(c, 6), Str(c, 4), I(c, 7), I(c, 8)};
  }
  size_t ReadAnimation(const Chunk& c, CMAnimationRecord& a);
  size_t ReadMaterial(const Chunk& c, CMObjectRecord& o, std::vector<size_t>&);
  size_t ReadObject(const Chunk& c);
  size_t ReadHelperList(const Chunk& begin);
  size_t ReadLightList(const Chunk& begin);
  size_t ReadCameraList(const Chunk& begin);
  size_t ReadPointLists(const Chunk& begin);
  void CheckIndices(const CMObjectRecord& o, size_t pos, const std::vector<uint32_t>& indices);

  // Members of a list up to `endType`: `member` reads one chunk of `memberType` and
  // answers where to go on; everything else is skipped.
  template <class Member>
  size_t ReadList(const Chunk& begin, uint32_t memberType, uint32_t endType, Member&& member) {
    size_t pos = Next(begin);
    for (;;) {
      Chunk c = Header(pos);
      // A missing end chunk is not taken as the end of the list; the walk runs on until it meets
      // `endType` or Header fails. `member` must return the offset behind its own end chunk, or
      // the list would go on inside the member.
      if (c.type == endType) return Next(c);
      pos = c.type == memberType ? member(c) : Next(c);
    }
  }
  // After a helper, light or camera: its members up to `endType`; an animation becomes
  // the record's.
  size_t ReadMemberBody(size_t pos, uint32_t endType, std::optional<CMAnimationRecord>& animation) {
    for (;;) {
      Chunk c = Header(pos);
      if (c.type == endType) return Next(c);
      if (c.type == CHUNK_ANIMATION) {
        // Starts from an empty record, so if a member holds several animations the last one is
        // kept.
        animation.emplace();
        pos = ReadAnimation(c, *animation);
      } else {
        pos = Next(c);
      }
    }
  }

  // References, not copies: the tree, the file data and the tree's file name must outlive the
  // reader. LoadFromFile keeps the data in a local declared before the reader.
  CMTreeClass& t_;
  const std::string& d_;
  const std::string& file_;
};

// Runs ahead of Walk because chunks refer to names by id. It looks for the beginning of the string
// table, then appends strings until the table's end chunk.
void CMReader::ReadStrings() {
  // The first chunk is stepped over unexamined, so a table standing first is not found.
  size_t pos = 0;
  Chunk c{};
  for (;;) {
    // Ending exactly on the last byte without having met the table is reported apart from a header
    // that is cut short, which the next line handles.
    if (pos == d_.size()) Fail("Zero chunk type in " + file_);
    if (!TryHeader(pos, c)) Fail("Chunk " + Hex8(CHUNK_STRING_LIST_BEGIN) + " not found in " + file_);
    if (pos != 0) {
      if (c.type == 0) Fail("Zero chunk type in " + file_);
      if (c.type == CHUNK_STRING_LIST_BEGIN) break;
      if (c.type == CHUNK_FILE_END || c.type == CHUNK_FILE_END2)
        Fail("not SeekChunk(CHUNK_STRING_LIST_BEGIN) in " + file_);
    }
    // Adds the stated payload size whatever the type, where Next leaves it out for the types that
    // carry no payload.
    pos += size_t(c.hs) + size_t(c.ps);
  }
  pos = Next(c);
  for (;;) {
    Chunk s = Header(pos);
    if (s.type == CHUNK_STRING_LIST_END) break;
    if (s.type == CHUNK_STRING) {
      // The count is the payload size itself, so the check that matters here is that the text lies
      // inside the file.
      const char* text = Payload(s, s.ps, 1);
      const void* zero = s.ps > 0 ? std::memchr(text, 0, size_t(s.ps)) : nullptr;
      if (s.ps > 0 && !zero) Fail(Where(s) + ": string without a terminator in " + file_);
      // The text stops at the first zero byte: a payload of "ab" and two zeros gives "ab". An
      // empty payload still adds an empty string, because leaving it out would shift the id of
      // each string after it.
      t_.strings_.emplace_back(text, zero ? size_t(static_cast<const char*>(zero) - text) : 0);
    }
    pos = Next(s);
  }
}

// Reads the header and its keys, then steps over whatever follows up to CHUNK_ANIMATION_END and
// returns the offset behind it. The same routine serves scene, object, helper, light and camera
// animations.
size_t CMReader::ReadAnimation(const Chunk& c, CMAnimationRecord& a) {
  a.name = Str(c, 5);
  a.name2 = Str(c, 6);
  a.name3 = Str(c, 4);
  for (int i = 0; i < 3; ++i) a.values[i] = W(c, 7 + i);
  a.keyCount = I(c, 10);
  // Checking the payload before the resize means a count that disagrees with the file fails before
  // memory is asked for.
  const char* p = Payload(c, a.keyCount, CM_KEY_SIZE);
  a.keys.resize(size_t(a.keyCount));
  for (CMKeyRecord& k : a.keys) {
    // One key is 88 bytes, 22 words: the matrix takes words 5 to 16, the four values 17 to 20, and
    // word 21 is the last.
    uint32_t w[CM_KEY_SIZE / 4];
    std::memcpy(w, p, sizeof w);
    float weight;
    std::memcpy(&weight, &w[2], 4);
    float rows[12];
    std::memcpy(rows, &w[5], sizeof rows);
    k.spare1 = w[0];
    k.value1 = w[1];
    // The file holds one percentage; the record gets it as a fraction in all its weights, so 100
    // becomes 1.0 and 25 becomes 0.25.
    for (float& x : k.weights) x = weight / 100.0f;
    k.value2 = w[3];
    k.spare2 = w[4];
    k.matrix = FromRows(rows);
    for (int i = 0; i < 4; ++i) k.values[i] = w[17 + i];
    k.last = w[21];
    p += CM_KEY_SIZE;
  }
  size_t pos = c.pos + size_t(c.hs) + size_t(c.ps);
  for (;;) {
    Chunk s = Header(pos);
    if (s.type == CHUNK_ANIMATION_END) return Next(s);
    if (s.type == 0) Fail("animation load:     case pchunk.chunk_type of: 0");
    pos = s.pos + size_t(s.hs) + size_t(s.ps);
  }
}

// Reads a material up to its end chunk and adds it to the object only if it has indices. `lists`
// grows together with the object's materials, so entry i holds the offset of material i's index
// list for the check in ReadObject.
size_t CMReader::ReadMaterial(const Chunk& c, CMObjectRecord& o,
                              std::vector<size_t>& lists) {
  CMMaterialRecord m;
  m.name = Str(c, 5);
  m.name2 = Str(c, 6);
  m.value = I(c, 7);
  for (int i = 0; i < 3; ++i) m.colors[i] = Packed(c, 8 + 4 * i);
  const int mapWords[3] = {20, 34, 48};
  // The second word of a map is the id that decides: id 0 means there is no map, and the first id
  // is then not looked up.
  for (int i = 0; i < 3; ++i)
    if (W(c, mapWords[i] + 1) != 0) m.maps[i] = CMMapRecord{Str(c, mapWords[i]), Str(c, mapWords[i] + 1)};
  size_t listPos = 0;
  size_t pos = Next(c);
  for (;;) {
    Chunk s = Header(pos);
    if (s.type == CHUNK_MATERIAL_END) {
      pos = Next(s);
      break;
    }
    // A later index list replaces an earlier one, and `listPos` moves with it, so an error names
    // the list that was kept.
    if (s.type == CHUNK_INDEX_LIST) {
      m.indexCount = I(s, 5);
      const char* p = Payload(s, m.indexCount, 4);
      m.indices.assign(reinterpret_cast<const uint32_t*>(p), reinterpret_cast<const uint32_t*>(p) + m.indexCount);
      listPos = s.pos;
    }
    pos = Next(s);
  }
  if (m.indexCount != 0) {
    if (!o.materials) o.materials.emplace();
    o.materials->push_back(std::move(m));
    lists.push_back(listPos);
  }
  return pos;
}

// `pos` serves only the error text. The vertex count can be compared as unsigned because Payload
// has refused negative counts.
void CMReader::CheckIndices(const CMObjectRecord& o, size_t pos, const std::vector<uint32_t>& indices) {
  for (uint32_t i : indices)
    if (i >= uint32_t(o.vertexCount))
      Fail("CMTreeClass.LoadFromFile: chunk " + Hex8(CHUNK_INDEX_LIST) + " at offset " + std::to_string(pos) +
           ": index " + std::to_string(i) + " is not below the vertex count " + std::to_string(o.vertexCount) +
           " of object \"" + o.name + "\" in " + file_);
}

// Fills a local record and moves it into the tree at CHUNK_GEOMOBJECT_END, after the index checks,
// so the tree does not receive an object whose indices failed. Materials may stand directly in the
// object or inside a material list; both end up in the same vector.
size_t CMReader::ReadObject(const Chunk& c) {
  CMObjectRecord o;
  o.name = Str(c, 5);
  o.name2 = Str(c, 6);
  o.name3 = Str(c, 4);
  o.vector1 = Vec(c, 7);
  o.boxMin = Vec(c, 10);
  o.boxMax = Vec(c, 13);
  o.position = Vec(c, 16);
  o.vector5 = Vec(c, 19);
  o.matrix = Matrix(c, 22);
  o.color = Packed(c, 34);
  size_t indexPos = 0;
  // Where each kept material's index list stood, for the index check at the end.
  std::vector<size_t> materialLists;

  size_t pos = Next(c);
  for (;;) {
    Chunk m = Header(pos);
    switch (m.type) {
      case CHUNK_VERTEX_LIST: {
        // The payload is copied straight into D3DVERTEX records, so the stored vertex size must be
        // exactly 32 bytes.
        if (I(m, 6) != int32_t(sizeof(D3DVERTEX))) Fail("pchvlist.vertex_size<>sizeof(D3DVERTEX)");
        o.vertexCount = I(m, 5);
        const char* p = Payload(m, o.vertexCount, int32_t(sizeof(D3DVERTEX)));
        o.vertices.resize(size_t(o.vertexCount));
        if (o.vertexCount > 0) std::memcpy(o.vertices.data(), p, size_t(m.ps));
        pos = Next(m);
        break;
      }
      case CHUNK_INDEX_LIST: {
        o.indexCount = I(m, 5);
        const char* p = Payload(m, o.indexCount, 4);
        o.indices.resize(size_t(o.indexCount));
        if (o.indexCount > 0) std::memcpy(o.indices.data(), p, size_t(m.ps));
        indexPos = m.pos;
        pos = Next(m);
        break;
      }
      case CHUNK_TCLIST: {
        // Word 6 is the size of one element, two reals of 4 bytes, and word 7 the channel, of
        // which 1 is the one accepted.
        if (I(m, 6) != 8) Fail("pchtclist <> 8 (UV in CMParser)");
        if (I(m, 7) != 1) Fail("pchtclist.chanal <> 1: not supported");
        int32_t count = I(m, 5);
        const char* p = Payload(m, count, 8);
        o.secondUV.emplace(size_t(count));
        if (count > 0) std::memcpy(o.secondUV->data(), p, size_t(m.ps));
        pos = Next(m);
        break;
      }
      case CHUNK_INFO:
        o.info = ReadInfo(m);
        pos = Next(m);
        break;
      case CHUNK_ANIMATION:
        o.animation.emplace();
        pos = ReadAnimation(m, *o.animation);
        break;
      case CHUNK_MATERIAL:
        pos = ReadMaterial(m, o, materialLists);
        break;
      case CHUNK_MATERIAL_LIST_BEGIN:
        pos = ReadList(m, CHUNK_MATERIAL, CHUNK_MATERIAL_LIST_END,
                       [&](const Chunk& mat) { return ReadMaterial(mat, o, materialLists); });
        break;
      case CHUNK_GEOMOBJECT_END: {
        // Checked here and not while reading, because the vertex list may come after the index
        // lists and its count is needed.
        CheckIndices(o, indexPos, o.indices);
        if (o.materials)
          for (size_t i = 0; i < o.materials->size(); ++i) {
            const CMMaterialRecord& material = (*o.materials)[i];
            CheckIndices(o, materialLists[i], material.indices);
            // Materials are drawn as triangle lists: a count that is no multiple of 3
            // would make a draw read past the end of the material's indices.
            if (material.indexCount % 3 != 0)
              Fail("CMTreeClass.LoadFromFile: chunk " + Hex8(CHUNK_INDEX_LIST) + " at offset " +
                   std::to_string(materialLists[i]) + ": index count " + std::to_string(material.indexCount) +
                   " of material \"" + material.name + "\" of object \"" + o.name +
                   "\" is not a multiple of 3 in " + file_);
          }
        t_.objects_.push_back(std::move(o));
        return Next(m);
      }
      default:
        pos = Next(m);
    }
  }
}

size_t CMReader::ReadHelperList(const Chunk& begin) {
  return ReadList(begin, CHUNK_HELPER, CHUNK_HELPER_LIST_END, [&](const Chunk& c) {
    CMHelperRecord h;
    h.name = Str(c, 5);
    h.name2 = Str(c, 6);
    h.name3 = Str(c, 4);
    h.position = Vec(c, 7);
    h.matrix = Matrix(c, 10);
    // Pushed before its members are read, so that the animation goes straight into the stored
    // record. The reference from back() stays valid because ReadMemberBody adds no helpers; lights
    // and cameras work the same way.
    t_.helpers_.push_back(std::move(h));
    return ReadMemberBody(Next(c), CHUNK_HELPER_END, t_.helpers_.back().animation);
  });
}

size_t CMReader::ReadLightList(const Chunk& begin) {
  return ReadList(begin, CHUNK_LIGHT, CHUNK_LIGHT_LIST_END, [&](const Chunk& c) {
    CMLightRecord l;
    l.name = Str(c, 5);
    l.name2 = Str(c, 6);
    l.name3 = Str(c, 4);
    l.position = Vec(c, 7);
    l.value = W(c, 10);
    // Kept as four reals, while scene, object and material colours are packed into a D3DCOLOR.
    l.color = {F(c, 11), F(c, 12), F(c, 13), F(c, 14)};
    t_.lights_.push_back(std::move(l));
    return ReadMemberBody(Next(c), CHUNK_LIGHT_END, t_.lights_.back().animation);
  });
}

size_t CMReader::ReadCameraList(const Chunk& begin) {
  return ReadList(begin, CHUNK_CAMERA, CHUNK_CAMERA_LIST_END, [&](const Chunk& c) {
    CMCameraRecord r;
    r.name = Str(c, 5);
    r.name2 = Str(c, 6);
    r.name3 = Str(c, 4);
    r.name4 = Str(c, 7);
    // Words 8 to 10 are the values, 14 to 25 the matrix and 26 to 29 the tail, which uses the 30
    // words of the smallest camera header to the end. Words 11 to 13 are not read.
    for (int i = 0; i < 3; ++i) r.values[i] = F(c, 8 + i);
    r.matrix = Matrix(c, 14);
    for (int i = 0; i < 4; ++i) r.tail[i] = F(c, 26 + i);
    t_.cameras_.push_back(std::move(r));
    return ReadMemberBody(Next(c), CHUNK_CAMERA_END, t_.cameras_.back().animation);
  });
}

size_t CMReader::ReadPointLists(const Chunk& begin) {
  size_t pos = Next(begin);
  for (;;) {
    Chunk c = Header(pos);
    if (c.type == CHUNK_POINT_LIST_END) return Next(c);
    if (c.type == 0) Fail("fff");
    if (c.type != CHUNK_POINTS) {
      pos = Next(c);
      continue;
    }
    CMPointListRecord r;
    r.name = Str(c, 5);
    r.name2 = Str(c, 6);
    r.name3 = Str(c, 4);
    r.name4 = Str(c, 7);
    for (int i = 0; i < 6; ++i) r.values[i] = W(c, 8 + i);
    r.matrix = Matrix(c, 14);
    r.pointCount = I(c, 26);
    // A point is three reals, 12 bytes, so the payload can be copied directly into the vectors.
    const char* p = Payload(c, r.pointCount, 12);
    r.points.resize(size_t(r.pointCount));
    if (r.pointCount > 0) std::memcpy(r.points.data(), p, size_t(c.ps));
    t_.pointLists_.push_back(std::move(r));
    // Bare headers up to the list's end.
    pos = c.pos + size_t(c.hs) + size_t(c.ps);
    for (;;) {
      Chunk b = Header(pos);
      if (b.type == 0) Fail("fff");
      // Only the header size is added here: a payload size in these headers is not followed. After
      // CHUNK_POINTS_END the outer loop goes on with the next chunk of the list.
      pos = b.pos + size_t(b.hs);
      if (b.type == CHUNK_POINTS_END) break;
    }
  }
}

// The second pass, over the top level of the file. It returns only at one of the two file end
// codes; a file that stops without one fails in Header.
void CMReader::Walk() {
  size_t pos = 0;
  for (;;) {
    Chunk c = Header(pos);
    switch (c.type) {
      case CHUNK_SCENE:
        t_.sceneName_ = Str(c, 5);
        t_.sceneColor_ = Packed(c, 6);
        pos = Next(c);
        break;
      case CHUNK_GEOMOBJECT: pos = ReadObject(c); break;
      case CHUNK_HELPER_LIST_BEGIN: pos = ReadHelperList(c); break;
      case CHUNK_LIGHT_LIST_BEGIN: pos = ReadLightList(c); break;
      case CHUNK_CAMERA_LIST_BEGIN: pos = ReadCameraList(c); break;
      case CHUNK_POINT_LIST_BEGIN: pos = ReadPointLists(c); break;
      case CHUNK_SHAPE: {
        CMShapeRecord s;
        s.name = Str(c, 5);
        s.name2 = Str(c, 6);
        s.name3 = Str(c, 4);
        s.center = Vec(c, 7);
        s.radius = F(c, 10);
        s.matrix = Matrix(c, 11);
        t_.shapes_.push_back(std::move(s));
        pos = Next(c);
        break;
      }
      case CHUNK_INFO:
        t_.sceneInfo_ = ReadInfo(c);
        pos = Next(c);
        break;
      case CHUNK_ANIMATION: {
        CMAnimationRecord a;
        pos = ReadAnimation(c, a);
        t_.animations_.push_back(std::move(a));
        break;
      }
      case CHUNK_FILE_END:
      case CHUNK_FILE_END2: return;
      // The string table is passed over here chunk by chunk, since ReadStrings has already taken
      // it, and so are types without a case above.
      default: pos = Next(c);
    }
  }
}

// --- CMTreeClass ---

CMTreeClass::CMTreeClass() : roCache_(std::make_unique<ROManagerClass>()) {
  cubeMode_ = VarsSp().Get("vis.cubemode").ToText() == "1";
}

CMTreeClass::~CMTreeClass() {
  // Takes the tree out of the cache first, so that freeing a cached tree directly leaves no
  // dangling entry. For a tree that was not cached this does nothing.
  CMTreeManager.Forget(this);
  // The render objects built from the tree, with their buffer chunks, are the tree's:
  // every unit that draws them holds the tree (or the cache does) for as long.
  roCache_->FreeRenderObjects();
}

// Returns true only after the whole file was read. The record lists are appended to, not cleared,
// so call it once on a fresh tree; after a false result the tree should just be freed.
bool CMTreeClass::LoadFromFile(const std::string& fileName) {
  int64_t physKb = 0, pageKb = 0;
  MemStageBegin(physKb, pageKb);
  std::string name = fileName;
  // ".cm" may stand anywhere in the name: "tank" becomes "tank.cm", while "tank.cm" stays as it
  // is.
  if (name.find(".cm") == std::string::npos) name += ".cm";
  fileName_ = ConvertPathSPTS(name);

  if (!plat::FileExists(fileName_)) {
    std::error_code ec;
    EngineError("CMTreeClass.LoadFromFile: File not found: " + std::filesystem::current_path(ec).string() + "/" +
                    fileName_,
                "mhl");
    return false;
  }
  std::string data;
  if (!plat::ReadWholeFile(fileName_, data)) {
    EngineError("CMTreeClass.LoadFromFile: Cant open file: " + fileName_, "mhl");
    return false;
  }
  struct stat st{};
  if (::stat(plat::ResolvePath(fileName_).c_str(), &st) == 0) fileDate_ = int64_t(st.st_mtime);
  WriteLog("Begin loading " + fileName_);

  try {
    CMReader reader(*this, data);
    // The order matters: Walk looks names up in the table that ReadStrings fills.
    reader.ReadStrings();
    reader.Walk();
  } catch (const CMReadAbort&) {
    // Fail has already reported the reason, so nothing more is said here.
    return false;
  } catch (const std::bad_alloc&) {
    if (quietError_) {
      *quietError_ = "GetMem... in " + fileName_;
      return false;
    }
    EngineError("GetMem... in " + fileName_, "mhl");
    return false;
  }
  // Needs the complete lists, so it comes after the walk.
  BuildUniversalHelpers();

  for (const CMObjectRecord& o : objects_)
    if (o.materials && o.materials->size() > 15)
      WriteErrLog("CMParser warning: " + fileName_ + ", " + o.name +
                  ": materials count=" + std::to_string(o.materials->size()));
  MemStageEnd(physKb, pageKb, "CMParser_Load_" + fileName_, nullptr);
  return true;
}

bool CMTreeClass::LoadFromFileQuiet(const std::string& fileName, std::string& error) {
  error.clear();
  std::string data;
  // Tried here first because LoadFromFile reports a missing or unopenable file through EngineError
  // even when `quietError_` is set. The file is therefore read twice on success.
  if (!plat::FileExists(fileName) || !plat::ReadWholeFile(fileName, data, &error)) {
    if (error.empty()) error = "not found";
    return false;
  }
  // Points at the caller's string for the length of this call. It is reset on the normal path and
  // on an exception, or a later Fail would write through a stale pointer.
  quietError_ = &error;
  bool ok = false;
  try {
    ok = LoadFromFile(fileName);
  } catch (...) {
    quietError_ = nullptr;
    throw;
  }
  quietError_ = nullptr;
  if (!ok && error.empty()) error = "unreadable";
  return ok;
}

// Flattens helpers, shapes, objects and points into one list, in that order. GetUniversalHelper
// takes the first match, so a helper hides a shape or object of the same name.
void CMTreeClass::BuildUniversalHelpers() {
  uhelpers_.clear();
  for (const CMHelperRecord& h : helpers_) uhelpers_.push_back({h.name, h.position, TranslationMatrix(h.position), 0});
  for (const CMShapeRecord& s : shapes_) {
    uint32_t bits;
    // The radius travels as its raw bits, not as a rounded number: 1.0 is stored as 0x3F800000. A
    // caller must copy the bits back into a float; the other kinds carry 0.
    std::memcpy(&bits, &s.radius, 4);
    uhelpers_.push_back({s.name, s.center, s.matrix, bits});
  }
  for (const CMObjectRecord& o : objects_) uhelpers_.push_back({o.name, o.position, o.matrix, 0});
  for (const CMPointListRecord& p : pointLists_)
    for (size_t i = 0; i < p.points.size(); ++i) {
      // The first point keeps the list's plain name and the others get a number of at least two
      // digits: for "path", point 0 is "path", point 1 "path01" and point 10 "path10".
      std::string n = p.name;
      if (i >= 1 && i <= 9) n += "0" + std::to_string(i);
      if (i >= 10) n += std::to_string(i);
      uhelpers_.push_back({n, p.points[i], p.matrix, 0});
    }
}

namespace {
// The first match wins. A miss is no error: `out` becomes null and the result is false. The
// pointer leads into the tree's own vector, so it is good only while the tree lives and that list
// is unchanged.
template <class Rec>
bool FindByName(const std::vector<Rec>& list, const std::string& name, const Rec*& out) {
  for (const Rec& r : list)
    if (SameTextUpper(r.name, name)) {
      out = &r;
      return true;
    }
  out = nullptr;
  return false;
}
}  // namespace

bool CMTreeClass::GetObjectByName(const std::string& name, const CMObjectRecord*& out) const {
  return FindByName(objects_, name, out);
}
bool CMTreeClass::GetHelper(const std::string& name, const CMHelperRecord*& out) const {
  return FindByName(helpers_, name, out);
}
bool CMTreeClass::GetLight(const std::string& name, const CMLightRecord*& out) const {
  return FindByName(lights_, name, out);
}
bool CMTreeClass::GetCamera(const std::string& name, const CMCameraRecord*& out) const {
  return FindByName(cameras_, name, out);
}
bool CMTreeClass::GetAnimation(const std::string& name, const CMAnimationRecord*& out) const {
  return FindByName(animations_, name, out);
}
bool CMTreeClass::GetShapeObject(const std::string& name, const CMShapeRecord*& out) const {
  return FindByName(shapes_, name, out);
}

// Compares the name exactly with ==, while GetLight goes through SameTextUpper. A miss is reported
// as an error and leaves `out` as it was.
bool CMTreeClass::GetLightPosition(const std::string& lightName, D3DVECTOR& out) const {
  for (const CMLightRecord& l : lights_)
    if (l.name == lightName) {
      out = l.position;
      return true;
    }
  EngineError("Light not found: " + lightName, "mhl");
  return false;
}

bool CMTreeClass::GetLightColor(const std::string& lightName, D3DCOLORVALUE& out) const {
  // Cleared first, so a caller that ignores the result gets zeros for an unknown light.
  out = {0, 0, 0, 0};
  for (const CMLightRecord& l : lights_)
    if (l.name == lightName) {
      out = l.color;
      return true;
    }
  EngineError("Light not found: " + lightName, "mhl");
  return false;
}

bool CMTreeClass::GetObjectMatrix(const std::string& objectName, D3DMATRIX& out) const {
  for (const CMObjectRecord& o : objects_)
    if (o.name == objectName) {
      out = o.matrix;
      return true;
    }
  EngineError("Object not found: " + objectName, "mhl");
  return false;
}

// On a miss the error is reported and neither `position` nor `value` is written.
bool CMTreeClass::GetUniversalHelper(const std::string& name, D3DVECTOR& position, uint32_t& value) const {
  for (const CMUHelperRecord& u : uhelpers_)
    if (SameTextUpper(u.name, name)) {
      position = u.position;
      value = u.value;
      return true;
    }
  EngineError("CMTreeClass.GetUniversalHelper(): unknown helper [" + name + "]!!!", "mhl");
  return false;
}

// --- CMTreeManagerClass ---

CMTreeManagerClass::~CMTreeManagerClass() { Clear(); }

// The key is the name as passed, before the extension is added, so "tank" and "tank.cm" load two
// trees. The manager keeps ownership of the result. A failed load gives null and is not
// remembered, so the next call tries the file again.
CMTreeClass* CMTreeManagerClass::GetCMTree(const std::string& fileName) {
  for (const Entry& e : entries_)
    if (SameTextUpper(e.name, fileName)) return e.tree;
  CMTreeClass* tree = CMTreeClass::Create();
  if (!tree->LoadFromFile(fileName)) {
    tree->Free();
    return nullptr;
  }
  entries_.push_back({fileName, tree});
  return tree;
}

// There is no use count: one release frees the tree for everyone who got it from GetCMTree.
void CMTreeManagerClass::ReleaseCMTree(const std::string& fileName) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!SameTextUpper(entries_[i].name, fileName)) continue;
    CMTreeClass* tree = entries_[i].tree;
    // The tree's destructor calls Forget, which erases the entry, so nothing is erased here on
    // success. If the guarded free fails, the entry is dropped explicitly. Either way `entries_`
    // has changed, and the loop must not go on.
    if (!Guarded("CMTreeManagerClass.ReleaseCMTree: pelement.cmtree.Free", "mhl", [&] { tree->Free(); }))
      Forget(tree);
    return;
  }
  EngineError("CMTreeManagerClass.ReleaseCMTree: cm not found: " + fileName, "mhl");
}

void CMTreeManagerClass::Clear() {
  std::vector<Entry> entries;
  // Emptied before the frees, because each destructor calls Forget, which would otherwise erase
  // from the vector being walked.
  entries.swap(entries_);
  for (Entry& e : entries) e.tree->Free();
}

// Removes the entry without freeing the tree. Only the pointer is compared, and false simply means
// the tree was not in the cache, as after a failed load.
bool CMTreeManagerClass::Forget(const CMTreeClass* tree) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->tree == tree) {
      entries_.erase(it);
      return true;
    }
  return false;
}
