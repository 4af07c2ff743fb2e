// The model writer: exact bytes of what the game itself writes, string ids, and the
// failed write that must leave the previous file alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "models/CMBytes.h"
#include "render/CM_File.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

// Checks the model writer by building scenes in memory and comparing the image from BuildImage
// with bytes put together by CMBytes, then by saving to disk, where a failure must leave no trace
// but its report. An object is created from its scene's string table, filled, and handed over with
// AddGeomObj; after that only the scene is freed. Images are compared as hex text, in groups of
// four bytes and 32 bytes to a line, so that a mismatch can be read in the test output.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i && i % 4 == 0) out += (i % 32 == 0) ? '\n' : ' ';
    out += d[uint8_t(s[i]) >> 4];
    out += d[uint8_t(s[i]) & 15];
  }
  return out;
}

// One triangle the way the bounding-sphere cache writes its meshes.
CMGeomObjClass* Triangle(CMSceneClass* scene, const std::string& name, const std::string& second = "") {
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames(name, second, "");
  // The count comes first, and the calls below then fill the vertices by index.
  o->SetVertices(3);
  o->SetVertex(0, {0, 0, 0}, 0.0f, 0.0f, {0, 0, -1});
  o->SetVertex(1, {0, 1, 0}, 0.0f, 1.0f, {0, 0, -1});
  o->SetVertex(2, {1, 0, 0}, 1.0f, 0.0f, {0, 0, -1});
  o->SetIndices(3);
  for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  return o;
}

TEST(CMWriter, EmptySceneIsExactly141Bytes) {
  CMSceneClass* scene = CMSceneClass::Create();
  std::string image = scene->BuildImage();
  scene->Free();

  CMBytes expected;
  // Even a scene without objects writes a string table, holding just the empty string.
  expected.Scene().Strings({""}).End();
  EXPECT_EQ(image.size(), 141u);
  EXPECT_EQ(Hex(image), Hex(expected.data));
}

TEST(CMWriter, OneObjectMatchesItsExpectedBytes) {
  CMSceneClass* scene = CMSceneClass::Create();
  scene->AddGeomObj(Triangle(scene, "tri"));
  std::string image = scene->BuildImage();
  scene->Free();

  CMBytes e;
  // The object's name has id 1, because the empty string takes id 0.
  e.Scene().Object(1);
  // A vertex is 32 bytes: position, normal, then the two texture coordinates, although SetVertex
  // takes the coordinates before the normal. The second one reads 0 1 0, 0 0 -1, 0 1.
  e.Chunk(CHUNK_VERTEX_LIST, {3, 32},
          CMBytes::Floats({0, 0, 0, 0, 0, -1, 0, 0, /**/ 0, 1, 0, 0, 0, -1, 0, 1, /**/ 1, 0, 0, 0, 0, -1, 1, 0}));
  e.Chunk(CHUNK_INDEX_LIST, {3, 0}, CMBytes::Words({0, 1, 2}));
  e.Chunk(CHUNK_GEOMOBJECT_END);
  e.Strings({"", "tri"}).End();
  EXPECT_EQ(Hex(image), Hex(e.data));
}

TEST(CMWriter, StringIdsFollowTheOrderChunksAskForThem) {
  // The empty string first, then each object's first and (non-empty) second name; equal
  // texts asked twice get two ids. An object without geometry still writes both lists.
  CMSceneClass* scene = CMSceneClass::Create();
  scene->AddGeomObj(Triangle(scene, "a", "b"));
  CMGeomObjClass* bare = CMGeomObjClass::Create(scene->GetStrings());
  bare->SetNames("a", "", "ignored third");
  scene->AddGeomObj(bare);
  std::string image = scene->BuildImage();
  scene->Free();

  CMBytes tail;
  // The bare object's name is id 3, the second "a". Its lists have a count of 0 and no data, but
  // the vertex size of 32 is still written.
  tail.Object(3).Chunk(CHUNK_VERTEX_LIST, {0, 32}).Chunk(CHUNK_INDEX_LIST, {0, 0}).Chunk(CHUNK_GEOMOBJECT_END);
  tail.Strings({"", "a", "b", "a"}).End();
  // With a shorter image the subtraction below would wrap around and substr would throw.
  ASSERT_GT(image.size(), tail.data.size());
  EXPECT_EQ(Hex(image.substr(image.size() - tail.data.size())), Hex(tail.data));
  EXPECT_EQ(image.substr(60 + 20, 8), CMBytes::Words({1, 2}));  // first object's name ids
}

TEST(CMWriter, ReportsOfMisuseGoToBoxesAndWritingGoesOn) {
  RecordingSink sink;
  // Without a string table no header is made: the caller gets null and the first box.
  EXPECT_EQ(CMHeaderClass::Create(nullptr, 1, "", 0, 20, CHUNK_FILE_END), nullptr);

  CMSceneClass* scene = CMSceneClass::Create();
  CMGeomObjClass* o = Triangle(scene, "tri");
  // Setting a count again is reported, but the new count still takes effect.
  o->SetVertices(1);  // replaces the three
  o->SetIndices(0);
  EXPECT_EQ(o->VertexCount(), 1);
  EXPECT_EQ(o->IndexCount(), 0);
  // This object was never added to the scene, so the test has to free it.
  o->Free();
  scene->Free();

  ASSERT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(sink.boxes[0].text, "CMHeaderClass.Init: _fStr= nil");
  EXPECT_EQ(sink.boxes[1].text, "CMGeomObjClass.SetVertices: pverts<>nil");
  EXPECT_EQ(sink.boxes[2].text, "CMGeomObjClass.SetIndices: pinds<>nil");
  for (const auto& b : sink.boxes) EXPECT_EQ(b.caption, "CM Err");
  // None of these reports may end the game.
  EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "shutdown"), 0);
}

TEST(CMWriter, SaveWritesTheImageAndFailureReturnsAnError) {
  TempDir dir;
  CMSceneClass* scene = CMSceneClass::Create();
  scene->AddGeomObj(Triangle(scene, "tri"));
  ASSERT_TRUE(scene->SaveToFile((dir / "ok.cm").string()));
  scene->Free();
  // The empty scene's 141 bytes, then the object (152), the vertex list's head and data (28 + 96),
  // the index list's head and data (28 + 12), the object's end (20) and the string "tri" (24): 501
  // in all.
  EXPECT_EQ(dir.Read("ok.cm").size(), 141u + 152 + 28 + 96 + 28 + 12 + 20 + 24);

  RecordingSink sink;
  CMSceneClass* again = CMSceneClass::Create();
  std::string error;
  EXPECT_FALSE(again->SaveToFile((dir / "missing" / "x.cm").string(), &error));
  again->Free();
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "CM Err");
  EXPECT_NE(sink.boxes[0].text.find("CMSceneClass.SaveToFile: error writing "), std::string::npos);
  // The save must not create the directory it lacks.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A write that fails part-way (the file-size limit stands in for a full disk): before the
// mend the file was left truncated and every later start stopped on it.
TEST(CMWriterDeathTest, WriteFailingMidwayKeepsThePreviousFile) {
  // In this style the child runs the test program anew, so the setup below happens in the child as
  // well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string target = (dir / "cache.cm2").string();
  dir.Write("cache.cm2", "previous content");

  auto child = [&] {
    // Going over the limit raises this signal, which would kill the process by default. Ignored,
    // it lets the write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // 100 bytes is less than the 501 of this image, so the write breaks off part-way. The limit
    // holds for the whole process, which is why this runs in a child.
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    RecordingSink sink;
    CMSceneClass* scene = CMSceneClass::Create();
    scene->AddGeomObj(Triangle(scene, "tri"));
    bool saved = scene->SaveToFile(target);
    scene->Free();
    size_t files = 0;
    // Counts every regular file, so a half-written temporary left beside the target would make it
    // 2.
    for (auto& e : std::filesystem::directory_iterator(dir.str())) files += e.is_regular_file();
    // The exit code carries the verdict: 0 only if the save failed, one file is left and one box
    // was shown.
    std::_Exit(!saved && files == 1 && sink.boxes.size() == 1 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.Read("cache.cm2"), "previous content");
}

}  // namespace
