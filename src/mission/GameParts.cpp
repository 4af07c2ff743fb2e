/*
 * Walks a campaign through its parts and answers the scripts' requests about them. Scripts enter
 * through Execute, which picks an action by its text; loadPart hands the part's scene to the
 * script function loadScene and then records the part in the player's curPartId. That parameter is
 * the link between calls: getNextPartId reads it to choose between getNextPart and getFirstPart,
 * so progress is kept with the player and not in the list.
 */
#include "mission/GameParts.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/ScriptCallbacks.h"
#include "game/GlobalObjects.h"
#include "mission/Player.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TGamePartsList, TBaseGameObject> regParts("TGamePartsList");
TClassRegistration<TGamePart, TBaseGameObject> regPart("TGamePart");

// Numbers to beat start here: a part numbered higher is never chosen.
constexpr int32_t kPartBound = 9999999;

TBaseGameObject* CurPartId() { return PlayerObj ? PlayerObj->findChild("curPartId") : nullptr; }
}  // namespace

TGamePart::TGamePart() { Build(); }
TGamePart::TGamePart(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGamePart::Build() {
  sceneId_ = new TGameObjectStringParam("sceneId", this);
  new TBaseGameObjectList("locations", this);
  partNumber_ = new TGameObjectIntParam("partNumber", this);
  new TGameObjectStringParam("interfaceId", this);
  new TGameObjectStringParam("loadingInterface", this);
  new TGameObjectStringParam("toBlackInterface", this);
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

TGamePartsList::TGamePartsList() { SetDefaultChildClass(ClassManager().FindClassSoft("TGamePart")); }
TGamePartsList::TGamePartsList(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGamePart"));
}

// The bound drops to the number of each part taken and the comparison is strict: for 3, 1, 1 it
// goes 9999999, 3, 1, and the second part stays chosen.
TGamePart* TGamePartsList::getFirstPart() const {
  TGamePart* best = nullptr;
  int32_t bound = kPartBound;
  for (TBaseGameObject* child : Children()) {
    auto* part = dynamic_cast<TGamePart*>(child);
    if (part && !part->IsDeleted() && part->PartNumber()->value() < bound) {
      best = part;
      bound = part->PartNumber()->value();
    }
  }
  return best;
}

TGamePart* TGamePartsList::getNextPart(const std::string& id) {
  auto* current = dynamic_cast<TGamePart*>(Get(id));
  if (!current) return nullptr;
  // Parts that share the current number are passed over too: from a 2 in 1, 2, 2, 3 the result is
  // 3.
  const int32_t after = current->PartNumber()->value();
  TGamePart* best = nullptr;
  int32_t bound = kPartBound;
  for (TBaseGameObject* child : Children()) {
    auto* part = dynamic_cast<TGamePart*>(child);
    if (!part || part->IsDeleted()) continue;
    const int32_t n = part->PartNumber()->value();
    if (n > after && n < bound) {
      best = part;
      bound = n;
    }
  }
  if (!best) EngineError(W1251("TGamePartsList.getNextPart error: часть ") + id + W1251(" -ПОСЛЕДНЯЯ!!!"), "mhl");
  return best;
}

std::string TGamePartsList::getNextPartId() {
  TBaseGameObject* cur = CurPartId();
  const std::string id = cur ? cur->stringValue() : std::string();
  TGamePart* next = nullptr;
  // Testing the id first sends an empty or unknown one to the first part, so getNextPart is
  // entered only with a part that exists.
  if (!id.empty() && dynamic_cast<TGamePart*>(findChild(id)))
    next = getNextPart(id);
  else
    next = getFirstPart();
  return next ? next->Name() : std::string();
}

int TGamePartsList::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "loadPart") {
    const std::string id = ArgText(L, 3);
    auto* part = dynamic_cast<TGamePart*>(Get(id));
    if (!part) return 0;
    const std::string sceneId = part->SceneId()->value();
    CallScript("loadScene", {sceneId, ""});
    // Stored after the call: while loadScene runs, curPartId still names the previous part.
    if (TBaseGameObject* cur = CurPartId()) cur->stringUpdate(id);
    return 0;
  }
  if (action == "getCurPartId") {
    TBaseGameObject* cur = CurPartId();
    return PushText(L, cur ? cur->stringValue() : std::string());
  }
  if (action == "getNextPartId") return PushText(L, getNextPartId());
  EngineError(W1251("TGamePartsList.Execute error: action- \"") + action + W1251("\" не используется"), "mhl");
  return 0;
}
