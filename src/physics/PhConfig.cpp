/*
 * Turns the text values of a mesh entry's "physic_params" table into one numeric record, then
 * hands the record out as a block of bytes or field by field. Both constructors end in Build,
 * which fills the record in a single pass; nothing here changes it afterwards. Plain numbers that
 * are missing become 0, while the kind and the two distances have fallbacks of their own, the kind
 * and the collision distance from the radius. Angles are converted from degrees on the way in.
 */
#include "physics/PhConfig.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "game/BaseGameObject.h"
#include "game/GameMesh.h"
#include "scene/BaseRenderUnit.h"

namespace {

// The cast is needed because std::tolower is undefined for a negative char, which a byte above 127
// can be.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A null table and a missing key both give an empty text, so Build calls findChild itself where a
// present key must be told from a missing one.
std::string TextOf(TBaseGameObject* table, const char* key) {
  TBaseGameObject* value = table ? table->findChild(key) : nullptr;
  return value ? value->stringValue() : std::string();
}

// A numeric key that is missing or empty reads as 0.
float NumberOf(TBaseGameObject* table, const char* key) {
  auto v = TryTextToFloat(TextOf(table, key));
  return v ? float(*v) : 0.0f;
}

// Never returns null, because each failed step raises. The cast from void* relies on
// QueryInterface having stored exactly an IGameMeshedObject pointer.
TBaseGameObject* MeshOf(IEngineObject* sceneObject) {
  void* out = nullptr;
  if (!sceneObject || sceneObject->QueryInterface(IID_IGameMeshedObject, &out) != S_OK || !out)
    throw PhConfigError("PhConfigObjClass.Create: the object has no mesh");
  TBaseGameObject* mesh = static_cast<IGameMeshedObject*>(out)->GetMesh();
  if (!mesh) throw PhConfigError("PhConfigObjClass.Create: the object has no mesh entry");
  return mesh;
}

}  // namespace

// Each radius limit belongs to the larger kind: 99 is small, 100 is barga, 700 is big. A word
// outside the table gives the "other" kind whatever the radius.
int32_t PhKindFromType(const std::string& word, float r) {
  if (word.empty()) {
    if (r <= 0.0f) return PH_KIND_OTHER;
    if (r < 10.0f) return PH_KIND_MISSILE;
    if (r < 100.0f) return PH_KIND_SMALL;
    if (r < 700.0f) return PH_KIND_BARGA;
    return PH_KIND_BIG;
  }
  static const struct {
    const char* word;
    int32_t kind;
  } kWords[] = {{"missile", PH_KIND_MISSILE}, {"small", PH_KIND_SMALL},         {"barga", PH_KIND_BARGA},
                {"big", PH_KIND_BIG},         {"player", PH_KIND_PLAYER},       {"field", PH_KIND_FIELD},
                {"container", PH_KIND_CONTAINER}, {"field_nsc", PH_KIND_FIELD_NSC}};
  const std::string w = Lower(word);
  for (const auto& k : kWords)
    if (w == k.word) return k.kind;
  return PH_KIND_OTHER;
}

PhConfigObjClass::PhConfigObjClass(IEngineObject* sceneObject, TBaseRenderUnit* unit) {
  Build(MeshOf(sceneObject), unit ? unit->GetRadius() : 0.0f);
}

PhConfigObjClass::PhConfigObjClass(TBaseGameObject* meshEntry, float radius) { Build(meshEntry, radius); }

void PhConfigObjClass::Build(TBaseGameObject* mesh, float r) {
  data_ = TShipPhysicParams{};
  TBaseGameObject* ph = mesh ? mesh->findChild("physic_params") : nullptr;
  data_.StaticRotate90Time = NumberOf(ph, "ph_StaticRotate90Time");
  data_.MaxVelocity = NumberOf(ph, "ph_MaxVelocity");
  data_.Velocity = data_.MaxVelocity;
  data_.AccelerateTime = NumberOf(ph, "ph_AccelerateTime");
  // Kept as a cosine: 60 in the table becomes 60 / 57.3 = 1.047 radians and is stored as about
  // 0.5. A missing key gives cos(0) = 1.
  data_.CosStartMoveAngle = std::cos(NumberOf(ph, "ph_StartMoveAngle") / kDegreesPerRadian);
  data_.MaxPitchAngle = NumberOf(ph, "ph_MaxPitchAngle") / kDegreesPerRadian;
  data_.RotateForceMultiply = NumberOf(ph, "ph_RotateForceMultiply");
  data_.RotateFading = NumberOf(ph, "ph_RotateFading");
  data_.MaxRotateVelocity = NumberOf(ph, "ph_MaxRotateVelocity") / kDegreesPerRadian;
  data_.RollForceMultiply = NumberOf(ph, "ph_RollForceMultiply");
  data_.RollFading = NumberOf(ph, "ph_RollFading");
  data_.MaxRollAngle = NumberOf(ph, "ph_MaxRollAngle") / kDegreesPerRadian;

  const std::string find = TextOf(ph, "ph_UseInFindWay");
  const std::string lower = Lower(find);
  // The number is tried first, so "1" and "0.5" both count as true; the words are compared only
  // when the text is no number.
  if (auto number = TryTextToFloat(find))
    data_.UseInFindWay = *number != 0.0;
  else if (lower == "true")
    data_.UseInFindWay = 1;
  else if (lower == "false")
    data_.UseInFindWay = 0;
  else
    throw PhConfigError("PhConfigObjClass.Create: " + (mesh ? mesh->GetFullName() : std::string("mesh")) +
                        ": \"ph_UseInFindWay\" is not a boolean: \"" + find + "\"");

  data_.Kind = PhKindFromType(TextOf(ph, "ph_Type"), r);

  const std::string context = "PhConfigObjClass.Create: " + (mesh ? mesh->GetFullName() : std::string());
  // Without the key the factor shrinks as the object grows: radius 50 gives 75 / 50 + 1.2 = 2.7,
  // radius 300 gives 1.45.
  if (ph && ph->findChild("ph_collDist"))
    data_.CollDist = float(tesks2f(TextOf(ph, "ph_collDist"), context + " ph_collDist"));
  else
    // No radius gives no distance term, only the factor.
    data_.CollDist = r > 0.0f ? 75.0f / r + 1.2f : 1.2f;
  if (ph && ph->findChild("ph_PathFinderDist"))
    data_.PathFinderDist = float(tesks2f(TextOf(ph, "ph_PathFinderDist"), context + " ph_PathFinderDist"));
  else
    data_.PathFinderDist = 10.0f;
  data_.StaticRotate90Time = NumberOf(ph, "ph_StaticRotate90Time");
}

HRESULT PhConfigObjClass::QueryInterface(REFIID iid, void** out) {
  // Stored as the IPhConfig base, since the object has two bases and the caller casts the void*
  // back to that interface.
  if (out && iid == IID_IPhConfig) {
    *out = static_cast<IPhConfig*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void PhConfigObjClass::GetData(void* buffer, size_t size) {
  // The record is copied as raw bytes, so a different size means a different layout; the buffer is
  // then left untouched.
  if (size != sizeof(TShipPhysicParams) || !buffer) {
    EngineError("PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)", "mhl");
    return;
  }
  std::memcpy(buffer, &data_, sizeof(data_));
}
