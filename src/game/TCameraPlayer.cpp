/*
 * Records camera flights as tracks of numbered points and plays them back. Execute takes the
 * editing and playback commands from Lua. For playback, a track collects its first point, each
 * point's callback event collects the next, and the last one fires the track's callback, which
 * starts the next track, so the whole flight is in points_ before the camera gets it. The camera
 * reports the end through OnCameraDone, which stops and, with loop set, starts again. Cut scenes
 * take a separate path: TShotKeys hands the camera the values under doTask, and shotDone_ reports
 * their end.
 */
#include "game/TCameraPlayer.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TCameraPlayer, TBaseGameObject> regCameraPlayer("TCameraPlayer");
TClassRegistration<TCameraTrack, TBaseGameObject> regCameraTrack("TCameraTrack");
TClassRegistration<TCameraTaskPoint, TBaseGameObject> regCameraTaskPoint("TCameraTaskPoint");
TClassRegistration<TCameraTaskPoint2, TBaseGameObject> regCameraTaskPoint2("TCameraTaskPoint2");

// The children of a list of class T, in list order.
template <class T>
void ForEach(const TBaseGameObject* list, auto&& fn) {
  int cursor = 0;
  TBaseGameObject* child = nullptr;
  list->iterFirst(cursor);
  while (list->iterNext(cursor, child))
    if (auto* t = dynamic_cast<T*>(child)) fn(t);
}

// The child of class T with the smallest "num" above `after` (below `before` for the
// other direction); nullptr when there is none. Ties go to the first in list order.
template <class T>
T* Neighbour(const TBaseGameObject* list, int32_t num, bool next) {
  T* best = nullptr;
  ForEach<T>(list, [&](T* t) {
    const int32_t n = t->Num()->value();
    // With points 0, 10 and 20 and num 10, going forward leaves 20 and going back leaves 0. The
    // bound itself is excluded, so points sharing one num count as a single step. Negative numbers
    // are passed over only on the way back.
    if (next ? n <= num : (n >= num || n < 0)) return;
    if (!best || (next ? n < best->Num()->value() : n > best->Num()->value())) best = t;
  });
  return best;
}

// The children of class T with the smallest and largest "num".
template <class T>
void Extremes(const TBaseGameObject* list, T*& first, T*& last) {
  first = last = nullptr;
  ForEach<T>(list, [&](T* t) {
    // Strict comparisons keep the first of equal numbers in list order, the same choice Neighbour
    // makes, so the end found here is one that stepping forward can reach. A single child is both
    // first and last.
    if (!first || t->Num()->value() < first->Num()->value()) first = t;
    if (!last || t->Num()->value() > last->Num()->value()) last = t;
  });
}

// The desktop label of the shown point's number; a screen without it shows nothing.
void ShowNumber(int32_t num) {
  if (!DeskTop) return;
  if (auto* label = dynamic_cast<TLabelNode*>(DeskTop->FindControl("feCurrentPointInd", false)))
    label->SetText(std::to_string(num));
}

// The nearest player above the node wins; a node that hangs under none falls back to the global
// player, which may be null, so callers test the result.
TCameraPlayer* PlayerOf(const TBaseGameObject* node) {
  for (TBaseGameObject* p = node ? node->Parent() : nullptr; p; p = p->Parent())
    if (auto* player = dynamic_cast<TCameraPlayer*>(p)) return player;
  return CameraPlayerObj;
}

}  // namespace

// ---------------------------------------------------------------- points

TCameraTaskPoint::TCameraTaskPoint() { Build(); }
TCameraTaskPoint::TCameraTaskPoint(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TCameraTaskPoint::Build() {
  callback_ = new TGameEvent("callback", this);
  callback_->SetEventObj(this);
  // CollectPoint fires this event once the point is stored, and the method bound here moves
  // playback on to the next point.
  callback_->SetEventMethod<&TCameraTaskPoint::onCallbackFunc>(this);
  name_ = new TGameObjectStringParam("name", this);
  num_ = new TGameObjectIntParam("num", this);
  position_ = new TGameObjectVectorParam("position", this);
  direction_ = new TGameObjectVectorParam("direction", this);
  upvector_ = new TGameObjectVectorParam("upvector", this);
  moveTime_ = new TGameObjectSubParam("moveTime", this);
  directionObj_ = new TGameObjectStringParam("directionObj", this);
  useSpline_ = new TGameObjectIntParam("useSpline", this);
  // New points take part in the spline and use velocity unless told otherwise; both are set here,
  // so values loaded or edited later replace them.
  useSpline_->setValue(1);
  speed_ = new TGameObjectSubParam("speed", this);
  speed_->setValue(100.0f);
  useVelocity_ = new TGameObjectIntParam("useVelocity", this);
  useVelocity_->setValue(1);
}

void TCameraTaskPoint::onCallbackFunc(TEngineObject*, TEngineObject*) {
  // Two steps up, because a point sits in the track's "points" list and not directly under the
  // track.
  auto* track = dynamic_cast<TCameraTrack*>(Parent() ? Parent()->Parent() : nullptr);
  if (!track) return;
  // The end is recognised by name, which play stores in endPoint beforehand. With points 0, 10 and
  // 20, the callback of 10 collects 20, and the callback of 20 falls through to the track's own
  // event. Running out of points ends the track as well.
  if (track->EndPoint()->value() != Name()) {
    if (TCameraTaskPoint* next = track->NextPoint(num_->value())) {
      if (TCameraPlayer* player = PlayerOf(track)) player->CollectPoint(next);
      return;
    }
  }
  track->Callback()->Event();
}

TCameraTaskPoint2::TCameraTaskPoint2() { Build(); }
TCameraTaskPoint2::TCameraTaskPoint2(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
// No pointer is kept: the event is reached by name as a child.
void TCameraTaskPoint2::Build() { new TGameEvent("onDone", this); }

// ---------------------------------------------------------------- tracks

TCameraTrack::TCameraTrack() { Build(); }
TCameraTrack::TCameraTrack(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TCameraTrack::Build() {
  callback_ = new TGameEvent("callback", this);
  callback_->SetEventObj(this);
  callback_->SetEventMethod<&TCameraTrack::onCallbackFunc>(this);
  name_ = new TGameObjectStringParam("name", this);
  num_ = new TGameObjectIntParam("num", this);
  points_ = new TBaseGameObjectList("points", this);
  points_->SetDefaultChildClass(ClassManager().FindClassSoft("TCameraTaskPoint"));
  curPoint_ = new TGameObjectStringParam("curPoint", this);
  endPoint_ = new TGameObjectStringParam("endPoint", this);
  pointCounter_ = new TGameObjectIntParam("pointCounter", this);
}

TCameraTaskPoint* TCameraTrack::NextPoint(int32_t num) const { return Neighbour<TCameraTaskPoint>(points_, num, true); }
TCameraTaskPoint* TCameraTrack::PrevPoint(int32_t num) const {
  return Neighbour<TCameraTaskPoint>(points_, num, false);
}

TCameraTaskPoint* TCameraTrack::CurrentPoint() const {
  // A curPoint naming a point that is gone gives nullptr too, so callers handle both cases alike.
  if (curPoint_->value().empty()) return nullptr;
  return dynamic_cast<TCameraTaskPoint*>(points_->findChild(curPoint_->value()));
}

void TCameraTrack::play() {
  TCameraTaskPoint *first = nullptr, *last = nullptr;
  Extremes(points_, first, last);
  if (!first) {
    EngineError("TCameraTrack.play error: empty track", "mhl");
    return;
  }
  TCameraPlayer* player = PlayerOf(this);
  // Besides marking the track, this is what lets stopTracks work: it returns at once while
  // curTrack is empty.
  if (player) player->CurTrack()->setValue(Name());
  if (last->Num()->value() < first->Num()->value()) {
    EngineError("TCameraTrack.play error", "mhl");
    return;
  }
  // Must be stored before the first point is collected, since the point callbacks compare their
  // names with it.
  endPoint_->setValue(last->Name());
  if (player) player->CollectPoint(first);
}

void TCameraTrack::onCallbackFunc(TEngineObject*, TEngineObject*) {
  TCameraPlayer* player = PlayerOf(this);
  // endTrack is set by playTracksRange and closes the chain; otherwise the track with the next
  // higher num follows, and with none left the chain simply ends.
  if (!player || player->EndTrack()->value() == Name()) return;
  if (TCameraTrack* next = player->NextTrack(num_->value())) next->play();
}

// ---------------------------------------------------------------- the player

TCameraPlayer::TCameraPlayer() { Build(); }
TCameraPlayer::TCameraPlayer(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TCameraPlayer::Build() {
  // Shots report to this helper and spline flights to the player itself, so the two endings fire
  // different events.
  shotDone_.owner = this;
  doTask_ = new TCameraTaskPoint2("doTask", this);
  startTask_ = new TGameEvent("startTask", this);
  startTask_->SetEventMethod<&TCameraPlayer::onStartTaskFunc>(this);
  endTasks_ = new TGameEvent("endTasks", this);
  endTasks_->SetEventMethod<&TCameraPlayer::onEndTasksFunc>(this);
  newCallback_ = new TGameEvent("newCallback", this);
  newCallback_->SetEventMethod<&TCameraPlayer::onNewCallbackFunc>(this);
  tracks_ = new TBaseGameObjectList("tracks", this);
  tracks_->SetDefaultChildClass(ClassManager().FindClassSoft("TCameraTrack"));
  curTrack_ = new TGameObjectStringParam("curTrack", this);
  endTrack_ = new TGameObjectStringParam("endTrack", this);
  trackCounter_ = new TGameObjectIntParam("trackCounter", this);
  callback_ = new TGameEvent("callback", this);
  callback_->SetEventMethod<&TCameraPlayer::onCallbackFunc>(this);
  loop_ = new TGameObjectIntParam("loop", this);
}

void TCameraPlayer::Delete() {
  // PlaySpline was given this object as its listener, so the flight is stopped while the player is
  // still whole.
  if (playing_) stopTracks();
  TBaseGameObjectList::Delete();
}

namespace {

// How many tracks, and points of one track, a loaded file may bring.
constexpr int kMaxLoadedTracks = 1000;
constexpr int kMaxLoadedPoints = 20000;

// The string keys of the table on top of the stack whose value is a table naming `cls` as
// its engine type, at most `cap` of them.
std::vector<std::string> KeysOfClass(lua_State* L, const char* cls, int cap) {
  std::vector<std::string> keys;
  if (!lua_istable(L, -1)) return keys;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // The type is checked before lua_tostring touches the key: on a number it would convert the
    // key in place and confuse lua_next. Numeric keys are therefore skipped.
    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
      lua_getfield(L, -1, "engineType");
      const char* type = lua_tostring(L, -1);
      // With the engineType value pushed on top, the table is at -2 and the key at -3.
      if (type && std::string(type) == cls && int(keys.size()) < cap) keys.emplace_back(lua_tostring(L, -3));
      lua_pop(L, 1);
    }
    // Removes the value but leaves the key, which lua_next needs to find the following entry.
    lua_pop(L, 1);
  }
  // Lua gives the keys in no fixed order: made in name order, the same file always makes
  // the same tree (play goes by number either way).
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

void TCameraPlayer::updateToEngine(const std::string& luaPath) {
  lua_State* L = LuaMachine ? LuaMachine->State() : nullptr;
  if (L) {
    // The height is restored at the end on each path, including the one where the chunk fails and
    // leaves an error message on the stack.
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, ("return " + luaPath).c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1)) {
      lua_getfield(L, -1, "tracks");
      for (const std::string& trackName : KeysOfClass(L, "TCameraTrack", kMaxLoadedTracks)) {
        auto* track = dynamic_cast<TCameraTrack*>(tracks_->findChild(trackName));
        // Tracks and points that already exist are kept and only missing ones are made, so loading
        // over a tree does not double them.
        if (!track) track = new TCameraTrack(trackName, tracks_);
        lua_getfield(L, -1, trackName.c_str());
        lua_getfield(L, -1, "points");
        for (const std::string& pointName : KeysOfClass(L, "TCameraTaskPoint", kMaxLoadedPoints))
          if (!track->Points()->findChild(pointName)) new TCameraTaskPoint(pointName, track->Points());
        // Takes off the points and track tables, leaving "tracks" on top for the next name.
        lua_pop(L, 2);
      }
    }
    lua_settop(L, top);
  }
  // Runs last, so the base step finds the tracks and points that the table names already in the
  // tree.
  TBaseGameObjectList::updateToEngine(luaPath);
}

TCameraTrack* TCameraPlayer::NextTrack(int32_t num) const { return Neighbour<TCameraTrack>(tracks_, num, true); }

TCameraTrack* TCameraPlayer::FindTrack(const std::string& name) const {
  // The tree reports a name that names no track.
  return dynamic_cast<TCameraTrack*>(tracks_->Get(name));
}

TCameraTrack* TCameraPlayer::CurrentTrack() const {
  // Tested first because Get reports a name it cannot find, and having no current track is an
  // ordinary state.
  if (curTrack_->value().empty()) return nullptr;
  return dynamic_cast<TCameraTrack*>(tracks_->Get(curTrack_->value()));
}

int TCameraPlayer::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  const std::string arg = ArgText(L, 3);
  if (action == "newTrack") {
    NewTrack(arg);
  } else if (action == "newPoint") {
    NewPoint(arg);
  } else if (action == "nextPoint" || action == "prevPoint") {
    TCameraTrack* track = FindTrack(arg);
    if (!track) return 0;
    // Stepping forward also makes the track current, which "overwrite" and "delPoint" rely on;
    // stepping back leaves the current track as it was.
    if (action == "nextPoint") curTrack_->setValue(arg);
    TCameraTaskPoint* cur = track->CurrentPoint();
    // Without a current point the search starts beyond either end: among 0, 10 and 20, "nextPoint"
    // shows 0 and "prevPoint" shows 20. There is no wrap-around; at the end nothing is found and
    // the view stays.
    const int32_t num = cur ? cur->Num()->value() : (action == "nextPoint" ? INT_MIN : INT_MAX);
    TCameraTaskPoint* shown = action == "nextPoint" ? track->NextPoint(num) : track->PrevPoint(num);
    if (shown) ShowPoint(track, shown);
  } else if (action == "overwrite") {
    TCameraTrack* track = CurrentTrack();
    if (TCameraTaskPoint* point = track ? track->CurrentPoint() : nullptr) RecordPoint(track, point);
  } else if (action == "delPoint") {
    TCameraTrack* track = CurrentTrack();
    if (TCameraTaskPoint* point = track ? track->CurrentPoint() : nullptr) {
      point->Delete();
      // Cleared so that the track no longer names the deleted point. The other numbers keep their
      // gap, which does no harm because neighbours are found by comparison.
      track->CurPoint()->setValue("");
    }
  } else if (action == "freeFly") {
    if (GameCamera) GameCamera->SetFreeLookMode();
    CallScript("iDesktop.SetMode", {"imSpace"});
  } else if (action == "play") {
    playTracks();
  } else if (action == "stop") {
    stopTracks();
  } else if (action == "save") {
    saveToFile(arg);
  } else if (action == "load") {
    // Cleared first, since loading keeps existing tracks and would otherwise mix the old ones with
    // those of the file.
    clearTracks();
    loadFromFile(arg);
  } else if (action == "pause") {
  } else {
    EngineError(W1251("TCameraPlayer.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  }
  return 0;
}

void TCameraPlayer::NewTrack(const std::string& name) {
  auto* track = new TCameraTrack(name, tracks_);
  track->Num()->setValue(trackCounter_->value());
  track->NameText()->setValue(name);
  // Numbers go up in tens: a counter at 30 gives the new track num 30 and moves on to 40.
  trackCounter_->setValue(trackCounter_->value() + 10);
}

// Takes the live camera's placement into the point and makes it the track's current one.
// Overwriting a point also puts its moveTime back to 1, while its speed, spline flags and
// directionObj stay. Without a camera the three vectors keep their values.
void TCameraPlayer::RecordPoint(TCameraTrack* track, TCameraTaskPoint* point) {
  ShowNumber(point->Num()->value());
  D3DVECTOR v{};
  if (GameCamera) {
    GameCamera->GetPos(v);
    point->Position()->SetVector(v);
    GameCamera->GetDir(v);
    point->Direction()->SetVector(v);
    GameCamera->GetUp(v);
    point->UpVector()->SetVector(v);
  }
  point->MoveTime()->setValue(1.0f);
  track->CurPoint()->setValue(point->Name());
}

void TCameraPlayer::NewPoint(const std::string& trackName) {
  TCameraTrack* track = FindTrack(trackName);
  if (!track) return;
  // Read before RecordPoint, which makes the new point the current one; afterwards the place to
  // insert at would be lost.
  TCameraTaskPoint* current = track->CurrentPoint();
  auto* point = new TCameraTaskPoint("point_", track->Points());
  point->MakeNameUnique();
  point->NameText()->setValue(point->Name());
  point->Num()->setValue(track->PointCounter()->value());
  RecordPoint(track, point);
  // Advanced for an insertion as well, because the shift below can push the last point onto the
  // number just used.
  track->PointCounter()->setValue(track->PointCounter()->value() + 10);
  if (current) {
    // Inserted right after the shown point: the later points move up by one step.
    const int32_t n = current->Num()->value() + 10;
    // With points 0, 10 and 20, the counter at 30 and 10 shown, n is 20: the old 20 moves to 30,
    // the new point takes 20, and the counter stands at 40. The new point is left out of the shift
    // and gets its number afterwards.
    ForEach<TCameraTaskPoint>(track->Points(), [&](TCameraTaskPoint* p) {
      if (p != point && p->Num()->value() >= n) p->Num()->setValue(p->Num()->value() + 10);
    });
    point->Num()->setValue(n);
    ShowNumber(n);
  }
}

// The reverse of RecordPoint: the camera takes the stored placement, and the point becomes current
// so that later steps and edits start from it.
void TCameraPlayer::ShowPoint(TCameraTrack* track, TCameraTaskPoint* point) {
  ShowNumber(point->Num()->value());
  if (GameCamera) {
    GameCamera->SetPos(point->Position()->GetVector());
    GameCamera->SetDir(point->Direction()->GetVector());
    GameCamera->SetUp(point->UpVector()->GetVector());
  }
  track->CurPoint()->setValue(point->Name());
}

void TCameraPlayer::CollectPoint(TCameraTaskPoint* point) {
  // A point's callback calls back into here while the loop below is running. Leaving the point in
  // pending_ turns that recursion into a loop, so a long flight does not deepen the stack with
  // each point.
  if (collecting_) {
    pending_ = point;
    return;
  }
  collecting_ = true;
  pending_ = point;
  while (TCameraTaskPoint* p = pending_) {
    // Emptied before the callback fires: if the callback names no further point, the loop ends.
    pending_ = nullptr;
    auto* track = dynamic_cast<TCameraTrack*>(p->Parent() ? p->Parent()->Parent() : nullptr);
    if (track) track->CurPoint()->setValue(p->Name());
    TSplinePoint sp;
    sp.position = p->Position()->GetVector();
    sp.direction = p->Direction()->GetVector();
    sp.up = p->UpVector()->GetVector();
    sp.time = p->MoveTime()->value();
    sp.speed = p->Speed()->value();
    // Only the low byte counts here, so 2 is on while 256 is off. useVelocity is stricter and
    // needs exactly 1.
    sp.useSpline = (p->UseSpline()->value() & 0xFF) != 0;
    sp.useVelocity = p->UseVelocity()->value() == 1;
    const std::string& lookAt = p->DirectionObj()->value();
    if (!lookAt.empty()) {
      // The name is resolved while collecting, not during the flight; an object that cannot be
      // found leaves the point without a look-at target.
      auto* obj = dynamic_cast<TBaseGameSceneObject*>(FindGameObject("obj." + lookAt));
      sp.lookAt = obj ? obj->GetBRU() : nullptr;
    }
    // Stored before the event, which may lead on to the next point, so points_ keeps the order of
    // the flight.
    points_.push_back(sp);
    p->Callback()->Event();
  }
  collecting_ = false;
}

void TCameraPlayer::playTracks() {
  // Ends a running flight before its points are replaced.
  if (playing_) stopTracks();
  TCameraTrack *first = nullptr, *last = nullptr;
  Extremes(tracks_, first, last);
  if (!first) {
    EngineError("TCameraPlayer.playTracks error", "mhl");
    return;
  }
  playTracksRange(first, last);
}

void TCameraPlayer::playTracksRange(TCameraTrack* first, TCameraTrack* last) {
  if (last->Num()->value() < first->Num()->value()) {
    EngineError("TCameraPlayer.playTracks", "mhl");
    return;
  }
  // Must precede play, which appends to the list; leftovers would be flown first.
  points_.clear();
  endTrack_->setValue(last->Name());
  // Returns once the whole chain of tracks is collected, so points_ is complete for PlaySpline
  // below.
  first->play();
  // Without a camera the points are still collected and the callbacks fired, but playing_ stays
  // false.
  if (!GameCamera) return;
  GameCamera->ResetFreeLookMode();
  GameCamera->StartSpline();
  playing_ = true;
  GameCamera->PlaySpline(points_, this);
  GameCamera->ResumeSpline();
}

void TCameraPlayer::stopTracks() {
  // With no current track there is nothing to stop, so neither the camera nor the points are
  // touched.
  if (curTrack_->value().empty()) return;
  if (GameCamera) {
    GameCamera->StopSplinePlay();
    GameCamera->StopSpline();
    GameCamera->SetFreeLookMode();
  }
  playing_ = false;
  points_.clear();
}

void TCameraPlayer::clearTracks() {
  // Has to come before curTrack is emptied below, as stopTracks does nothing without a current
  // track.
  stopTracks();
  tracks_->DeleteChildren();
  loop_->setValue(0);
  curTrack_->setValue("");
}

void TCameraPlayer::OnCameraDone() { callback_->Event(); }

void TCameraPlayer::onCallbackFunc(TEngineObject*, TEngineObject*) {
  // Stopped first in either case, which hands the camera back to free look; a loop then starts
  // over from the track with the lowest num.
  stopTracks();
  if (loop_->value() != 0) playTracks();
}

void TCameraPlayer::onStartTaskFunc(TEngineObject*, TEngineObject*) {
  if (!GameCamera) return;
  // The keys are a local object and valid only during the call, whereas shotDone_ is a member and
  // can be notified long after it.
  TShotKeys keys(doTask_);
  GameCamera->StartCutScene(keys, &shotDone_);
}

void TCameraPlayer::onEndTasksFunc(TEngineObject*, TEngineObject*) {
  if (GameCamera) GameCamera->StopCutScene();
}

void TCameraPlayer::onNewCallbackFunc(TEngineObject*, TEngineObject*) { CallScript("camera.callback"); }

void TCameraPlayer::ShotDone::OnCameraDone() {
  if (owner) owner->NewCallback()->Event();
}

// ---------------------------------------------------------------- shot keys

std::string TShotKeys::Text(const char* key) {
  TBaseGameObject* child = shot_ ? shot_->findChild(key) : nullptr;
  return child ? child->stringValue() : std::string();
}

// A missing shot or key reads as 0, so a caller cannot tell it from a stored 0.
float TShotKeys::Number(const char* key) {
  TBaseGameObject* child = shot_ ? shot_->findChild(key) : nullptr;
  return child ? child->singleValue() : 0.0f;
}

D3DVECTOR TShotKeys::Vector(const char* key) {
  TBaseGameObject* child = shot_ ? shot_->findChild(key) : nullptr;
  // Two shapes are accepted: a vector parameter, or a plain node with children x, y and z. A
  // missing axis reads as 0, so a node holding just x = 5 gives {5, 0, 0}.
  if (auto* v = dynamic_cast<TGameObjectVectorParam*>(child)) return v->GetVector();
  if (!child) return {0, 0, 0};
  auto part = [&](const char* axis) {
    TBaseGameObject* c = child->findChild(axis);
    return c ? c->singleValue() : 0.0f;
  };
  return {part("x"), part("y"), part("z")};
}

void TShotKeys::List(const char* key, std::vector<std::string>& out) {
  // Emptied before the lookup, so a missing key leaves an empty list and not the caller's old
  // entries.
  out.clear();
  TBaseGameObject* child = shot_ ? shot_->findChild(key) : nullptr;
  if (!child) return;
  ForEach<TBaseGameObject>(child, [&](TBaseGameObject* item) {
    std::string text = item->stringValue();
    // An item without text contributes its own name, so a list may be written as bare names or as
    // values.
    out.push_back(text.empty() ? item->Name() : text);
  });
}

// Takes the name without its "obj." prefix, as directionObj does; an unknown name or an object
// outside the scene gives nullptr.
TBaseRenderUnit* TShotKeys::Unit(const std::string& objectName) {
  auto* obj = dynamic_cast<TBaseGameSceneObject*>(FindGameObject("obj." + objectName));
  return obj ? obj->GetBRU() : nullptr;
}

std::string TShotKeys::Name() { return shot_ ? shot_->GetFullName() : std::string(); }
