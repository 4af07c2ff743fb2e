/*
 * Checks how objects save registered fields as hex text and load them back. Saving walks the
 * fields in order and writes an eight-digit byte count followed by two digits a byte; loading
 * walks the same list and reads from the stream position. The text holds no names or kinds, so the
 * loading object must register matching fields in the same order. An oversize count or an empty
 * stream is reported through the sink and stops the load, while malformed text throws
 * SaveDataConvertError.
 */
#include "core/SaveData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/text.h"
#include "support/RecordingSink.h"

namespace {

// A saveable object whose fields sit between guard bytes, so a load that writes past a
// field's registered size shows.
class Record : public TSaveDataClass {
 public:
  // The members are all unsigned char arrays, so no padding lies between them: a fifth byte
  // written to bytes would land on guardAfter[0].
  struct {
    unsigned char guardBefore[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    unsigned char bytes[4] = {};
    unsigned char guardAfter[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  } raw;
  std::string text;
  int32_t skipped = 0;

 protected:
  // Protected, so a Record cannot live on the stack or be deleted from outside; it ends through
  // Free.
  ~Record() override = default;
};

// Frees on scope exit (engine objects end through Free).
template <class T>
struct Owned {
  // Must not be copied, as each copy would free the same object.
  T* p = new T;
  ~Owned() { p->Free(); }
  T* operator->() { return p; }
};

std::string Saved(TSaveDataClass* obj) {
  TextStream s;
  obj->SaveToString(&s);
  return s.DataString();
}

TEST(SaveData, FieldsAreWrittenBackToBackAsUpperCaseHex) {
  // Saved as 00000002, the count, then 41 and 0A. The leading zero of 0A is kept, so a byte always
  // takes two digits.
  unsigned char two[2] = {0x41, 0x0A};
  unsigned char three[3] = {0xAB, 0x00, 0xFF};
  // In this encoding the three characters are the bytes C0, E1 and 31, hence a count of 3. The
  // count comes from the string's length, not from the registered size of 99.
  std::string name = W1251("Аб1");  // engine text: one byte a character
  int32_t whatever = 0x12345678;

  const struct {
    const char* what;
    void* address;
    int32_t size, kind;
    std::string text;
  } cases[] = {
      {"raw", two, 2, SDF_RAW, "00000002410A"},
      {"raw of size 0", two, 0, SDF_RAW, "00000000"},
      {"unlisted kind is raw", three, 3, 3, "00000003AB00FF"},
      {"string, size ignored", &name, 99, SDF_STRING, "00000003C0E131"},
      {"skipped", &whatever, 4, SDF_SKIP, ""},
  };
  for (const auto& c : cases) {
    Owned<TSaveDataClass> obj;
    obj->RegisterField(c.address, c.size, c.kind);
    EXPECT_EQ(Saved(obj.p), c.text) << c.what;
  }

  Owned<TSaveDataClass> all;
  for (const auto& c : cases) all->RegisterField(c.address, c.size, c.kind);
  // The single results joined in order, with no separator; the skipped field adds nothing.
  EXPECT_EQ(Saved(all.p), "00000002410A00000000" "00000003AB00FF" "00000003C0E131");

  Owned<TSaveDataClass> empty;
  EXPECT_EQ(Saved(empty.p), "");
  TextStream s("00000002410A");
  empty->LoadFromString(&s);
  EXPECT_EQ(s.Position(), 0u);  // no fields: nothing is read
}

TEST(SaveData, SavingWritesAtTheStreamPositionAndRemembersTheStream) {
  Owned<TSaveDataClass> obj;
  unsigned char b = 0x7F;
  obj->RegisterData(&b, 1);
  TextStream s("HEADER--tail");
  s.SetPosition(6);
  obj->SaveToString(&s);
  // One byte takes ten characters, eight for the count and two for the data. Written from position
  // 6, they cover the six-character tail and lengthen the stream from 12 to 16.
  EXPECT_EQ(s.DataString(), "HEADER000000017F");
  EXPECT_EQ(s.Position(), 16u);
  EXPECT_EQ(obj->Stream(), &s);
}

TEST(SaveData, NestedObjectsSitInsideTheirParentAndRoundTrip) {
  Owned<Record> inner;
  inner->RegisterString(&inner->text);
  inner->text = "in";
  Owned<Record> outer;
  outer->RegisterData(outer->raw.bytes, 2);
  // The four bytes are registered as two halves around the nested object, so the saved text shows
  // where the nested part lands.
  outer->RegisterNested(inner.p);
  outer->RegisterField(&outer->skipped, 4, SDF_SKIP);
  outer->RegisterData(outer->raw.bytes + 2, 2);
  outer->raw.bytes[0] = 1, outer->raw.bytes[1] = 2, outer->raw.bytes[2] = 3, outer->raw.bytes[3] = 4;
  outer->skipped = 77;

  const std::string text = Saved(outer.p);
  // The first half, then the inner string "in" as 69 6E, then the second half. The nested object
  // has no mark or count of its own, and the skipped 77 does not appear.
  EXPECT_EQ(text, "000000020102" "00000002696E" "000000020304");

  // A second pair with the same registrations reads it back, from after a prefix.
  Owned<Record> inner2;
  inner2->RegisterString(&inner2->text);
  Owned<Record> outer2;
  outer2->RegisterData(outer2->raw.bytes, 2);
  outer2->RegisterNested(inner2.p);
  outer2->RegisterField(&outer2->skipped, 4, SDF_SKIP);
  outer2->RegisterData(outer2->raw.bytes + 2, 2);
  TextStream s("prefix" + text + "rest");
  s.SetPosition(6);
  outer2->LoadFromString(&s);
  // The text is 36 characters long, so loading from 6 stops at 42 and leaves "rest" unread.
  EXPECT_EQ(s.Position(), 6 + text.size());
  EXPECT_EQ(inner2->text, "in");
  EXPECT_EQ(inner2->Stream(), &s);
  EXPECT_EQ(0, std::memcmp(outer2->raw.bytes, outer->raw.bytes, 4));
  // Still 0 and not 77: a skipped field is neither written nor read.
  EXPECT_EQ(outer2->skipped, 0);
  EXPECT_EQ(Saved(outer2.p), text);
}

TEST(SaveData, LowerCaseDigitsLoadAndTheLoadedCountBecomesTheFieldSize) {
  Owned<Record> r;
  r->RegisterData(r->raw.bytes, 4);
  r->RegisterString(&r->text);
  // Two bytes are stored for a field of four. A smaller count is accepted, and the field's
  // recorded size drops from 4 to 2.
  TextStream s("00000002ab0a" "00000002e0ff");
  r->LoadFromString(&s);
  EXPECT_EQ(r->raw.bytes[0], 0xAB);
  EXPECT_EQ(r->raw.bytes[1], 0x0A);
  EXPECT_EQ(r->text, std::string("\xE0\xFF"));
  EXPECT_EQ(r->Fields()[0].size, 2);
  // Saved again with the size it was loaded with, in upper case.
  EXPECT_EQ(Saved(r.p), "00000002AB0A00000002E0FF");
}

TEST(SaveData, OversizeCountIsReportedBeforeTheFieldIsWritten) {
  RecordingSink sink;
  Owned<Record> r;
  r->RegisterData(r->raw.bytes, 4);
  r->RegisterString(&r->text);
  r->text = "kept";
  // The first count is 5 for a four-byte field. The string after it is valid, so "kept" surviving
  // shows that the load went no further.
  TextStream s("000000050102030405" "00000001" "41");
  r->LoadFromString(&s);
  ASSERT_EQ(sink.boxes.size(), 1u);
  // The report numbers fields from one, while Fields() is indexed from zero. The position is where
  // the count begins.
  EXPECT_EQ(sink.boxes[0].text, "TSaveDataClass.LoadFromString: field 1 holds 4 bytes, the text at position 0 stores 5");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  const unsigned char zero[4] = {}, guard[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(r->raw.bytes, zero, 4));
  EXPECT_EQ(0, std::memcmp(r->raw.guardAfter, guard, 4));
  EXPECT_EQ(r->text, "kept");  // the load stopped there
  EXPECT_EQ(r->Fields()[0].size, 4);

  // A count that fits is taken, even after a smaller load shrank the recorded size.
  TextStream small("0000000111");
  Owned<Record> r2;
  r2->RegisterData(r2->raw.bytes, 4);
  r2->LoadFromString(&small);
  TextStream full("0000000411223344");
  // The limit is the registered size of 4, not the size of 1 left by the previous load.
  r2->LoadFromString(&full);
  EXPECT_EQ(r2->raw.bytes[3], 0x44);
  EXPECT_EQ(0, std::memcmp(r2->raw.guardAfter, guard, 4));

  // Inside a nested object the report stops the parent too.
  Owned<Record> inner;
  inner->RegisterData(inner->raw.bytes, 1);
  Owned<Record> outer;
  outer->RegisterNested(inner.p);
  outer->RegisterString(&outer->text);
  outer->text = "kept";
  // The inner field holds one byte and the text stores two. The sink still has the box from the
  // first case, so the total becomes 2.
  TextStream nested("000000020102" "00000001" "41");
  outer->LoadFromString(&nested);
  EXPECT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(outer->text, "kept");
}

TEST(SaveData, BrokenTextRaisesTheConversionErrorAndKeepsTheField) {
  const struct {
    const char* what;
    const char* text;
    bool stringOnly;  // for a raw field this count is an oversize, reported instead
  } cases[] = {
      {"count not hex", "0000000Z4142", false},
      {"count with a blank", " 00000024142", false},
      {"byte not hex", "000000024G42", false},
      {"ends inside the bytes", "0000000241", false},
      {"ends inside the count", "0000", false},
      {"huge count", "FFFFFFFF41", true},
  };
  for (const auto& c : cases) {
    for (int32_t kind : {SDF_RAW, SDF_STRING}) {
      // A raw field checks the count against its size and reports it without throwing, so
      // expecting an exception there would fail.
      if (c.stringOnly && kind == SDF_RAW) continue;
      Owned<Record> r;
      r->raw.bytes[0] = 0x55;
      r->text = "kept";
      if (kind == SDF_RAW)
        r->RegisterData(r->raw.bytes, 4);
      else
        r->RegisterString(&r->text);
      TextStream s(c.text);
      EXPECT_THROW(r->LoadFromString(&s), SaveDataConvertError) << c.what << " kind " << kind;
      // In the text that ends early, the first byte, 41, is readable. Finding 0x55 still in place
      // shows that the bytes are decoded before the field is changed.
      EXPECT_EQ(r->raw.bytes[0], 0x55) << c.what;
      EXPECT_EQ(r->text, "kept") << c.what;
    }
  }
}

TEST(SaveData, EmptyStreamAndTheRefusedFactoryAreReported) {
  RecordingSink sink;
  Owned<Record> r;
  r->RegisterData(r->raw.bytes, 4);
  TextStream empty;
  // The stream is refused before it is remembered, which is why Stream() is still null at the end.
  r->LoadFromString(&empty);
  // The factory makes no object: it reports and returns null, adding the second group of three
  // events.
  EXPECT_EQ(TSaveDataClass::Create(), nullptr);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, W1251("TSaveDataClass.LoadFromString : _pStringStream - пуст  "));
  EXPECT_EQ(sink.boxes[1].text, "TSaveDataClass.Create: use init");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown", "release", "box", "shutdown"}));
  EXPECT_EQ(r->Stream(), nullptr);
}

}  // namespace
