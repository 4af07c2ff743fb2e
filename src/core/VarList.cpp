/*
 * Holds typed settings in named lists. A list keeps its values in order of declaration and, apart
 * from them, a name index sorted without regard to case, which Locate searches for reads, writes
 * and declarations. Lists enter a shared registry as they are constructed. The three engine lists
 * are built together the first time a list is asked for or another list is made, so they stand
 * first in the registry.
 */
#include "core/VarList.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "platform/win/text.h"

namespace {

// Never destroyed, so a list with static lifetime can still take itself out at process end.
std::vector<TVarList*>& Registry() {
  static auto* lists = new std::vector<TVarList*>;
  return *lists;
}

// True while Engine() constructs its own lists. Their constructors would otherwise call Engine()
// again and re-enter the initialisation of its static variable, which C++ does not allow.
bool g_buildingEngineLists = false;

// Declare has already stored zero, so only another default needs a Put.
void DeclareInt(TVarList& l, const std::string& name, int32_t value = 0) {
  l.Declare(name, varInteger);
  if (value != 0) l.Put(name, value);
}
void DeclareFloat(TVarList& l, const std::string& name) { l.Declare(name, varSingle); }
void DeclareString(TVarList& l, const std::string& name, const char* value = "") {
  l.Declare(name, varString);
  if (*value) l.Put(name, value);
}

void DeclareIni(TVarList& l) {
  DeclareInt(l, "maxstars");
  DeclareInt(l, "maxbigstars");
  for (const char* n : {"win.x", "win.y", "win.w", "win.h"}) DeclareInt(l, n);
  DeclareInt(l, "sound", -1);
  DeclareInt(l, "sound_log");
  DeclareInt(l, "texture_res", -1);
  DeclareInt(l, "profile");
  DeclareString(l, "win.caption", "Vantrel");
  DeclareInt(l, "fullscreen", -1);
  DeclareInt(l, "fullscreen.w");
  DeclareInt(l, "fullscreen.h");
  DeclareInt(l, "loadenv");
  DeclareInt(l, "loadobj");
  DeclareString(l, "path.data");
  DeclareInt(l, "hardware_acceleration");
  DeclareInt(l, "debugkeys");
  DeclareInt(l, "xmode");
  DeclareInt(l, "autoSaveIni");
  DeclareString(l, "font", "verdana.ttf");
}

void DeclareSp(TVarList& l) {
  DeclareInt(l, "env");
  l.DeclareVector("env.angle", {0, 0, 0});
  for (const char* n : {"env.skysphere", "env.stars", "env.bigstars", "env.stars.low"}) DeclareInt(l, n);
  DeclareInt(l, "vis.wiremode");
  DeclareInt(l, "vis.cubemode");
  DeclareInt(l, "vis.gwaxis");
  DeclareString(l, "cam.mode");
  for (const char* n : {"cam.from", "cam.to", "cam.ori"}) l.DeclareVector(n, {0, 0, 0});
  l.DeclareVector("cam.Up", {0, 0, 1});
  DeclareFloat(l, "cam.fov");
  DeclareFloat(l, "cam.angle");
  DeclareString(l, "spts");
  DeclareString(l, "spts2");
}

void DeclareIe(TVarList& l) {
  DeclareInt(l, "fps");
  DeclareFloat(l, "con.h");
  l.DeclareVector("con.color", {0, 0, 0});
  l.DeclareVector("con.fontcolor", {0, 0, 0});
  DeclareInt(l, "filter");
  DeclareFloat(l, "dx");
  DeclareFloat(l, "dy");
  DeclareFloat(l, "sensitivity");
  DeclareInt(l, "cinemux", 1);
  DeclareInt(l, "maxlag", 1000);
  for (const char* n : {"i_debug", "i_maxloadbar", "i_actions", "i_dialog", "i_fly_mode", "i_instation",
                        "i_navigation", "i_shipcrew", "i_loading", "i_satellites", "i_crewskills", "i_camera",
                        "i_trade", "i_repair", "i_upgrade", "i_sound_off"})
    DeclareInt(l, n);
  DeclareString(l, "i_local", "rus");
  DeclareInt(l, "i_unitcontrol");
}

struct EngineLists {
  // Created in this order, so the list of lists reads "sp", "ie", "ini".
  TVarList sp{"sp"};
  TVarList ie{"ie"};
  TVarList ini{"ini"};
  // The members have registered themselves by now, so the order of these calls does not affect the
  // registry.
  EngineLists() {
    DeclareIni(ini);
    DeclareSp(sp);
    DeclareIe(ie);
  }
};

// Never destroyed: settings are read until the process ends.
EngineLists& Engine() {
  static EngineLists* lists = [] {
    g_buildingEngineLists = true;
    auto* made = new EngineLists;
    g_buildingEngineLists = false;
    return made;
  }();
  return *lists;
}

void ReportMissing(const char* operation, std::string_view name) {
  EngineError(std::string("Failed TVarList.") + operation + "()\nVariable not found: " + std::string(name), "mhl");
}

}  // namespace

// The cases are positions in the variant: 1 integer, 2 float, 3 string, and 0 for null. Reordering
// its alternatives means changing this switch as well.
int32_t TVarValue::Type() const {
  switch (v_.index()) {
    case 1:
      return varInteger;
    case 2:
      return varSingle;
    case 3:
      return varString;
    default:
      return varNull;
  }
}

std::string TVarValue::ToText() const {
  if (auto* i = std::get_if<int32_t>(&v_)) return NumToStr(*i);
  if (auto* f = std::get_if<float>(&v_)) return FloatToGeneral(*f);
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return {};
}

// When the answer is false, out is left untouched; GetVector relies on this to keep 0 for a
// component that is not a number.
bool TVarValue::ToFloat(float& out) const {
  if (auto* i = std::get_if<int32_t>(&v_)) {
    out = float(*i);
    return true;
  }
  if (auto* f = std::get_if<float>(&v_)) {
    out = *f;
    return true;
  }
  if (auto* s = std::get_if<std::string>(&v_)) {
    if (auto v = TryTextToFloat(*s)) {
      out = float(*v);
      return true;
    }
  }
  return false;
}

TVarList::TVarList(std::string name) : name_(std::move(name)) {
  // The engine's lists come first in the list of lists, whoever asks first.
  if (!g_buildingEngineLists) Engine();
  // The registry holds the bare address, so a list must stay where it was made; this is why
  // copying is deleted.
  Registry().push_back(this);
}

TVarList::~TVarList() { std::erase(Registry(), this); }

// Gives the first slot whose name is not less than the wanted one. For an absent name that is
// where it belongs: with "cam.fov" and "cam.mode" listed, "cam.from" yields slot 1 and false.
// Inserting anywhere else would break the order that the binary search depends on.
std::pair<size_t, bool> TVarList::Locate(std::string_view name) const {
  auto it = std::lower_bound(names_.begin(), names_.end(), name, [](const Entry& e, std::string_view n) {
    return plat::Cp1251CompareNoCase(e.name, n) < 0;
  });
  size_t slot = size_t(it - names_.begin());
  return {slot, it != names_.end() && plat::Cp1251CompareNoCase(it->name, name) == 0};
}

void TVarList::Declare(const std::string& name, int32_t typeCode) {
  TVarValue value;
  if (typeCode == varInteger)
    value = TVarValue(int32_t(0));
  else if (typeCode == varSingle)
    value = TVarValue(0.0f);
  else if (typeCode == varString)
    value = TVarValue(std::string());
  // Values are only ever appended, so the index in an entry stays right while the names shift.
  // Declaring "fps" and then "con.h" in an empty list leaves the names as con.h (index 1), fps
  // (index 0). A type code other than the three leaves the value null.
  values_.push_back(std::move(value));
  auto [slot, found] = Locate(name);
  // A second declaration of a name keeps the first entry; its value is never reached.
  if (!found) names_.insert(names_.begin() + std::ptrdiff_t(slot), Entry{name, values_.size() - 1});
}

// Unlike a repeated Declare, which keeps the old value, repeating this for a known name overwrites
// its components, because PutVector writes to the entries that exist.
void TVarList::DeclareVector(const std::string& name, const D3DVECTOR& v) {
  Declare(name + ".x", varSingle);
  Declare(name + ".y", varSingle);
  Declare(name + ".z", varSingle);
  PutVector(name, v);
}

bool TVarList::Exists(std::string_view name) const { return Locate(name).second; }

TVarValue TVarList::Get(std::string_view name) const {
  auto [slot, found] = Locate(name);
  if (!found) {
    ReportMissing("Get", name);
    return {};
  }
  return values_[names_[slot].index];
}

void TVarList::Put(std::string_view name, const TVarValue& value) {
  auto [slot, found] = Locate(name);
  if (!found) {
    ReportMissing("Put", name);
    return;
  }
  // The whole variant is replaced, so putting the text "60" into a variable declared as an integer
  // makes it a string from then on.
  values_[names_[slot].index] = value;
}

D3DVECTOR TVarList::GetVector(std::string_view name) const {
  float c[3] = {0, 0, 0};
  const char* suffix[3] = {".x", ".y", ".z"};
  for (int i = 0; i < 3; ++i) {
    std::string component = std::string(name) + suffix[i];
    // Checked before Get so that a missing component is reported under its full name, and the
    // result is the zero vector rather than a partly filled one.
    if (!Exists(component)) {
      ReportMissing("Get", component);
      return {0, 0, 0};
    }
    TVarValue value = Get(component);
    // Integers and numeric text are accepted too, as Put may have changed the type since the
    // declaration.
    if (!value.ToFloat(c[i]))
      EngineError("TVarList.GetVector: " + name_ + ": " + component + " is not a number: \"" + value.ToText() + "\"",
                  "mhl");
  }
  return {c[0], c[1], c[2]};
}

void TVarList::PutVector(std::string_view name, const D3DVECTOR& v) {
  std::string n(name);
  Put(n + ".x", v.x);
  Put(n + ".y", v.y);
  Put(n + ".z", v.z);
}

std::vector<std::string> TVarList::Names() const {
  std::vector<std::string> out;
  out.reserve(names_.size());
  for (const Entry& e : names_) out.push_back(e.name);
  return out;
}

const std::vector<TVarList*>& VarLists() {
  // Builds the engine lists first, so the caller never sees the registry without them. The
  // reference is to the live registry: making or destroying a list during a walk over it
  // invalidates the walk.
  Engine();
  return Registry();
}

TVarList* FindVarList(std::string_view name) {
  // The first match wins, so a later list named "INI" stays hidden behind the engine's "ini".
  for (TVarList* l : VarLists())
    if (plat::Cp1251EqualNoCase(l->Name(), name)) return l;
  return nullptr;
}

TVarList& VarsIni() { return Engine().ini; }
TVarList& VarsSp() { return Engine().sp; }
TVarList& VarsIe() { return Engine().ie; }
