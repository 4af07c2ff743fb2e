/*
 * Builds two tables of named child objects, the settings and the gameplay constants, from fixed
 * lists of names and defaults. Each constructor runs Build, which also keeps pointers to the
 * numeric children that have an enum key, so Int, Float and Field read by index while Value and
 * the text accessors look up a name. The settings are meant to be loaded, then overridden by
 * ApplyCommandLine, then saved: SaveConfig depends on loaded_ and on the texts the override put
 * aside.
 */
#include "mission/IniTable.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/VarList.h"
#include "platform/win/paths.h"

#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

std::string IniConfigFileName = "new.cfg";

namespace {
TClassRegistration<tGameIniTable, TBaseGameObject> regIni("tGameIniTable");
TClassRegistration<TGameConstants, TBaseGameObject> regConstants("TGameConstants");

enum class Kind { Int, String, Float, Vector };

struct Entry {
  const char* name;
  Kind kind;
  const char* value;  // default text; nullptr for the type's zero
};

// Int and Float entries whose name matches an IniKey also get a cached pointer in Build; the
// others are reached by name. A name changed here alone would lose its cached pointer without an
// error.
constexpr Entry kIniEntries[] = {
    {"defaultInterface", Kind::String, nullptr},
    {"curPlayerProfile", Kind::String, nullptr},
    {"turretsEnabled", Kind::Int, nullptr},
    {"playerProfile", Kind::String, nullptr},
    {"defPlayerProfile", Kind::String, nullptr},
    {"showSubtitles", Kind::Int, nullptr},
    {"cutSceneDebug", Kind::Int, nullptr},
    {"showBSpheres", Kind::String, nullptr},
    {"startLocation", Kind::String, "system_talestra_core"},
    {"godmode", Kind::Int, nullptr},
    {"loadGlobalObjects", Kind::Int, nullptr},
    {"useCollision", Kind::Int, nullptr},
    {"poorfx", Kind::Int, nullptr},
    {"detailSoundLog", Kind::Int, nullptr},
    {"maxstars", Kind::Int, nullptr},
    {"maxbigstars", Kind::Int, nullptr},
    {"win_caption", Kind::String, nullptr},
    {"sound", Kind::Int, nullptr},
    {"profile", Kind::Int, nullptr},
    {"cam_from", Kind::Vector, nullptr},
    {"cam_to", Kind::Vector, nullptr},
    {"cam_ori", Kind::Vector, nullptr},
    {"cam_fov", Kind::Int, nullptr},
    {"cam_angle", Kind::Int, nullptr},
    {"fps", Kind::Int, nullptr},
    {"con_h", Kind::Int, nullptr},
    {"sensitivity", Kind::Int, nullptr},
    {"filter", Kind::Int, nullptr},
    {"dx", Kind::Int, nullptr},
    {"dy", Kind::Int, nullptr},
    {"hardware_acceleration", Kind::Int, nullptr},
    {"debugkeys", Kind::Int, nullptr},
    {"xmode", Kind::Int, nullptr},
    {"path_data", Kind::String, nullptr},
    {"spts", Kind::String, nullptr},
    {"sound_log", Kind::Int, nullptr},
    {"nozzlesEnable", Kind::Int, nullptr},
    {"jSensitivity", Kind::Float, nullptr},
    {"controllerInversion", Kind::Int, nullptr},
    {"joystick", Kind::Int, "0"},
};

struct ConstantEntry {
  const char* name;
  float value;
};

constexpr ConstantEntry kConstants[] = {
#define VANTREL_CONSTANT_ENTRY(name, value) {#name, value},
    VANTREL_GAME_CONSTANTS(VANTREL_CONSTANT_ENTRY)
#undef VANTREL_CONSTANT_ENTRY
};
// Build turns an index of this array into a BalKey by a cast. Both expand from the same macro, so
// order and count agree; an entry added here by hand would break that.
static_assert(std::size(kConstants) == size_t(BalKey::Count));

int IniKeyOf(std::string_view name) {
  for (size_t i = 0; i < size_t(IniKey::Count); ++i)
    if (name == IniKeyName(IniKey(i))) return int(i);
  return -1;
}

}  // namespace

tGameIniTable::tGameIniTable() { Build(); }
tGameIniTable::tGameIniTable(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void tGameIniTable::Build() {
  for (const Entry& e : kIniEntries) {
    const int key = IniKeyOf(e.name);
    switch (e.kind) {
      case Kind::Int: {
        auto* p = new TGameObjectIntParam(e.name, this);
        // std::stoi throws on text that does not start with a number, so an Int default must be
        // numeric, as the "0" of joystick is.
        if (e.value) p->setValue(std::stoi(e.value));
        if (key >= 0) ints_[key] = p;
        break;
      }
      case Kind::String: {
        auto* p = new TGameObjectStringParam(e.name, this);
        if (e.value) p->setValue(e.value);
        break;
      }
      case Kind::Float: {
        auto* p = new TGameObjectSubParam(e.name, this);
        if (key >= 0) floats_[key] = p;
        break;
      }
      case Kind::Vector:
        new TGameObjectVectorParam(e.name, this);
        break;
    }
  }
  // The engine holds these by address.
  for (size_t i = 0; i < size_t(IniKey::Count); ++i) {
    // An entry has one kind, so a key fills at most one of the two arrays. A key with no numeric
    // entry leaves both null, and Int and Float then return 0.
    if (ints_[i]) ints_[i]->SetHeldByCode();
    if (floats_[i]) floats_[i]->SetHeldByCode();
  }
}

int32_t tGameIniTable::Int(IniKey key) const {
  // The cast to size_t makes a negative key huge, so one comparison rejects both ends. A float
  // child is cut towards zero: 1.9 reads as 1 and -1.9 as -1.
  const size_t i = size_t(key);
  if (i >= size_t(IniKey::Count)) return 0;
  if (ints_[i]) return ints_[i]->value();
  return floats_[i] ? int32_t(floats_[i]->value()) : 0;
}

float tGameIniTable::Float(IniKey key) const {
  const size_t i = size_t(key);
  if (i >= size_t(IniKey::Count)) return 0;
  if (floats_[i]) return floats_[i]->value();
  return ints_[i] ? float(ints_[i]->value()) : 0.0f;
}

void tGameIniTable::LoadConfig() {
  // Before the first exit there is no saved table yet: that is no fault, the defaults stand.
  // A file that is there but cannot be read is still reported by loadFromFile.
  std::error_code missing;
  if (std::filesystem::exists(plat::ResolvePath(IniConfigFileName), missing)) loadFromFile(IniConfigFileName);
  // Set even when no file exists, so the first save can create one. An exception from loadFromFile
  // skips this line, and SaveConfig then leaves the file alone.
  loaded_ = true;
}

void tGameIniTable::ApplyCommandLine(const std::vector<std::string>& args) {
  args_ = args;
  const size_t n = args.size();
  // Positions count from 1; a last name without a value is ignored.
  for (size_t i = 1; i < n; i += 2) {
    // For {"sound", "0", "fps", "60"} i is 1 and then 3: the names sit at args[0] and args[2], the
    // values at args[1] and args[3], and savedTexts_ gets the keys 1 and 3.
    const std::string& key = args[i - 1];
    TBaseGameObject* entry = Get(key);
    if (!entry) continue;
    savedTexts_[int(i)] = entry->stringValue();
    entry->stringUpdate(args[i]);
  }
}

void tGameIniTable::SaveConfig() {
  // A table that never read the file holds defaults, not the player's settings.
  if (!loaded_) return;
  if (VarsIni().Get("autoSaveIni").ToText() != "1") return;
  // Command-line values are for one run: the file keeps what it gave.
  for (const auto& [position, text] : savedTexts_) {
    if (position < 1 || size_t(position) > args_.size()) continue;
    // The old texts go into the live entries, not into a copy, so after a save the table no longer
    // has the command line's values.
    if (TBaseGameObject* entry = Get(args_[size_t(position) - 1])) entry->stringUpdate(text);
  }
  saveToFile(IniConfigFileName);
}

std::string tGameIniTable::GetParamText(const std::string& name) {
  TBaseGameObject* entry = Get(name);
  return entry ? entry->stringValue() : std::string();
}

void tGameIniTable::SetParamText(const std::string& name, const std::string& value) {
  if (TBaseGameObject* entry = Get(name)) entry->stringUpdate(value);
}

TGameConstants::TGameConstants() { Build(); }
TGameConstants::TGameConstants(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameConstants::Build() {
  for (size_t i = 0; i < std::size(kConstants); ++i) {
    const ConstantEntry& c = kConstants[i];
    // This constant is an integer child kept in int_, so its place in floats_ stays null; Field
    // has to test for it before it turns to floats_.
    if (BalKey(i) == BalKey::playerShipMaxAttackers) {
      int_ = new TGameObjectIntParam(c.name, this);
      int_->setValue(int32_t(c.value));
      int_->SetHeldByCode();
    } else {
      floats_[i] = new TGameObjectSubParam(c.name, this);
      floats_[i]->setValue(c.value);
      floats_[i]->SetHeldByCode();
    }
  }
}

float TGameConstants::Field(BalKey key) const {
  const size_t i = size_t(key);
  if (key == BalKey::playerShipMaxAttackers) return int_ ? float(int_->value()) : 0.0f;
  return i < size_t(BalKey::Count) && floats_[i] ? floats_[i]->value() : 0.0f;
}

float TGameConstants::Value(const std::string& name) {
  TBaseGameObject* entry = Get(name);
  // dynamic_cast yields null for a null entry as well as for another type, so both tests then fall
  // through to 0.
  if (auto* i = dynamic_cast<TGameObjectIntParam*>(entry)) return float(i->value());
  if (auto* f = dynamic_cast<TGameObjectSubParam*>(entry)) return f->value();
  return 0.0f;
}
