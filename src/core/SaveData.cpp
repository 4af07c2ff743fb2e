/*
 * Turns registered memory fields into hexadecimal text and back through a TextStream, whose
 * position moves along as fields are written or read. A nested object works on the same stream, so
 * it carries on exactly where its holder stopped. Loading fails in two ways: malformed text throws
 * through all the nested loads at once, while a reported problem sets loadStopped_, which the
 * holder checks after each nested load. Fields read before a failure keep their new values.
 */
#include "core/SaveData.h"

#include <algorithm>
#include <cstring>

#include "core/EngineError.h"
#include "platform/win/text.h"

// Only the part of the text that lies over existing characters replaces them; the rest extends the
// data. With "ABCDEF" at position 4, writing "xyz" replaces the 2 characters "EF", giving
// "ABCDxyz" and position 7. The subtraction relies on pos_ never passing the end, which
// SetPosition and both transfer methods keep.
void TextStream::WriteString(const std::string& text) {
  size_t overlap = std::min(text.size(), data_.size() - pos_);
  data_.replace(pos_, overlap, text);
  pos_ += text.size();
}

std::string TextStream::ReadString(size_t count) {
  size_t n = std::min(count, Remaining());
  std::string out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The highest digit comes first: 26 is written as "0000001A".
void AppendHex8(std::string& out, uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// The bytes must be unsigned: a negative char would shift to a negative index into the digits.
void AppendHexBytes(std::string& out, const unsigned char* bytes, size_t count) {
  out.reserve(out.size() + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 0xF];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void ConvertFailure(const std::string& what, size_t pos) {
  throw SaveDataConvertError("TSaveDataClass.LoadFromString: " + what + " at position " + std::to_string(pos));
}

// `count` characters, or the conversion error when the stream ends first.
std::string ReadExactly(TextStream& stream, size_t count) {
  // Taken before reading, so the error names where the field part begins.
  size_t at = stream.Position();
  if (stream.Remaining() < count)
    ConvertFailure("the text ends after " + std::to_string(stream.Remaining()) + " of " + std::to_string(count) +
                       " characters",
                   at);
  return stream.ReadString(count);
}

// The 8-digit count that opens a raw or string field.
uint32_t ReadCount(TextStream& stream) {
  size_t at = stream.Position();
  std::string text = ReadExactly(stream, 8);
  uint32_t value = 0;
  for (char c : text) {
    int v = HexValue(c);
    if (v < 0) ConvertFailure("\"" + text + "\" is not a hexadecimal count", at);
    // Eight digits of 4 bits fill the 32 bits exactly, so no digit is shifted out. "0000001A"
    // gives 1 * 16 + 10 = 26.
    value = (value << 4) | uint32_t(v);
  }
  return value;
}

// `count` bytes written as pairs of digits; decoded whole before anything is stored.
std::string ReadBytes(TextStream& stream, uint32_t count) {
  // The start is kept so that a bad pair can be located: pair i begins at `at` + 2 * i.
  size_t at = stream.Position();
  // Checked before the text is taken, so a huge count read from a broken text fails
  // without reserving memory for it.
  if (stream.Remaining() / 2 < count)
    ConvertFailure("the text ends after " + std::to_string(stream.Remaining()) + " of " +
                       std::to_string(uint64_t(count) * 2) + " characters",
                   at);
  std::string text = stream.ReadString(size_t(count) * 2);
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) ConvertFailure("\"" + text.substr(2 * i, 2) + "\" is not a hexadecimal byte", at + 2 * i);
    bytes[i] = char((hi << 4) | lo);
  }
  return bytes;
}

}  // namespace

TSaveDataClass* TSaveDataClass::Create() {
  EngineError("TSaveDataClass.Create: use init", "mhl");
  return nullptr;
}

// The size given serves as both the current size and the capacity; loading changes only the
// former. The address is kept as it is, so the memory must stay in place as long as this object
// saves or loads.
void TSaveDataClass::RegisterField(void* address, int32_t size, int32_t kind) {
  fields_.push_back(Field{address, size, size, kind});
}

void TSaveDataClass::SaveToString(TextStream* stream) {
  stream_ = stream;
  for (Field& f : fields_) {
    switch (f.kind) {
      case SDF_NESTED:
        static_cast<TSaveDataClass*>(f.address)->SaveToString(stream);
        break;
      case SDF_SKIP:
        break;
      case SDF_STRING: {
        const std::string& s = *static_cast<const std::string*>(f.address);
        std::string text;
        // The string "Hi" becomes "000000024869": the count 2, then 48 and 69 for its two
        // characters.
        AppendHex8(text, uint32_t(s.size()));
        AppendHexBytes(text, reinterpret_cast<const unsigned char*>(s.data()), s.size());
        stream->WriteString(text);
        break;
      }
      default: {
        // This is the size last loaded, not the capacity: after 3 bytes were loaded into a field
        // of 8, the next save writes the count 3 and 6 digits. A negative size is written as a
        // count of 0.
        size_t n = f.size > 0 ? size_t(f.size) : 0;
        std::string text;
        AppendHex8(text, uint32_t(n));
        AppendHexBytes(text, static_cast<const unsigned char*>(f.address), n);
        stream->WriteString(text);
        break;
      }
    }
  }
}

void TSaveDataClass::LoadFromString(TextStream* stream) {
  // Cleared first, so that a stop in an earlier load does not end this one.
  loadStopped_ = false;
  // Looks at the whole text, not at what is left. A stream already read to its end passes, and the
  // first raw or string field then throws.
  if (!stream || stream->Size() == 0) {
    EngineError(W1251("TSaveDataClass.LoadFromString : _pStringStream - пуст  "), "mhl");
    loadStopped_ = true;
    return;
  }
  stream_ = stream;
  loadStopped_ = !LoadFields(*stream);
}

bool TSaveDataClass::LoadFields(TextStream& stream) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    Field& f = fields_[i];
    switch (f.kind) {
      case SDF_NESTED: {
        auto* nested = static_cast<TSaveDataClass*>(f.address);
        nested->LoadFromString(&stream);
        // The nested object has already reported the problem; going on would read the next field
        // from the middle of its text.
        if (nested->loadStopped_) return false;
        break;
      }
      case SDF_SKIP:
        break;
      case SDF_STRING: {
        uint32_t n = ReadCount(stream);
        // Decoded into a local string first, so a throw leaves the target untouched. No capacity
        // is checked, as the string sizes itself.
        std::string text = ReadBytes(stream, n);
        f.size = int32_t(n);
        *static_cast<std::string*>(f.address) = std::move(text);
        break;
      }
      default: {
        size_t at = stream.Position();
        uint32_t n = ReadCount(stream);
        // The field's memory ends at its registered size: a larger count would write
        // over whatever follows it in the object.
        if (f.capacity < 0 || n > uint32_t(f.capacity)) {
          EngineError("TSaveDataClass.LoadFromString: field " + std::to_string(i + 1) + " holds " +
                          std::to_string(f.capacity) + " bytes, the text at position " + std::to_string(at) +
                          " stores " + std::to_string(n),
                      "mhl");
          return false;
        }
        std::string bytes = ReadBytes(stream, n);
        f.size = int32_t(n);
        // A count below the capacity leaves the remaining bytes of the field as they were. With a
        // count of 0 the address is not used.
        if (n) std::memcpy(f.address, bytes.data(), n);
        break;
      }
    }
  }
  return true;
}
