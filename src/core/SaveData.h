#pragma once
// Objects that save chosen fields of their own memory as hexadecimal text and read them
// back. A subclass registers its fields once (address, size, kind); saving and loading
// walk the fields in registration order. The text carries no names, types or versions:
// only an object that registered the same fields in the same order reads it back.
//
// Field texts, written back to back with no separators:
//   raw bytes   size as 8 upper-case hex digits, then every byte as 2 hex digits
//   string      length as 8 hex digits, then every character code as 2 hex digits
//   nested      whatever the nested object writes, at this place of the same stream
//   skipped     nothing
// Loading accepts lower-case digits as well.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/EngineObject.h"

// A text held in memory with a read/write position: the stream a save writes into and a
// load reads from. Writing at a position inside the text overwrites from there on.
class TextStream {
 public:
  TextStream() = default;
  explicit TextStream(std::string text) : data_(std::move(text)) {}

  size_t Size() const { return data_.size(); }
  size_t Position() const { return pos_; }
  // Beyond the end means the end.
  void SetPosition(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }

  void WriteString(const std::string& text);
  // At most `count` characters from the position on; fewer at the end of the text.
  std::string ReadString(size_t count);

  const std::string& DataString() const { return data_; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Text that is not hexadecimal, or a stream that ends inside a field. Raised to the
// caller of LoadFromString; the field being read is left as it was.
class SaveDataConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field kinds.
constexpr int32_t SDF_NESTED = 5;  // the address is a TSaveDataClass
constexpr int32_t SDF_RAW = 6;     // raw bytes; every unlisted kind behaves the same
constexpr int32_t SDF_STRING = 7;  // the address is a std::string (engine text)
constexpr int32_t SDF_SKIP = 9;

class TSaveDataClass : public TEngineObject {
 public:
  struct Field {
    void* address;
    int32_t size;      // as last saved or loaded (raw fields)
    int32_t capacity;  // the size registered: the field's memory ends there
    int32_t kind;
  };

  // The engine-object construction: no stream, no fields.
  TSaveDataClass() = default;
  // The parameterless factory is not the way to make one: it reports and gives nothing.
  static TSaveDataClass* Create();

  // For SDF_NESTED pass the TSaveDataClass* itself (converted straight to void*), for
  // SDF_STRING a std::string*; RegisterNested and RegisterString do that conversion.
  void RegisterField(void* address, int32_t size, int32_t kind);
  void RegisterData(void* address, int32_t size) { RegisterField(address, size, SDF_RAW); }
  void RegisterNested(TSaveDataClass* object) { RegisterField(static_cast<void*>(object), 0, SDF_NESTED); }
  void RegisterString(std::string* text) { RegisterField(static_cast<void*>(text), 0, SDF_STRING); }

  // Writes every field at the stream's position.
  virtual void SaveToString(TextStream* stream);
  // Reads every field from the stream's position. An empty stream is reported.
  virtual void LoadFromString(TextStream* stream);

  const std::vector<Field>& Fields() const { return fields_; }
  TextStream* Stream() const { return stream_; }

 protected:
  ~TSaveDataClass() override = default;

 private:
  // False when a report stopped the load.
  bool LoadFields(TextStream& stream);

  TextStream* stream_ = nullptr;  // not owned
  // Set when the last load was stopped by a report (the halt it asks for returned), so
  // the object holding this one stops too instead of reading on from the wrong place.
  bool loadStopped_ = false;
  std::vector<Field> fields_;
};
