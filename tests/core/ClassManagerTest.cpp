/*
 * Tests the class registry through lookup by name, creation from the class found, a repeated name
 * and an unknown one. The namespace-scope registrations run before the tests and fill the one
 * registry they all use. Where a report is expected or ruled out, a RecordingSink is set up first
 * and its boxes are checked afterwards.
 */
#include "core/ClassManager.h"

#include <gtest/gtest.h>

#include "core/EngineObject.h"
#include "platform/win/text.h"
#include "support/RecordingSink.h"

namespace {

class TMegaButton : public TEngineObject {};

class TGroupObject : public TEngineObject {};
class TTestShip : public TEngineObject {
 public:
  TTestShip(const std::string& name, TGroupObject* parent) : name(name), parent(parent) {}
  std::string name;
  TGroupObject* parent;
};

// Registered at start, as every unit registers its classes.
TClassRegistration<TMegaButton> regButton("TMegaButton");
// TTestShip has no default constructor, so it is registered with its parent type and can only be
// created from a name and a parent.
TClassRegistration<TTestShip, TGroupObject> regShip("TTestShip");

TEST(ClassManager, FindsClassesRegisteredAtStartInAnyLetterCase) {
  RecordingSink sink;
  for (const char* name : {"TMegaButton", "tmegabutton", "TMEGABUTTON", "tMeGaBuTtOn"}) {
    const TClassRef* cls = ClassManager().FindClass(name);
    ASSERT_NE(cls, nullptr) << name;
    // Whatever spelling was asked for, the name comes back as registered.
    EXPECT_EQ(cls->Name(), "TMegaButton");
    TEngineObject* obj = cls->Create();
    EXPECT_NE(dynamic_cast<TMegaButton*>(obj), nullptr);
    obj->Free();
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST(ClassManager, NamedConstructorGetsNameAndParent) {
  RecordingSink sink;
  auto* group = new TGroupObject;
  TEngineObject* obj = ClassManager().FindClass("ttestship")->Create("alpha", group);
  auto* ship = dynamic_cast<TTestShip*>(obj);
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(ship->name, "alpha");
  EXPECT_EQ(ship->parent, group);
  // The ship goes first because it holds a raw pointer to the group.
  ship->Free();
  group->Free();
  // The ship has no plain constructor: asking for it is reported, not a crash.
  EXPECT_EQ(ClassManager().FindClass("TTestShip")->Create(), nullptr);
  // Exactly one box also shows that the successful creation above reported nothing.
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("TTestShip"), std::string::npos);
}

TEST(ClassManager, FirstRegistrationOfANameWins) {
  const size_t before = ClassManager().Count();
  // Differs from the existing name only in letter case, so it counts as a duplicate.
  TClassRegistration<TGroupObject> again("tmegabutton");
  EXPECT_EQ(ClassManager().Count(), before);
  EXPECT_EQ(ClassManager().FindClass("TMegaButton")->Name(), "TMegaButton");
}

TEST(ClassManager, UnknownClassIsReportedInRussianAndIsFatal) {
  RecordingSink sink;
  EXPECT_EQ(ClassManager().FindClass("TNoSuchNode"), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, W1251("Класс TNoSuchNode не зарегистрирован"));
  // Compares the whole list, so an extra, missing or reordered event fails.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
}

}  // namespace
