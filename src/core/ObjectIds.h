#pragma once
// Identifiers by which scripts, the interface and saved text name engine objects.
//
// An object gets a 32-bit identifier from one table of live objects the first time one
// is asked for. Identifiers start at 1 and are never handed out twice in a run, so an
// identifier kept by a script after its object ended names nothing rather than a newer
// object. Turning an identifier back into an object always goes through the table and
// checks the kind; an identifier is never turned into an address.
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

// The base of every object that can be named by an identifier. Its entry leaves the
// table when the object is destroyed.
class TIdentified {
 public:
  // The object's identifier, given on first request.
  uint32_t ObjectId() const;
  bool HasObjectId() const { return id_ != 0; }

 protected:
  TIdentified() = default;
  // A copy is another object: it gets an identifier of its own when asked.
  TIdentified(const TIdentified&) noexcept {}
  TIdentified& operator=(const TIdentified&) noexcept { return *this; }
  virtual ~TIdentified();

 private:
  mutable uint32_t id_ = 0;
};

namespace ObjectIds {
// The live object with this identifier, or nullptr (unknown, or its object ended).
TIdentified* Find(uint32_t id);
// Objects with an identifier that are alive now.
size_t LiveCount();
// Reads an identifier's text: decimal digits, or "$" and up to 8 hexadecimal digits (the
// interface's handle form), with optional leading blanks. False for anything else.
bool ParseId(std::string_view text, uint32_t& id);
// Reports an identifier that names no live object of the expected kind (fatal, "mhl").
void ReportUnresolved(std::string_view context, std::string_view idText, const char* kindName);
// The readable name of a C++ type, for reports.
std::string KindName(const char* mangledName);
}  // namespace ObjectIds

// The decimal text of the object's identifier ("0" for none), as scripts see it.
std::string ObjIdText(const TIdentified* obj);
// The identifier as 8 upper-case hexadecimal digits ("00000000" for none), for names that
// embed one.
std::string ObjToHex(const TIdentified* obj);

// The live object of kind T the identifier names, or nullptr; reports nothing.
template <class T>
T* FindById(uint32_t id) {
  return dynamic_cast<T*>(ObjectIds::Find(id));
}

// The live object of kind T the identifier names. An identifier that is not a number,
// names no live object or names one of another kind is reported through the error
// routine with the context and the identifier; the result is then nullptr.
template <class T>
T* ResolveId(std::string_view idText, std::string_view context) {
  uint32_t id = 0;
  T* obj = ObjectIds::ParseId(idText, id) ? FindById<T>(id) : nullptr;
  if (!obj) ObjectIds::ReportUnresolved(context, idText, typeid(T).name());
  return obj;
}

template <class T>
T* ResolveId(uint32_t id, std::string_view context) {
  T* obj = FindById<T>(id);
  if (!obj) ObjectIds::ReportUnresolved(context, std::to_string(id), typeid(T).name());
  return obj;
}
