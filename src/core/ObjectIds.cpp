/*
 * Gives objects numbers on demand and turns those numbers, or their text, back into pointers.
 * ObjectId() and the destructor add and remove entries in one table, Find and LiveCount read it,
 * and the table's mutex guards these steps. An object that was never asked for its number has no
 * entry and cannot be found.
 */
#include "core/ObjectIds.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/Conversions.h"
#include "core/EngineError.h"

namespace {

struct IdTable {
  std::mutex lock;
  // The pointers are not owned: an entry is taken out by the destructor of the object it points
  // to.
  std::unordered_map<uint32_t, TIdentified*> live;
  uint32_t last = 0;
};

// Never destroyed: objects may end during static destruction.
IdTable& Table() {
  static IdTable* table = new IdTable;
  return *table;
}

}  // namespace

// The test of id_ and the step of the counter sit under one lock, so two threads asking at once
// about the same object get one number. The counter starts at 0 and is raised before use, so the
// first object gets 1 and 0 stays free to mean none.
uint32_t TIdentified::ObjectId() const {
  IdTable& t = Table();
  std::lock_guard guard(t.lock);
  if (id_ == 0) {
    if (t.last == UINT32_MAX) {
      // Four thousand million objects named in one run: handing out an old number again
      // could name the wrong object, so this stops the program instead.
      EngineError("TIdentified.ObjectId: identifiers exhausted", "mhl");
      return 0;
    }
    id_ = ++t.last;
    t.live.emplace(id_, const_cast<TIdentified*>(this));
  }
  return id_;
}

TIdentified::~TIdentified() {
  // An object without a number was never entered, so it ends without touching the lock.
  if (id_ == 0) return;
  IdTable& t = Table();
  std::lock_guard guard(t.lock);
  t.live.erase(id_);
}

namespace ObjectIds {

// The lock covers the lookup alone; keeping the object alive while the pointer is in use is up to
// the caller.
TIdentified* Find(uint32_t id) {
  if (id == 0) return nullptr;
  IdTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.live.find(id);
  return it == t.live.end() ? nullptr : it->second;
}

size_t LiveCount() {
  IdTable& t = Table();
  std::lock_guard guard(t.lock);
  return t.live.size();
}

// `id` is written only on success. "  $1F" skips two blanks and gives 1 * 16 + 15 = 31.
bool ParseId(std::string_view text, uint32_t& id) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size()) return false;
  uint64_t value = 0;
  if (text[i] == '$') {
    // A lone "$" fails here, and the limit of 8 digits keeps the value within 32 bits.
    if (++i >= text.size() || text.size() - i > 8) return false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int h = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (h < 0) return false;
      value = value * 16 + uint64_t(h);
    }
  } else {
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + uint64_t(text[i] - '0');
      // Tested after each digit, so the value is below 2^32 before the next step and the 64-bit
      // product cannot wrap, however long the text.
      if (value > UINT32_MAX) return false;
    }
  }
  id = uint32_t(value);
  return true;
}

void ReportUnresolved(std::string_view context, std::string_view idText, const char* kindName) {
  EngineError(std::string(context) + ": identifier \"" + std::string(idText) + "\" names no live " +
                  KindName(kindName),
              "mhl");
}

std::string KindName(const char* mangledName) {
  int status = 0;
  // The demangler returns memory from malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangledName, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangledName;
  // Keeps what follows the last "::", so "game::TShip" becomes "TShip".
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace ObjectIds

// Asking for the text also gives the object a number if it had none.
std::string ObjIdText(const TIdentified* obj) { return std::to_string(obj ? obj->ObjectId() : 0u); }

std::string ObjToHex(const TIdentified* obj) { return IntToHex8(int32_t(obj ? obj->ObjectId() : 0u)); }
