#pragma once
// Named lists of engine settings ("ini", "sp", "ie") that the console files set, the
// console shows and changes, and scripts read and write. A variable must be declared
// before it is read or written; reading or writing an undeclared one is fatal.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/d3d/d3dtypes.h"

// Type codes of declarations and values.
constexpr int32_t varNull = 1;
constexpr int32_t varInteger = 3;
constexpr int32_t varSingle = 4;
constexpr int32_t varString = 256;

// A variable's value: a 32-bit integer, a 32-bit float, a string, or null. A value keeps
// the type it was made with.
class TVarValue {
 public:
  TVarValue() = default;  // null
  TVarValue(int32_t v) : v_(v) {}
  TVarValue(float v) : v_(v) {}
  TVarValue(std::string v) : v_(std::move(v)) {}
  TVarValue(const char* v) : v_(std::string(v)) {}

  // varNull, varInteger, varSingle or varString.
  int32_t Type() const;
  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  const std::variant<std::monostate, int32_t, float, std::string>& Raw() const { return v_; }

  // The value as text: decimal integer, general float form ("." separator), the string
  // itself; empty for null.
  std::string ToText() const;
  // The value as a float; false for null and for a string that is not a number.
  bool ToFloat(float& out) const;

  friend bool operator==(const TVarValue&, const TVarValue&) = default;

 private:
  std::variant<std::monostate, int32_t, float, std::string> v_;
};

class TVarList {
 public:
  // An empty list that enters itself in the list of all variable lists.
  explicit TVarList(std::string name);
  ~TVarList();
  TVarList(const TVarList&) = delete;
  TVarList& operator=(const TVarList&) = delete;

  const std::string& Name() const { return name_; }

  // Declares a variable with the zero value of its type (type code varInteger, varSingle
  // or varString). A name declared twice keeps its first entry.
  void Declare(const std::string& name, int32_t typeCode);
  // Declares name.x, name.y and name.z as floats holding the vector.
  void DeclareVector(const std::string& name, const D3DVECTOR& v);

  // Names compare without regard to case.
  bool Exists(std::string_view name) const;
  // A copy of the value; an undeclared name is fatal (the result is then null).
  TVarValue Get(std::string_view name) const;
  // Replaces the value, type included; an undeclared name is fatal.
  void Put(std::string_view name, const TVarValue& value);
  D3DVECTOR GetVector(std::string_view name) const;
  void PutVector(std::string_view name, const D3DVECTOR& v);

  // The declared names in their sorted order (case ignored).
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string name;
    size_t index;
  };
  // The slot of the name in the sorted list, and whether it is there.
  std::pair<size_t, bool> Locate(std::string_view name) const;

  std::string name_;
  std::vector<Entry> names_;
  std::vector<TVarValue> values_;
};

// Every variable list in creation order: "sp", "ie", "ini" (then any made later).
const std::vector<TVarList*>& VarLists();
// The list of that name (case ignored), or nullptr.
TVarList* FindVarList(std::string_view name);

// The engine's three lists, made and declared with their defaults on first use.
TVarList& VarsIni();
TVarList& VarsSp();
TVarList& VarsIe();
