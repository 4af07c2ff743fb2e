// The model reader: a round trip of every chunk type the writer produces, every reader
// error with a broken file that shows it, and the nesting rules' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "models/CMBytes.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

// Checks the .cm model reader from two sides. Valid files come from the scene writer: a scene is
// filled and saved, and the reader's records are compared with the values that went in. Broken and
// oddly nested files are put together from CMBytes chunks; BrokenFiles pairs each with the message
// it must give, and a RecordingSink created before the load catches that message. The records
// belong to the tree, so a test compares them before it calls Free. The small builders at the top
// supply matrices and animation tracks with recognisable numbers.
D3DMATRIX Mat(float tx, float ty, float tz, float s = 1.0f) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = s;
  m._44 = 1;
  m._41 = tx;
  m._42 = ty;
  m._43 = tz;
  return m;
}

// Builds a track whose keys differ by their index: key 3 gets value1 30 and an x translation of 3.
// The other numbers are arbitrary but distinct, so a field read from the wrong place shows up in
// the comparison.
CMAnimationDesc Track(const std::string& name, int keys) {
  CMAnimationDesc a;
  a.name = name;
  a.name2 = name + "_2";
  a.values[0] = 7;
  a.values[1] = 8;
  a.values[2] = 9;
  for (int k = 0; k < keys; ++k) {
    CMAnimKeyDesc key;
    key.value1 = uint32_t(k * 10);
    key.weightPercent = 50.0f;
    key.value2 = 3;
    key.matrix = Mat(float(k), 0, 0);
    key.values[3] = 44;
    key.last = 99;
    a.keys.push_back(key);
  }
  return a;
}

// A scene holding every chunk type the writer can produce.
std::string EveryChunkFile(const TempDir& dir) {
  // The scene has to exist first, because the objects are created on its string list.
  CMSceneClass* s = CMSceneClass::Create();
  s->SetSceneName("scene");
  s->SetSceneColor(0xFF336699);
  CMGeomObjClass* o = CMGeomObjClass::Create(s->GetStrings());
  o->SetNames("Hull", "hull2", "");
  o->SetVertices(4);
  // Four vertices with x running from 0 to 3 and tu from 0 to 0.75, so the last one identifies
  // itself by x 3 and tu 0.75.
  for (int i = 0; i < 4; ++i)
    o->SetVertex(i, {float(i), float(i % 2), 0}, 0.25f * float(i), -0.5f, {0, 1, 0});
  o->SetIndices(6);
  const uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) o->SetIndex(i, idx[i]);
  o->SetPosition({1, 2, 3});
  o->SetBounds({0, 0, 0}, {3, 1, 0});
  o->SetColor(0x80FF0000);
  // Eight floats are four u,v pairs, one for each vertex; the last pair is read back as
  // secondUV[3].
  o->SetSecondUV({0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f});
  o->SetInfo({"info", "info2", 5, -6});
  o->SetAnimation(Track("objtrack", 2));
  CMMaterialDesc paint;
  paint.name = "paint";
  paint.colors[0] = {1, 0.5f, 0, 1};
  // Red 2 and green -1 lie outside 0 to 1 on purpose, to show the clamping when the colour is
  // packed.
  paint.colors[1] = {2, -1, 0.2f, 0.5f};
  paint.mapNames[0] = "diffuse";
  paint.mapFiles[0] = "paint.bmp";
  paint.mapNames[2] = "kept name, no file";
  paint.indices = {0, 1, 2};
  // A copy of paint that differs in name, first map file and indices. With that file cleared, its
  // first map has a name but no file.
  CMMaterialDesc glass = paint;
  glass.name = "glass";
  glass.mapFiles[0].clear();
  glass.indices = {2, 1, 3};
  // Has no indices and is added between the other two, so dropping it must move glass from
  // position 2 to position 1.
  CMMaterialDesc empty = paint;
  empty.name = "unused";
  empty.indices.clear();
  o->AddMaterial(paint);
  o->AddMaterial(empty);
  o->AddMaterial(glass);
  o->SetMaterialsInList(true);
  s->AddGeomObj(o);

  // An object with nothing but a name, which shows what the reader gives when the optional chunks
  // are absent.
  CMGeomObjClass* plain = CMGeomObjClass::Create(s->GetStrings());
  plain->SetNames("plain", "", "");
  s->AddGeomObj(plain);

  CMHelperDesc h{"hl0", "", {1, 2, 3}, Mat(1, 2, 3), Track("htrack", 1)};
  s->AddHelper(h);
  // The second helper has no track, so the reader must not carry over the animation of the first.
  s->AddHelper({"nozzle01", "n", {0, 0, -3}, Mat(0, 0, -3), std::nullopt});
  s->AddLight({"Lamp", "l2", {4, 5, 6}, 0x1234, {0.1f, 0.2f, 0.3f, 1}, Track("ltrack", 3)});
  CMCameraDesc cam{"cam", "c2", "c4", {1, 2, 3}, Mat(0, 1, -5), {4, 5, 6, 0.8f}, Track("ctrack", 1)};
  s->AddCamera(cam);
  CMPointListDesc pts{"dock", "d2", "d4", {1, 2, 3, 4, 5, 6}, Mat(0, 0, 1), {{1, 0, 0}, {0, 1, 0}}};
  s->AddPointList(pts);
  s->AddShape({"sphere01", "s2", {0, 1, 0}, 2.5f, Mat(0, 1, 0)});
  s->SetSceneInfo({"sceneinfo", "", 1, 2});
  s->AddAnimation(Track("spin", 4));
  std::string path = (dir / "every.cm").string();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
  // the path.
  EXPECT_TRUE(s->SaveToFile(path));
  s->Free();
  return path;
}

TEST(CMReader, EveryChunkTypeReadsBackAsWritten) {
  TempDir dir;
  std::string path = EveryChunkFile(dir);
  CMTreeClass* t = CMTreeClass::Create();
  ASSERT_TRUE(t->LoadFromFile(path));

  EXPECT_EQ(t->GetSceneName(), "scene");
  EXPECT_EQ(t->GetSceneColor(), 0xFF336699u);
  EXPECT_EQ(t->GetFileName(), path);
  EXPECT_GT(t->GetFileDate(), 0);
  ASSERT_EQ(t->Objects().size(), 2u);

  // A reference into the tree's own list, valid only until t->Free() at the end.
  const CMObjectRecord& o = t->Objects()[0];
  EXPECT_EQ(o.name, "Hull");
  EXPECT_EQ(o.name2, "hull2");
  EXPECT_EQ(o.name3, "");
  EXPECT_EQ(o.position.z, 3.0f);
  EXPECT_EQ(o.boxMax.x, 3.0f);
  EXPECT_EQ(o.color, 0x80FF0000u);
  EXPECT_EQ(o.matrix._11, 1.0f);
  EXPECT_EQ(o.matrix._41, 0.0f);  // the writer stores no translation row
  EXPECT_EQ(o.matrix._44, 1.0f);
  ASSERT_EQ(o.vertexCount, 4);
  EXPECT_EQ(o.vertices[3].x, 3.0f);
  EXPECT_EQ(o.vertices[3].tu, 0.75f);
  EXPECT_EQ(o.vertices[3].tv, -0.5f);  // stored as given: the builders negate it
  EXPECT_EQ(o.indexCount, 6);
  EXPECT_EQ(o.indices[5], 3u);
  ASSERT_TRUE(o.secondUV);
  EXPECT_EQ((*o.secondUV)[3].v, 0.5f);
  ASSERT_TRUE(o.info);
  EXPECT_EQ(o.info->value2, -6);
  ASSERT_TRUE(o.animation);
  EXPECT_EQ(o.animation->keyCount, 2);

  // The material without indices is dropped; the colours are packed with clamping.
  ASSERT_TRUE(o.materials);
  ASSERT_EQ(o.materials->size(), 2u);
  const CMMaterialRecord& paint = (*o.materials)[0];
  EXPECT_EQ(paint.name, "paint");
  // Packed as alpha, red, green, blue with rounding: 0.5 * 255 = 127.5 gives 80 hex. In the next
  // colour 2 becomes FF, -1 becomes 00, 0.2 gives 51, which is 33 hex, and alpha 0.5 gives 80.
  EXPECT_EQ(paint.colors[0], 0xFFFF8000u);
  EXPECT_EQ(paint.colors[1], 0x80FF0033u);
  ASSERT_TRUE(paint.maps[0]);
  EXPECT_EQ(paint.maps[0]->file, "paint.bmp");
  EXPECT_FALSE(paint.maps[2]);  // a map without a file is not kept
  EXPECT_EQ((*o.materials)[1].name, "glass");
  EXPECT_FALSE((*o.materials)[1].maps[0]);
  EXPECT_EQ((*o.materials)[1].indices, (std::vector<uint32_t>{2, 1, 3}));

  const CMObjectRecord& plain = t->Objects()[1];
  EXPECT_FALSE(plain.materials);  // none, not an empty list
  EXPECT_FALSE(plain.secondUV);
  EXPECT_EQ(plain.vertexCount, 0);
  // What the game's own writes give: identity rotation, no translation, zero vectors and colour.
  for (const D3DVECTOR& v : {plain.vector1, plain.boxMin, plain.boxMax, plain.position, plain.vector5})
    EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
  EXPECT_EQ(plain.color, 0u);
  // Compares the full matrix, including the fourth column, with the identity.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(plain.matrix.m[r][c], r == c ? 1.0f : 0.0f);

  ASSERT_EQ(t->Helpers().size(), 2u);
  EXPECT_EQ(t->Helpers()[0].matrix._42, 2.0f);
  ASSERT_TRUE(t->Helpers()[0].animation);
  EXPECT_EQ(t->Helpers()[0].animation->name, "htrack");
  EXPECT_FALSE(t->Helpers()[1].animation);

  ASSERT_EQ(t->Lights().size(), 1u);
  EXPECT_EQ(t->Lights()[0].value, 0x1234u);
  EXPECT_EQ(t->Lights()[0].color.g, 0.2f);
  ASSERT_TRUE(t->Lights()[0].animation);
  EXPECT_EQ(t->Lights()[0].animation->keys.size(), 3u);

  ASSERT_EQ(t->Cameras().size(), 1u);
  const CMCameraRecord& c = t->Cameras()[0];
  EXPECT_EQ(c.name4, "c4");
  EXPECT_EQ(c.values[2], 3.0f);
  EXPECT_EQ(c.matrix._43, -5.0f);
  EXPECT_EQ(c.tail[3], 0.8f);
  EXPECT_TRUE(c.animation);

  ASSERT_EQ(t->PointLists().size(), 1u);
  EXPECT_EQ(t->PointLists()[0].values[5], 6u);
  EXPECT_EQ(t->PointLists()[0].points[1].y, 1.0f);
  ASSERT_EQ(t->Shapes().size(), 1u);
  EXPECT_EQ(t->Shapes()[0].radius, 2.5f);
  ASSERT_TRUE(t->SceneInfo());
  EXPECT_EQ(t->SceneInfo()->name, "sceneinfo");

  ASSERT_EQ(t->Animations().size(), 1u);
  const CMAnimationRecord& a = t->Animations()[0];
  EXPECT_EQ(a.name2, "spin_2");
  EXPECT_EQ(a.values[1], 8u);
  ASSERT_EQ(a.keys.size(), 4u);
  EXPECT_EQ(a.keys[3].value1, 30u);
  // The track was given 50 percent; the record holds it as the fraction 0.5.
  for (float w : a.keys[3].weights) EXPECT_EQ(w, 0.5f);
  EXPECT_EQ(a.keys[3].matrix._41, 3.0f);
  EXPECT_EQ(a.keys[3].matrix._44, 1.0f);
  EXPECT_EQ(a.keys[3].values[3], 44u);
  EXPECT_EQ(a.keys[3].last, 99u);
  t->Free();
}

// --- reader errors ---

struct BrokenCase {
  // Shown through SCOPED_TRACE, so a failure in the loop tells which case it came from.
  const char* what;
  std::string bytes;
  std::string message;  // "<file>" stands for the file name as opened
};

// A valid start: a scene, then a string table of "", "obj".
CMBytes Start() {
  CMBytes b;
  // These chunks take 145 bytes: scene 60, list begin 20, "" 21, "obj" 24, list end 20. That is
  // the offset the messages below give for the next chunk.
  b.Scene().Strings({"", "obj"});
  return b;
}
// One object of three vertices with the given index list payload.
CMBytes WithObject(const std::string& indices, uint32_t indexCount) {
  CMBytes b = Start();
  // The object header takes 152 bytes, so the vertex list stands at 145 + 152 = 297. It takes 28 +
  // 96 bytes, which puts the index list at 421.
  b.Object(1).Chunk(CHUNK_VERTEX_LIST, {3, 32}, std::string(96, '\0'));
  b.Chunk(CHUNK_INDEX_LIST, {indexCount, 0}, indices);
  return b;
}

std::vector<BrokenCase> BrokenFiles() {
  std::vector<BrokenCase> v;
  auto add = [&](const char* what, const CMBytes& b, const std::string& m) { v.push_back({what, b.data, m}); };
  // The common start of the messages that give a chunk's type in hex and its offset in the file.
  const std::string at = "CMTreeClass.LoadFromFile: chunk ";
  {
    CMBytes b;
    b.Scene().End();
    add("no string table", b, "not SeekChunk(CHUNK_STRING_LIST_BEGIN) in <file>");
  }
  {
    CMBytes b;
    b.Scene().Chunk(0);
    add("zero type while searching", b, "Zero chunk type in <file>");
  }
  {
    CMBytes b;
    b.Scene();
    add("end of file while searching", b, "Zero chunk type in <file>");
  }
  {
    CMBytes b;
    // The scene claims 400 payload bytes that are not there. Skipping it lands at 460, past the
    // end, so the string list right behind its header is never seen.
    b.Chunk(CHUNK_SCENE, std::vector<uint32_t>(10, 0), "", -1, 400);
    b.Chunk(CHUNK_STRING_LIST_BEGIN);
    add("search past the end", b, "Chunk 00002000 not found in <file>");
  }
  add("file ends before its end chunk", Start(), "FileRead(CMFile,pchunk^,HeaderSize)=0");
  {
    CMBytes b = Start();
    // Size 24 and the 24 byte payload agree with each other, so only the vertex size itself can be
    // refused.
    b.Object(1).Chunk(CHUNK_VERTEX_LIST, {1, 24}, std::string(24, '\0'));
    add("vertex size", b, "pchvlist.vertex_size<>sizeof(D3DVERTEX)");
  }
  {
    CMBytes b = Start();
    b.Object(1).Chunk(CHUNK_TCLIST, {1, 4, 1}, std::string(8, '\0'));
    add("texture coordinate size", b, "pchtclist <> 8 (UV in CMParser)");
  }
  {
    CMBytes b = Start();
    // The element size 8 is right here, which lets the check get as far as the channel, 2.
    b.Object(1).Chunk(CHUNK_TCLIST, {1, 8, 2}, std::string(8, '\0'));
    add("texture channel", b, "pchtclist.chanal <> 1: not supported");
  }
  {
    CMBytes b = Start();
    // The track's header and its zero keys are accepted; the zero type is met while looking for
    // what follows inside the animation.
    b.Chunk(CHUNK_ANIMATION, {0, 0, 0, 0, 0, 0}).Chunk(0);
    add("zero type inside an animation", b, "animation load:     case pchunk.chunk_type of: 0");
  }
  {
    CMBytes b = Start();
    b.Chunk(CHUNK_POINT_LIST_BEGIN).Chunk(0);
    add("zero type inside the point lists", b, "fff");
  }
  {
    CMBytes b = Start();
    // 22 words are the header of one point list: the first is the name id, the last the point
    // count, here 0.
    std::vector<uint32_t> w(22, 0);
    w[0] = 1;
    b.Chunk(CHUNK_POINT_LIST_BEGIN).Chunk(CHUNK_POINTS, w).Chunk(0);
    add("zero type inside a point list", b, "fff");
  }
  {
    CMBytes b = Start();
    // The id is reported unsigned, as 4294967295. Compared as a signed number it would be -1 and
    // pass a test for being below the count of 2.
    b.Object(0xFFFFFFFF);
    add("string id out of range", b,
        "CMTreeClass.GetStrByID: str_id>=StringsList.Count in <file>, count: 2, id: 4294967295");
  }
  // The checks of outside input the reader did not make before.
  {
    CMBytes b = Start();
    b.Chunk(0x12345, {}, "", 12);
    add("header below 20", b, at + "00012345 at offset 145: header size 12 is below 20 in <file>");
  }
  {
    CMBytes b = Start();
    // 100 is enough for the common header of 20 but not for an object, whose header takes 20 + 33
    // * 4 = 152 bytes.
    b.Object(1, 0, 100);
    add("header below the type's size", b, at + "00000004 at offset 145: header size 100 is below 152 in <file>");
  }
  {
    CMBytes b = Start();
    b.Chunk(0x777, {}, "", -1, 0xFFFFFFF8);  // -8 as stored
    add("negative payload size", b, at + "00000777 at offset 145: negative payload size -8 in <file>");
  }
  {
    CMBytes b = Start();
    // Two vertices of 32 bytes need 64, but the payload is 32 both in its size field and in fact,
    // so only the count disagrees.
    b.Object(1).Chunk(CHUNK_VERTEX_LIST, {2, 32}, std::string(32, '\0'));
    add("count disagrees with payload", b,
        at + "00000010 at offset 297: 2 elements of 32 bytes disagree with payload size 32 in <file>");
  }
  {
    CMBytes b = Start();
    // The stored word is all ones, which read as a signed count is -1.
    b.Object(1).Chunk(CHUNK_INDEX_LIST, {0xFFFFFFFF, 0}, "", -1, 0);
    add("negative count", b, at + "00000080 at offset 297: negative count -1 in <file>");
  }
  {
    CMBytes b = Start();
    // The last of the six words is the key count. 268435456 keys of 88 bytes do not fit in 32
    // bits, so the comparison with the payload size needs a wider product.
    b.Chunk(CHUNK_ANIMATION, {0, 0, 0, 0, 0, 0x10000000}, "", -1, 0);
    add("key count disagrees", b,
        at + "20000000 at offset 145: 268435456 elements of 88 bytes disagree with payload size 0 in <file>");
  }
  {
    CMBytes b = Start();
    // The count and the claimed size agree, 4 * 32 = 128, but only 16 bytes follow. This one shows
    // up only against the length of the file.
    b.Object(1).Chunk(CHUNK_VERTEX_LIST, {4, 32}, std::string(16, '\0'), -1, 128);
    add("payload past the end", b, at + "00000010 at offset 297: payload runs past the end of <file>");
  }
  {
    // Three vertices allow the indices 0 to 2, so 3 is the smallest value that must be refused.
    CMBytes b = WithObject(CMBytes::Words({0, 1, 3}), 3);
    b.Chunk(CHUNK_GEOMOBJECT_END).End();
    add("index not below the vertex count", b,
        at + "00000080 at offset 421: index 3 is not below the vertex count 3 of object \"obj\" in <file>");
  }
  {
    CMBytes b = WithObject(CMBytes::Words({0, 1, 2}), 3);
    std::vector<uint32_t> mat(45, 0);
    // The object's own indices are valid, so the check has to look at the material's list too. It
    // stands at 421 + 40 for the first index list + 200 for the material header = 661.
    b.Chunk(CHUNK_MATERIAL, mat).Chunk(CHUNK_INDEX_LIST, {1, 0}, CMBytes::Words({7}));
    b.Chunk(CHUNK_MATERIAL_END).Chunk(CHUNK_GEOMOBJECT_END).End();
    add("material index not below the vertex count", b,
        at + "00000080 at offset 661: index 7 is not below the vertex count 3 of object \"obj\" in <file>");
  }
  {
    // Five indices: a draw of two triangles would read a sixth past the list.
    CMBytes b = WithObject(CMBytes::Words({0, 1, 2}), 3);
    std::vector<uint32_t> mat(45, 0);
    // All five indices are below 3, so nothing but their number can be refused. The material's
    // name id is 0, the empty string, hence the empty quotes in the message.
    b.Chunk(CHUNK_MATERIAL, mat).Chunk(CHUNK_INDEX_LIST, {5, 0}, CMBytes::Words({0, 1, 2, 2, 1}));
    b.Chunk(CHUNK_MATERIAL_END).Chunk(CHUNK_GEOMOBJECT_END).End();
    add("material index count not a multiple of 3", b,
        at + "00000080 at offset 661: index count 5 of material \"\" of object \"obj\" is not a multiple of 3 "
             "in <file>");
  }
  {
    CMBytes b;
    // The payload is the three letters with no zero byte after them. The chunk stands at 80,
    // behind the scene's 60 bytes and the list begin's 20.
    b.Scene().Chunk(CHUNK_STRING_LIST_BEGIN).Chunk(CHUNK_STRING, {}, "abc").Chunk(CHUNK_STRING_LIST_END).End();
    add("string without a terminator", b, at + "00000040 at offset 80: string without a terminator in <file>");
  }
  return v;
}

TEST(CMReader, BrokenFilesStopWithTheirMessage) {
  TempDir dir;
  for (const BrokenCase& c : BrokenFiles()) {
    SCOPED_TRACE(c.what);
    dir.Write("broken.cm", c.bytes);
    std::string path = (dir / "broken.cm").string();
    std::string expected = c.message;
    // Some messages name no file, so the placeholder may be absent; where it occurs, it occurs
    // once and one replacement is enough.
    if (size_t p = expected.find("<file>"); p != std::string::npos) expected.replace(p, 6, path);

    // A new sink for each case, so the count of one box below covers this load alone, including
    // the Free that follows the failed load.
    RecordingSink sink;
    CMTreeClass* t = CMTreeClass::Create();
    EXPECT_FALSE(t->LoadFromFile(path));
    t->Free();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, expected);
    EXPECT_EQ(sink.events.back(), "shutdown");  // "mhl": fatal
  }
}

TEST(CMReader, MissingFileNamesTheCurrentFolder) {
  TempDir dir;
  RecordingSink sink;
  CMTreeClass* t = CMTreeClass::Create();
  // The name has neither a folder nor an ending; the message must show it with the current folder
  // in front and ".cm" added.
  EXPECT_FALSE(t->LoadFromFile("no_such_model_here"));
  t->Free();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "CMTreeClass.LoadFromFile: File not found: " +
                                    std::filesystem::current_path().string() + "/no_such_model_here.cm");
}

// --- nesting rules and their edge cases ---

TEST(CMReader, NestingEdgeCases) {
  TempDir dir;
  auto load = [&](const CMBytes& b, const char* name = "f.cm") {
    dir.Write(name, b.data);
    CMTreeClass* t = CMTreeClass::Create();
    EXPECT_TRUE(t->LoadFromFile((dir / name).string()));
    return t;
  };
  {
    SCOPED_TRACE("unknown top-level chunk with a payload, second end code, no scene chunk");
    CMBytes b;
    // The payload is filled with 40 hex bytes, so a reader that did not skip it would take its
    // next chunk header from them. The chunk also stands first, where the scene normally is.
    b.Chunk(0x00000100, {9, 9}, std::string(40, '\x40'));
    b.Strings({"", "x"}).Object(1).Chunk(CHUNK_GEOMOBJECT_END).Chunk(CHUNK_FILE_END2);
    b.Object(1).Chunk(CHUNK_GEOMOBJECT_END).End();  // after the end: never read
    CMTreeClass* t = load(b);
    EXPECT_EQ(t->Objects().size(), 1u);
    EXPECT_EQ(t->GetSceneName(), "");
    EXPECT_EQ(t->GetSceneColor(), 0u);
    t->Free();
  }
  {
    SCOPED_TRACE("empty string payload still takes an id; bare headers inside a point list");
    CMBytes b;
    // The first string has no payload and becomes "" with id 0. The second is cut at its first
    // zero byte and becomes "a"; the explicit length 3 is needed because a plain literal would
    // already stop there.
    b.Scene(2).Chunk(CHUNK_STRING_LIST_BEGIN).Chunk(CHUNK_STRING).Chunk(CHUNK_STRING, {}, std::string("a\0b", 3));
    // This string gets id 2, the id the scene asks for. The scene stands before the table, so its
    // name can be known only once the strings are read.
    b.Chunk(CHUNK_STRING, {}, std::string("named\0", 6)).Chunk(CHUNK_STRING_LIST_END);
    std::vector<uint32_t> w(22, 0);
    w[0] = 1;
    // The last header word is the point count: one point, matching the three floats of payload.
    w[21] = 1;
    b.Chunk(CHUNK_POINT_LIST_BEGIN).Chunk(CHUNK_POINTS, w, CMBytes::Floats({1, 2, 3}));
    // An unknown type inside a point list is stepped over, unlike type 0, which stops the load.
    b.Chunk(0x99).Chunk(CHUNK_POINTS_END).Chunk(CHUNK_POINT_LIST_END).End();
    CMTreeClass* t = load(b);
    EXPECT_EQ(t->Strings(), (std::vector<std::string>{"", "a", "named"}));
    EXPECT_EQ(t->GetSceneName(), "named");
    ASSERT_EQ(t->PointLists().size(), 1u);
    EXPECT_EQ(t->PointLists()[0].name, "a");
    t->Free();
  }
  {
    SCOPED_TRACE("a string table standing first is not found");
    CMBytes b;
    // The search for the string table goes on from behind the first chunk, so a table in that
    // first place is passed over and the end chunk is reached without one.
    b.Strings({""}).Scene().End();
    dir.Write("first.cm", b.data);
    RecordingSink sink;
    CMTreeClass* t = CMTreeClass::Create();
    EXPECT_FALSE(t->LoadFromFile((dir / "first.cm").string()));
    t->Free();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text.rfind("not SeekChunk(CHUNK_STRING_LIST_BEGIN)", 0), 0u);
  }
  {
    SCOPED_TRACE("\".cm\" inside a longer ending gets nothing appended");
    CMBytes b = Start();
    b.End();
    // The file is opened under exactly this name; with ".cm" added the load would look for
    // model.cmx.cm, which was not written.
    CMTreeClass* t = load(b, "model.cmx");
    EXPECT_EQ(t->GetFileName(), (dir / "model.cmx").string());
    t->Free();
  }
}

TEST(CMReader, ManyMaterialsAreWarnedAboutNotRefused) {
  TempDir dir;
  CMSceneClass* s = CMSceneClass::Create();
  CMGeomObjClass* o = CMGeomObjClass::Create(s->GetStrings());
  o->SetNames("many", "", "");
  o->SetVertices(3);
  for (int i = 0; i < 16; ++i) {
    CMMaterialDesc m;
    m.name = "m" + std::to_string(i);
    // Each material needs indices, since one without them is dropped on the way and the count of
    // 16 would not be reached.
    m.indices = {0, 1, 2};
    o->AddMaterial(m);
  }
  s->AddGeomObj(o);
  ASSERT_TRUE(s->SaveToFile((dir / "many.cm").string()));
  s->Free();
  CMTreeClass* t = CMTreeClass::Create();
  ASSERT_TRUE(t->LoadFromFile((dir / "many.cm").string()));
  EXPECT_EQ(t->Objects()[0].materials->size(), 16u);
  t->Free();
}

}  // namespace
