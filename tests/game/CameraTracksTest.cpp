// Recorded camera tracks: editing by number, playing every track in number order as one
// spline, saving and loading, and what a bad request reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BaseRenderUnit.h"
#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "game/TCameraPlayer.h"
#include "support/RecordingSink.h"

namespace {

// Drives the camera player the way scripts do, through engine_Execute, while the global GameCamera
// points at the fixture's own camera. Recording reads that camera's position and playback moves
// it, so a test places the camera, sends actions, then checks tracks, collected points and error
// boxes.
class CameraTracksTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    saved_ = GameCamera;
    GameCamera = &camera_;
    camera_.CreateCamera();
    player_ = CameraPlayerObj;
    ASSERT_NE(player_, nullptr);
  }
  void TearDown() override {
    // Playback stops while GameCamera still points at camera_. The global is then put back because
    // camera_ dies with the fixture and the pointer would dangle.
    player_->stopTracks();
    GameCamera = saved_;
    GameTest::TearDown();
  }
  // Both strings are pasted into single-quoted Lua literals, so neither may hold a quote or a
  // backslash. Without an argument the action gets an empty string.
  void Exec(const std::string& action, const std::string& arg = "") {
    Lua("engine_Execute('cameraPlayer', '" + action + "', '" + arg + "')");
  }
  // A point recorded with the camera standing at (x, 0, 0).
  void PointAt(const std::string& track, float x) {
    // newPoint is given no coordinates, only the track, so the camera has to be moved before the
    // action is sent.
    camera_.SetPos({x, 0, 0});
    Exec("newPoint", track);
  }
  // A missing track gives null, which the save test checks after clearing. Numbers() dereferences
  // the result, so its track must exist.
  TCameraTrack* Track(const std::string& name) {
    return dynamic_cast<TCameraTrack*>(player_->Tracks()->findChild(name));
  }
  // The numbers of a track's points, by the camera x each was recorded at.
  std::vector<std::pair<int, int>> Numbers(const std::string& track) {
    // Pairs come in the list's own order, not sorted by number: a point inserted in the middle of
    // a track still appears last.
    std::vector<std::pair<int, int>> out;
    int cursor = 0;
    TBaseGameObject* c = nullptr;
    TBaseGameObject* points = Track(track)->Points();
    points->iterFirst(cursor);
    while (points->iterNext(cursor, c)) {
      auto* p = dynamic_cast<TCameraTaskPoint*>(c);
      out.push_back({int(std::lround(p->Position()->GetVector().x)), p->Num()->value()});
    }
    return out;
  }
  std::vector<int> CollectedX() {
    std::vector<int> xs;
    for (const TSplinePoint& p : player_->Collected()) xs.push_back(int(std::lround(p.position.x)));
    return xs;
  }

  RecordingSink sink_;
  TGameCamera camera_;
  TGameCamera* saved_ = nullptr;
  TCameraPlayer* player_ = nullptr;
};

}  // namespace

TEST_F(CameraTracksTest, PointsAreNumberedByTensAndANewPointGoesRightAfterTheShownOne) {
  Exec("newTrack", "a");
  EXPECT_EQ(Track("a")->Num()->value(), 0);
  EXPECT_EQ(player_->TrackCounter()->value(), 10);
  PointAt("a", 100);
  PointAt("a", 200);
  PointAt("a", 300);
  EXPECT_EQ(Numbers("a"), (std::vector<std::pair<int, int>>{{100, 0}, {200, 10}, {300, 20}}));
  // The third point is current after its recording; back to the second and insert.
  Exec("prevPoint", "a");
  D3DVECTOR pos;
  camera_.GetPos(pos);
  EXPECT_FLOAT_EQ(pos.x, 200.0f);
  // The new point follows 200, whose number is 10, so it takes 20 and the point at 300 moves from
  // 20 to 30.
  PointAt("a", 250);
  EXPECT_EQ(Numbers("a"), (std::vector<std::pair<int, int>>{{100, 0}, {200, 10}, {300, 30}, {250, 20}}));
  // At the end nextPoint shows nothing and keeps the current point.
  Exec("nextPoint", "a");
  // The call before this one steps from the inserted point to 300, so this one is already at the
  // end.
  Exec("nextPoint", "a");
  const std::string last = Track("a")->CurPoint()->value();
  Exec("nextPoint", "a");
  EXPECT_EQ(Track("a")->CurPoint()->value(), last);
  EXPECT_EQ(player_->CurTrack()->value(), "a");
  // "pause" changes nothing; an unknown action is named.
  Exec("pause");
  EXPECT_EQ(Track("a")->CurPoint()->value(), last);
  Exec("Play");
  // Exactly one box also shows that "pause" and the steps past the end reported nothing. Action
  // names are case-sensitive: "play" is known, "Play" is not.
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("TCameraPlayer.Execute error: action- \"Play\""), std::string::npos);
  // The current point goes.
  Exec("delPoint");
  EXPECT_EQ(Numbers("a").size(), 3u);
  EXPECT_EQ(Track("a")->CurPoint()->value(), "");
}

TEST_F(CameraTracksTest, PlayingJoinsEveryTrackInNumberOrderAndFliesToTheLastPoint) {
  Exec("newTrack", "second");
  Exec("newTrack", "first");
  // "second" was made first and holds 0, "first" holds 10. Setting -5 moves "first" ahead.
  Lua("engine_SetVar('cameraPlayer.tracks.first.num', -5)");
  PointAt("first", 1);
  PointAt("first", 2);
  PointAt("second", 3);
  // Points too are taken by number, not by creation.
  TBaseGameObject* points = Track("first")->Points();
  int cursor = 0;
  TBaseGameObject* c = nullptr;
  points->iterFirst(cursor);
  points->iterNext(cursor, c);
  // The point at 1 goes from number 0 to 50, past the 10 of the point at 2, so 2 is flown first.
  // The other track's point still comes last, since point numbers count only within their track.
  dynamic_cast<TCameraTaskPoint*>(c)->Num()->setValue(50);
  Exec("play");
  EXPECT_EQ(CollectedX(), (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(player_->Playing());
  EXPECT_TRUE(sink_.boxes.empty());
  // Flown through: the camera ends at the last point and playback stops.
  for (int i = 0; i < 400 && player_->Playing(); ++i) camera_.Tick(30);
  EXPECT_FALSE(player_->Playing());
  D3DVECTOR pos;
  camera_.GetPos(pos);
  EXPECT_NEAR(pos.x, 3.0f, 0.01f);

  // With "loop" it starts again as soon as it ends.
  Lua("engine_SetVar('cameraPlayer.loop', 1)");
  Exec("play");
  // Well past the time the three points take: still playing, started again.
  for (int i = 0; i < 200; ++i) camera_.Tick(30);
  EXPECT_TRUE(player_->Playing());
  // Three points, not six or more: starting again does not append the same points to the collected
  // ones.
  EXPECT_EQ(CollectedX().size(), 3u);
}

TEST_F(CameraTracksTest, EmptyTracksAndNoTracksAreReported) {
  Exec("play");
  Exec("newTrack", "empty");
  // The track now exists but has no points, so this play gives a different message from the first
  // one, which had no tracks at all.
  Exec("play");
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes[0].text, "TCameraPlayer.playTracks error");
  EXPECT_EQ(sink_.boxes[1].text, "TCameraTrack.play error: empty track");
}

TEST_F(CameraTracksTest, TwoThousandPointsAreCollectedInOrderWithoutDeepCalls) {
  Exec("newTrack", "long");
  Exec("newTrack", "tail");
  for (int i = 0; i < 2000; ++i) PointAt("long", float(i));
  PointAt("tail", 5000);
  Exec("play");
  const std::vector<int> xs = CollectedX();
  // The size must hold before the loop indexes xs. The assertion inside the loop stops at the
  // first wrong point instead of printing up to 2000 failures.
  ASSERT_EQ(xs.size(), 2001u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(xs[size_t(i)], i);
  EXPECT_EQ(xs.back(), 5000);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(CameraTracksTest, SavedTracksComeBackAfterAClearAndLoad) {
  const std::string file = dir_.str() + "/tracks.lua";
  Exec("newTrack", "t");
  PointAt("t", 7);
  PointAt("t", 8);
  Exec("save", file);
  ASSERT_TRUE(std::filesystem::exists(file));
  // Emptying the player first proves that what is found after the load came from the file.
  player_->clearTracks();
  EXPECT_EQ(Track("t"), nullptr);
  Exec("load", file);
  ASSERT_NE(Track("t"), nullptr);
  std::vector<std::pair<int, int>> numbers = Numbers("t");
  // Sorted so that the check does not depend on the order in which loading recreates the points;
  // only each point's number matters.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::pair<int, int>>{{7, 0}, {8, 10}}));
  Exec("play");
  EXPECT_EQ(CollectedX(), (std::vector<int>{7, 8}));
}

TEST_F(CameraTracksTest, AShotFromDoTaskRunsOutIntoTheScriptsCallback) {
  Lua("engine_AddVar('cameraPlayer.doTask', 'cinematic_type', 'TGameObjectStringParam')");
  Lua("engine_SetVar('cameraPlayer.doTask.cinematic_type', 'move_to_obj')");
  Lua("engine_AddVar('cameraPlayer.doTask', 'animation_time', 'TGameObjectSubParam')");
  Lua("engine_SetVar('cameraPlayer.doTask.animation_time', 0.5)");
  // The shot moves toward one object of the world.
  Lua("engine_AddVar('obj', 'target', 'TGameObject')");
  // The unit has no parent and the test frees it itself at the end.
  TBaseRenderUnit* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  D3DMATRIX m;
  D3DXMatrixTranslation(&m, 500, 0, 0);
  unit->SetLocalMatrix(m);
  unit->SmartTransform(nullptr);
  dynamic_cast<TBaseGameSceneObject*>(FindGameObjectSoft("obj.target"))->SetBRUHex(unit);
  Lua("engine_AddVar('cameraPlayer.doTask', 'ori', 'TGameObjectVectorParam')");
  Lua("engine_SetVar('cameraPlayer.doTask.ori.x', 1)");
  Lua("engine_AddVar('cameraPlayer.doTask', 'far_obj', 'TGameObjectStringParam')");
  // Objects are given by bare name, "target" rather than "obj.target". The same object serves as
  // the far one and as the only entry of the near list.
  Lua("engine_SetVar('cameraPlayer.doTask.far_obj', 'target')");
  Lua("engine_AddVar('cameraPlayer.doTask', 'near_objs', 'TBaseGameObjectList')");
  Lua("engine_AddVar('cameraPlayer.doTask.near_objs', 'one', 'TGameObjectStringParam')");
  Lua("engine_SetVar('cameraPlayer.doTask.near_objs.one', 'target')");
  // Counting the calls, rather than setting a flag, lets the test tell one callback from several.
  LuaMachine->RunCommand("shots_done = 0 camera = {callback = function() shots_done = shots_done + 1 end}");
  Lua("engine_Execute('cameraPlayer.startTask')");
  EXPECT_TRUE(camera_.GetCamera()->HasFlag(CAM_CUTSCENE));
  // Ticking goes on well after the shot has run out, so a callback repeated on later ticks would
  // push the count above 1.
  for (int i = 0; i < 60; ++i) camera_.Tick(30);
  EXPECT_EQ(Lua("shots_done"), "1");
  Lua("engine_Execute('cameraPlayer.endTasks')");
  EXPECT_FALSE(camera_.GetCamera()->HasFlag(CAM_CUTSCENE));
  // The streamed text is evaluated only when the check fails, so boxes[0] is never read from an
  // empty list.
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  // Detached before it is freed, so the game object is not left holding a pointer to a dead unit
  // when the fixture is torn down.
  dynamic_cast<TBaseGameSceneObject*>(FindGameObjectSoft("obj.target"))->SetBRUHex(nullptr);
  unit->Free();
}
