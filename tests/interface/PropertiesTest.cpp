// The property protocol of the node chain: keywords compared upper-cased, flags as "1"
// and "0", unknown keywords travelling to the end of the chain.
#include "interface/InterfaceFixture.h"

namespace {

TEST_F(InterfaceTest, NewNodesReadBackTheirDefaults) {
  Run({"insert", "A", "desktop", "", "THotKeyNode"});
  struct Case {
    const char* keyword;
    const char* value;
  };
  const Case cases[] = {{"name", "A"},       {"Parent", "desktop"}, {"CHILDCOUNT", "0"}, {"ENABLED", "1"},
                        {"VISIBLE", "1"},    {"FOCUSED", "1"},      {"TICKED", "1"},     {"TICKTIME", "0"},
                        {"HOTKEY", ""},      {"ONMOUSECLICK", ""},  {"ontick", ""},      {"ONKEYUP", ""}};
  for (const Case& c : cases) EXPECT_EQ(Get("A", c.keyword), c.value) << c.keyword;
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, FlagsAreTrueOnlyForOne) {
  Run({"insert", "A", "desktop", "", "THotKeyNode"});
  for (const char* value : {"0", "true", "yes", " 1", "", "01"}) {
    Run({"update", "A", "ENABLED", "1", "ENABLED", value});
    EXPECT_EQ(Get("A", "ENABLED"), "0") << value;
  }
  Run({"update", "A", "focused", "0", "Ticked", "0", "TICKTIME", "$10"});
  EXPECT_EQ(Get("A", "FOCUSED"), "0");
  EXPECT_EQ(Get("A", "TICKED"), "0");
  EXPECT_EQ(Get("A", "TICKTIME"), "16");
}

TEST_F(InterfaceTest, NamesChangeByPropertyAndLookupsFollow) {
  Run({"insert", "A", "desktop", "", "THotKeyNode"});
  Run({"A::name", "B"});
  EXPECT_EQ(Node("A"), nullptr);
  EXPECT_EQ(Get("B", "NAME"), "B");
  // Inserting a name the parent's subtree holds (the parent included) does nothing.
  Run({"insert", "B", "B", "", "THotKeyNode"});
  EXPECT_EQ(Get("B", "CHILDCOUNT"), "0");
  // A lookup from a node finds the node itself before a child of the same name.
  Run({"insert", "C", "B", "", "THotKeyNode"});
  Run({"C::NAME", "B"});
  TSimpleNode* b = Node("B");
  ASSERT_EQ(b->ChildCount(), 1);
  int failed = 0;
  EXPECT_EQ(b->ChildByName("B", true, failed), b);
  EXPECT_EQ(b->IndexOfChild("B"), 0);
  EXPECT_EQ(b->IndexOfChild("C"), -1);
  EXPECT_EQ(b->ChildByName("Z", true, failed), nullptr);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(LastBox(), "TSimpleNode.ChildByName fault: incorect name: Z");
  EXPECT_EQ(b->GetChild(1), nullptr);
  EXPECT_EQ(LastBox(), "TSimpleNode.GetChild fault: incorect index: 1");
}

TEST_F(InterfaceTest, UnknownKeywordsEndAtTheBaseOfTheChain) {
  Run({"insert", "A", "desktop", "", "THotKeyNode"});
  Run({"A::colour", "red"});
  EXPECT_EQ(LastBox(), "TSimpleNode.SetProperty fault: A, property: COLOUR, value: red");
  EXPECT_EQ(Get("A", "PATTERN"), "<fault>");
  EXPECT_EQ(LastBox(), "TSimpleNode.GetProperty fault: A, property: PATTERN");
  EXPECT_EQ(Get("desktop", "PARENT"), "<fault>");
  EXPECT_EQ(LastBox(), "TSimpleNode.GetProperty fault: desktop, property: PARENT");
}

}  // namespace
