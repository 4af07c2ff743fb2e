#pragma once
// "cameraPlayer": recorded camera tracks in the object tree, and the cut-scene shot
// "doTask". Scripts record, edit, save, load and replay fly-throughs through
// engine_Execute; playing joins the points of all tracks, in number order, into one list
// the camera flies as a spline.
#include <string>
#include <vector>

#include "game/BaseGameObject.h"
#include "physics/CameraClass.h"
#include "physics/CameraSpline.h"
#include "physics/GameCamera.h"

class TGameEvent;
class TGameObjectIntParam;
class TGameObjectStringParam;
class TGameObjectSubParam;
class TGameObjectVectorParam;
class TCameraTrack;
class TCameraPlayer;

// One recorded camera position with the timing of the move to the next.
class TCameraTaskPoint : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TCameraTaskPoint)
 public:
  TCameraTaskPoint();
  TCameraTaskPoint(const std::string& name, TBaseGameObject* parent);
  TGameEvent* Callback() const { return callback_; }
  TGameObjectStringParam* NameText() const { return name_; }
  TGameObjectIntParam* Num() const { return num_; }
  TGameObjectVectorParam* Position() const { return position_; }
  TGameObjectVectorParam* Direction() const { return direction_; }
  TGameObjectVectorParam* UpVector() const { return upvector_; }
  TGameObjectSubParam* MoveTime() const { return moveTime_; }
  TGameObjectStringParam* DirectionObj() const { return directionObj_; }
  TGameObjectIntParam* UseSpline() const { return useSpline_; }
  TGameObjectSubParam* Speed() const { return speed_; }
  TGameObjectIntParam* UseVelocity() const { return useVelocity_; }
  // The point was collected: the next point of its track, or the track's end.
  void onCallbackFunc(TEngineObject* eventObj, TEngineObject* eventData);

 private:
  void Build();
  TGameEvent* callback_ = nullptr;
  TGameObjectStringParam* name_ = nullptr;
  TGameObjectIntParam* num_ = nullptr;
  TGameObjectVectorParam* position_ = nullptr;
  TGameObjectVectorParam* direction_ = nullptr;
  TGameObjectVectorParam* upvector_ = nullptr;
  TGameObjectSubParam* moveTime_ = nullptr;
  TGameObjectStringParam* directionObj_ = nullptr;
  TGameObjectIntParam* useSpline_ = nullptr;
  TGameObjectSubParam* speed_ = nullptr;
  TGameObjectIntParam* useVelocity_ = nullptr;
};

// The description of a cut-scene shot: its keys are parameters scripts add.
class TCameraTaskPoint2 : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TCameraTaskPoint2)
 public:
  TCameraTaskPoint2();
  TCameraTaskPoint2(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

class TCameraTrack : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TCameraTrack)
 public:
  TCameraTrack();
  TCameraTrack(const std::string& name, TBaseGameObject* parent);
  TGameEvent* Callback() const { return callback_; }
  TGameObjectStringParam* NameText() const { return name_; }
  TGameObjectIntParam* Num() const { return num_; }
  TBaseGameObjectList* Points() const { return points_; }
  TGameObjectStringParam* CurPoint() const { return curPoint_; }
  TGameObjectStringParam* EndPoint() const { return endPoint_; }
  TGameObjectIntParam* PointCounter() const { return pointCounter_; }
  // Collects the track's points from the first, in number order.
  void play();
  // The point after (before) `num` in number order, or nullptr.
  TCameraTaskPoint* NextPoint(int32_t num) const;
  TCameraTaskPoint* PrevPoint(int32_t num) const;
  TCameraTaskPoint* CurrentPoint() const;
  void onCallbackFunc(TEngineObject* eventObj, TEngineObject* eventData);

 private:
  void Build();
  TGameEvent* callback_ = nullptr;
  TGameObjectStringParam* name_ = nullptr;
  TGameObjectIntParam* num_ = nullptr;
  TBaseGameObjectList* points_ = nullptr;
  TGameObjectStringParam* curPoint_ = nullptr;
  TGameObjectStringParam* endPoint_ = nullptr;
  TGameObjectIntParam* pointCounter_ = nullptr;
};

class TCameraPlayer : public TBaseGameObjectList, public ICameraDone {
  GAME_OBJECT_CLASS(TCameraPlayer)
 public:
  TCameraPlayer();
  TCameraPlayer(const std::string& name, TBaseGameObject* parent);

  // engine_Execute(path, action, argument).
  int Execute(lua_State* L) override;
  void playTracks();
  void playTracksRange(TCameraTrack* first, TCameraTrack* last);
  void stopTracks();
  void clearTracks();
  // Appends a point to the list being collected and fires its callback.
  void CollectPoint(TCameraTaskPoint* point);
  // The track after `num` in number order, or nullptr.
  TCameraTrack* NextTrack(int32_t num) const;
  TCameraTrack* FindTrack(const std::string& name) const;

  void OnCameraDone() override;
  // The camera lets go of the player before it goes.
  void Delete() override;
  // A loaded file brings tracks and points the player does not have yet (the read-back
  // itself only fills nodes that exist): they are made first, then filled.
  void updateToEngine(const std::string& luaPath) override;
  void onStartTaskFunc(TEngineObject* eventObj, TEngineObject* eventData);
  void onEndTasksFunc(TEngineObject* eventObj, TEngineObject* eventData);
  void onNewCallbackFunc(TEngineObject* eventObj, TEngineObject* eventData);
  void onCallbackFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TCameraTaskPoint2* DoTask() const { return doTask_; }
  TGameEvent* StartTask() const { return startTask_; }
  TGameEvent* EndTasks() const { return endTasks_; }
  TGameEvent* NewCallback() const { return newCallback_; }
  TBaseGameObjectList* Tracks() const { return tracks_; }
  TGameObjectStringParam* CurTrack() const { return curTrack_; }
  TGameObjectStringParam* EndTrack() const { return endTrack_; }
  TGameObjectIntParam* TrackCounter() const { return trackCounter_; }
  TGameEvent* Callback() const { return callback_; }
  TGameObjectIntParam* Loop() const { return loop_; }
  bool Playing() const { return playing_; }
  const std::vector<TSplinePoint>& Collected() const { return points_; }

 private:
  void Build();
  void NewTrack(const std::string& name);
  void NewPoint(const std::string& trackName);
  void ShowPoint(TCameraTrack* track, TCameraTaskPoint* point);
  void RecordPoint(TCameraTrack* track, TCameraTaskPoint* point);
  TCameraTrack* CurrentTrack() const;

  TCameraTaskPoint2* doTask_ = nullptr;
  TGameEvent* startTask_ = nullptr;
  TGameEvent* endTasks_ = nullptr;
  TGameEvent* newCallback_ = nullptr;
  TBaseGameObjectList* tracks_ = nullptr;
  TGameObjectStringParam* curTrack_ = nullptr;
  TGameObjectStringParam* endTrack_ = nullptr;
  TGameObjectIntParam* trackCounter_ = nullptr;
  TGameEvent* callback_ = nullptr;
  TGameObjectIntParam* loop_ = nullptr;
  // Told when a cut-scene shot has run out.
  struct ShotDone : ICameraDone {
    TCameraPlayer* owner = nullptr;
    void OnCameraDone() override;
  } shotDone_;
  std::vector<TSplinePoint> points_;
  bool playing_ = false;
  // Collecting runs as a loop rather than callbacks calling each other, so a long track
  // cannot exhaust the stack; a callback hands the loop its next point here.
  bool collecting_ = false;
  TCameraTaskPoint* pending_ = nullptr;
  friend class TCameraTrack;
  friend class TCameraTaskPoint;
};

// Hands a cut-scene shot the keys of a shot object.
class TShotKeys : public ICutSceneKeys {
 public:
  explicit TShotKeys(TBaseGameObject* shot) : shot_(shot) {}
  std::string Text(const char* key) override;
  float Number(const char* key) override;
  D3DVECTOR Vector(const char* key) override;
  void List(const char* key, std::vector<std::string>& out) override;
  TBaseRenderUnit* Unit(const std::string& objectName) override;
  std::string Name() override;

 private:
  TBaseGameObject* shot_;
};
