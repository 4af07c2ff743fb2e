#include "script/PhysicsGlobals.h"

#include <lua.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "game/GameParams.h"
#include "game/SceneObjects.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCController.h"
#include "physics/PlayerPhysicComponent.h"
#include "scene/BaseRenderUnit.h"
#include "script/ScriptArgs.h"

namespace {

// Orders read positions past the last argument the script gave: at least this many empty
// texts follow it.
constexpr int kTrailingEmpty = 10;

// The game object name of the ship the user flies.
constexpr const char kPlayerShipName[] = "playership1";

// The arguments of one call as texts by position (1-based); a position past the list
// reads as empty text.
class TOrderArgs {
 public:
  void Read(lua_State* L) {
    count_ = ArgCount(L) + kTrailingEmpty;
    // Scripts give orders every tick: the texts keep their storage from call to call.
    if (texts_.size() < size_t(count_)) texts_.resize(size_t(count_));
    for (int i = 1; i <= count_; ++i) ArgTextTo(L, i, texts_[size_t(i - 1)]);
  }
  const std::string& operator[](int position) const {
    static const std::string empty;
    return position >= 1 && position <= count_ ? texts_[size_t(position - 1)] : empty;
  }

 private:
  std::vector<std::string> texts_;
  int count_ = 0;
};

// A number argument of an order. Empty text gives `ifEmpty` when the order has a default
// for it; any other text that is not a number is the script's mistake, named with the
// order, the position and what the position means.
float Number(const TOrderArgs& args, int position, const char* order, const char* meaning,
             std::optional<float> ifEmpty = std::nullopt) {
  const std::string& text = args[position];
  if (text.empty() && ifEmpty) return *ifEmpty;
  const std::optional<double> v = TryTextToFloat(text);
  if (!v)
    throw ScriptFault(std::string(order) + ": argument " + std::to_string(position) + " (" + meaning +
                      ") is not a number: \"" + text + "\"");
  return float(*v);
}

BaseAIUnitClass* PhysicsUnitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  if (!scene || !scene->Ph()) return nullptr;
  return dynamic_cast<BaseAIUnitClass*>(scene->Ph()->getValue());
}

// The user flies the player's ship by hand: a point order turns it instead of flying it.
bool FlownByHand(BaseAIUnitClass* bpu) {
  TBaseRenderUnit* unit = bpu->GetOwnerBRU();
  if (!unit || unit->GetStrID() != kPlayerShipName) return false;
  TBaseGameObject* control = FindGameObjectSoft("player.selfShipControl");
  return control && TextToIntOr(control->stringValue(), 0) == 1;
}

// The render unit an identifier argument names. Text that is no identifier is reported
// with the context and `reported` is set; a number that names no live unit gives nullptr.
TBaseRenderUnit* RenderUnitOf(const std::string& text, const std::string& context, bool& reported) {
  reported = false;
  const std::optional<int32_t> id = TryTextToInt(text);
  if (!id) {
    tesks2i(text, context);
    reported = true;
    return nullptr;
  }
  return FindById<TBaseRenderUnit>(uint32_t(*id));
}

void GiveOrder(const TOrderArgs& args, const std::string& path, BaseAIUnitClass* bpu, INPCController* npc) {
  const std::string& command = args[2];
  // Handed to the orders; they keep no use for it.
  const std::string& task = args[3];
  if (command == "goToPoint") {
    const float x = Number(args, 4, "goToPoint", "x"), y = Number(args, 5, "goToPoint", "y");
    if (FlownByHand(bpu)) {
      TPlayerCollisionPhysicComponent* player = nullptr;
      if (bpu->GetPlayerControllerInterface(player) && player)
        static_cast<IPlayerPhysicController*>(player)->SetRotateInput(x, y);
      return;
    }
    const float z = Number(args, 6, "goToPoint", "z");
    npc->AIMoveToPoint(D3DVECTOR{x, y, z}, nullptr, task, 1.0f, 1.0f);
  } else if (command == "maneur") {
    if (args[4] != "follow") return;
    const float distance = Number(args, 6, "maneur follow", "distance", 300.0f);
    npc->AIFollowToObj(args[5], task, distance, false, 0);
  } else if (command == "followToObj") {
    if (args[5].empty()) {
      EngineError("phCommand: \"followToObj\" sa[1]=\"\"", "mhl");
      return;
    }
    float distance = Number(args, 5, "followToObj", "distance");
    // The distance is kept from the follower's own hull, not its centre.
    if (TBaseRenderUnit* own = bpu->GetOwnerBRU())
      if (BoundingSphereStruct* sphere = own->GetMainSphere()) distance += sphere->WorldRadius;
    npc->AIFollowToObj(args[4], task, distance, TextTruth(args[7]), 2);
  } else if (command == "stop") {
    npc->AISetSpeed(Number(args, 4, "stop", "speed", 0.0f));
  } else if (command == "goToHelperHex") {
    bool reported = false;
    TBaseRenderUnit* helper = RenderUnitOf(args[4], "puhelper - goToHelperHex for " + path, reported);
    if (reported) return;
    if (!helper) {
      EngineError("phCommand: AV v:=puhelper.WPos: " + args[4], "mhl");
      return;
    }
    npc->AIMoveToPoint(helper->GetPosition(), nullptr, task, 1.0f, 1.0f);
  } else if (command == "teleport") {
    bool reported = false;
    TBaseRenderUnit* helper = RenderUnitOf(args[4], "puhelper - teleport" + path, reported);
    if (reported) return;
    if (!helper) {
      EngineError("phCommand: AV TeskAIU.AITeleportToPoint( uhelper.GetCurMatrix): " + args[4], "mhl");
      return;
    }
    npc->AITeleportToPoint(helper->GetWorldMatrix());
  } else if (command == "approachToObj") {
    npc->AIMoveToObj(task, "", "", args[4], 0, 0, 0, 0, 0);
  }
  // Any other word is no order: nothing happens.
}

TOrderArgs& SharedArgs() {
  static TOrderArgs args;
  return args;
}

void ReportFault(const std::string& text) {
  try {
    EngineError(text, "mhl");
  } catch (...) {
    // Nothing C++ crosses into Lua.
  }
}

}  // namespace

int engine_PhCommand(lua_State* L) {
  TOrderArgs& args = SharedArgs();
  try {
    args.Read(L);
    const std::string& path = args[1];
    if (path.empty()) {
      EngineError("engine_PhCommand: id=\"\"", "mhl");
      return 0;
    }
    // A path that names no object is reported by the object tree.
    TBaseGameObject* object = FindGameObject(path);
    if (!object) return 0;
    BaseAIUnitClass* bpu = PhysicsUnitOf(object);
    if (!bpu) {
      EngineError("PhCommand: bpu=nil, id=" + path, "mhl");
      return 0;
    }
    INPCController* npc = nullptr;
    if (!bpu->GetNPCController(npc) || !npc) {
      EngineError("engine_PhCommand: bpu.GetNPCControllerInterface( TeskAIU) = nil, id=" + path, "mhl");
      return 0;
    }
    GiveOrder(args, path, bpu, npc);
  } catch (const std::exception& e) {
    ReportFault("engine_PhCommand: " + std::string(e.what()) + ", id=" + args[1]);
  } catch (...) {
    ReportFault("engine_PhCommand fault, id=" + args[1]);
  }
  return 0;
}
