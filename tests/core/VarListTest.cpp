/*
 * Checks the named variable lists: the engine's three lists against a table of expected defaults,
 * then the rules of declaring, reading and writing on short-lived lists. A list joins a global
 * registry when constructed and leaves it when destroyed, so lists local to a test do not stay
 * behind. Where a lookup can fail, a RecordingSink is created first; it collects the error boxes,
 * and a test then compares their number and text, or expects none.
 */
#include "core/VarList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "support/RecordingSink.h"

namespace {

// The type of the value is part of the expectation: 0 asks for an integer variable and 0.0f for a
// float one.
struct Default {
  const char* list;
  const char* name;
  TVarValue value;
};

// Every declared variable with its type and default, as the console files find them.
const Default kDefaults[] = {
    {"ini", "maxstars", 0}, {"ini", "maxbigstars", 0}, {"ini", "win.x", 0}, {"ini", "win.y", 0},
    {"ini", "win.w", 0}, {"ini", "win.h", 0}, {"ini", "sound", -1}, {"ini", "sound_log", 0},
    {"ini", "texture_res", -1}, {"ini", "profile", 0}, {"ini", "win.caption", "Vantrel"},
    {"ini", "fullscreen", -1}, {"ini", "fullscreen.w", 0}, {"ini", "fullscreen.h", 0}, {"ini", "loadenv", 0},
    {"ini", "loadobj", 0}, {"ini", "path.data", ""}, {"ini", "hardware_acceleration", 0},
    {"ini", "debugkeys", 0}, {"ini", "xmode", 0}, {"ini", "autoSaveIni", 0}, {"ini", "font", "verdana.ttf"},

    {"sp", "env", 0}, {"sp", "env.angle.x", 0.0f}, {"sp", "env.angle.y", 0.0f}, {"sp", "env.angle.z", 0.0f},
    {"sp", "env.skysphere", 0}, {"sp", "env.stars", 0}, {"sp", "env.bigstars", 0}, {"sp", "env.stars.low", 0},
    {"sp", "vis.wiremode", 0}, {"sp", "vis.cubemode", 0}, {"sp", "vis.gwaxis", 0}, {"sp", "cam.mode", ""},
    {"sp", "cam.from.x", 0.0f}, {"sp", "cam.from.y", 0.0f}, {"sp", "cam.from.z", 0.0f},
    {"sp", "cam.to.x", 0.0f}, {"sp", "cam.to.y", 0.0f}, {"sp", "cam.to.z", 0.0f},
    {"sp", "cam.ori.x", 0.0f}, {"sp", "cam.ori.y", 0.0f}, {"sp", "cam.ori.z", 0.0f},
    {"sp", "cam.Up.x", 0.0f}, {"sp", "cam.Up.y", 0.0f}, {"sp", "cam.Up.z", 1.0f},
    {"sp", "cam.fov", 0.0f}, {"sp", "cam.angle", 0.0f}, {"sp", "spts", ""}, {"sp", "spts2", ""},

    {"ie", "fps", 0}, {"ie", "con.h", 0.0f}, {"ie", "con.color.x", 0.0f}, {"ie", "con.color.y", 0.0f},
    {"ie", "con.color.z", 0.0f}, {"ie", "con.fontcolor.x", 0.0f}, {"ie", "con.fontcolor.y", 0.0f},
    {"ie", "con.fontcolor.z", 0.0f}, {"ie", "filter", 0}, {"ie", "dx", 0.0f}, {"ie", "dy", 0.0f},
    {"ie", "sensitivity", 0.0f}, {"ie", "cinemux", 1}, {"ie", "maxlag", 1000}, {"ie", "i_debug", 0},
    {"ie", "i_maxloadbar", 0}, {"ie", "i_actions", 0}, {"ie", "i_dialog", 0}, {"ie", "i_fly_mode", 0},
    {"ie", "i_instation", 0}, {"ie", "i_navigation", 0}, {"ie", "i_shipcrew", 0}, {"ie", "i_loading", 0},
    {"ie", "i_satellites", 0}, {"ie", "i_crewskills", 0}, {"ie", "i_camera", 0}, {"ie", "i_trade", 0},
    {"ie", "i_repair", 0}, {"ie", "i_upgrade", 0}, {"ie", "i_sound_off", 0}, {"ie", "i_local", "rus"},
    {"ie", "i_unitcontrol", 0},
};

TEST(VarLists, EngineListsHoldEveryVariableWithItsTypeAndDefault) {
  RecordingSink sink;
  std::map<std::string, size_t> count;
  for (const auto& d : kDefaults) {
    TVarList* list = FindVarList(d.list);
    // An unknown list name gives null, and the lookups below go through this pointer, so the test
    // must stop here.
    ASSERT_NE(list, nullptr) << d.list;
    TVarValue v = list->Get(d.name);
    EXPECT_EQ(v.Type(), d.value.Type()) << d.list << " " << d.name;
    EXPECT_EQ(v, d.value) << d.list << " " << d.name;
    // Counted per list for the size checks below. With every table name found, equal sizes leave
    // no room for an extra variable; a name entered twice in the table would upset the count.
    ++count[d.list];
  }
  // Nothing declared beyond the table.
  EXPECT_EQ(VarsIni().Names().size(), count["ini"]);
  EXPECT_EQ(VarsSp().Names().size(), count["sp"]);
  EXPECT_EQ(VarsIe().Names().size(), count["ie"]);
  // A failed lookup would have left a box here.
  EXPECT_TRUE(sink.boxes.empty());
}

TEST(VarLists, ListsComeInCreationOrderAndNamesSortIgnoringCase) {
  const auto& lists = VarLists();
  // At least three, not exactly three: further lists may be alive, but they come after the
  // engine's.
  ASSERT_GE(lists.size(), 3u);
  EXPECT_EQ(lists[0]->Name(), "sp");
  EXPECT_EQ(lists[1]->Name(), "ie");
  EXPECT_EQ(lists[2]->Name(), "ini");
  auto names = VarsSp().Names();
  // "cam.to.x" < "cam.Up.x" < ... with case ignored.
  auto to = std::find(names.begin(), names.end(), "cam.to.x");
  // In plain byte order 'U' (0x55) comes before 't' (0x74), which would put cam.Up.x first.
  // Ignoring case, T comes before U, so this pair tells the two orders apart.
  auto up = std::find(names.begin(), names.end(), "cam.Up.x");
  EXPECT_LT(to, up);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (auto& c : la) c = char(std::toupper(c));
    for (auto& c : lb) c = char(std::toupper(c));
    return la < lb;
  }));
}

TEST(VarLists, LookupIgnoresCaseAndVectorsAreThreeFloats) {
  RecordingSink sink;
  EXPECT_EQ(VarsSp().Get("CAM.FOV").Type(), varSingle);
  // The vector is put together from cam.Up.x, cam.Up.y and cam.Up.z, whose defaults are 0, 0 and
  // 1.
  D3DVECTOR up = VarsSp().GetVector("cam.Up");
  EXPECT_EQ(up.x, 0.0f);
  EXPECT_EQ(up.y, 0.0f);
  EXPECT_EQ(up.z, 1.0f);
  // A vector has no entry under its bare name, just its three components.
  EXPECT_FALSE(VarsSp().Exists("cam.from"));
  EXPECT_TRUE(VarsSp().Exists("cam.from.x"));
  EXPECT_TRUE(VarsSp().Exists("Cam.From.X"));
  EXPECT_TRUE(sink.boxes.empty());
}

TEST(VarLists, PutStoresTheTypeOfTheValuePut) {
  RecordingSink sink;
  TVarList list("test_put");
  list.Declare("con.h", varSingle);
  // The declared type does not bind later writes: the entry was declared as a float, yet holds an
  // integer after this and text after the next Put.
  list.Put("con.h", 100);
  EXPECT_EQ(list.Get("con.h"), TVarValue(100));
  EXPECT_EQ(list.Get("con.h").Type(), varInteger);
  list.Put("CON.H", "tall");
  EXPECT_EQ(list.Get("con.h"), TVarValue("tall"));
  list.DeclareVector("pos", {1, 2, 3});
  // Writing by another case reaches the components declared as pos.x, pos.y and pos.z.
  list.PutVector("POS", {4.5f, -1, 0});
  D3DVECTOR v = list.GetVector("pos");
  EXPECT_EQ(v.x, 4.5f);
  EXPECT_EQ(v.y, -1.0f);
  // A component put as a number in text still reads as a float.
  list.Put("pos.z", "2.5");
  EXPECT_EQ(list.GetVector("pos").z, 2.5f);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST(VarLists, SecondDeclarationKeepsTheFirstEntry) {
  TVarList list("test_twice");
  list.Declare("a", varInteger);
  list.Put("a", 5);
  // Same name in another case and with another type. The repeated declaration is ignored: the
  // spelling stays "a", and the value 5 is neither cleared nor converted.
  list.Declare("A", varString);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(list.Get("a"), TVarValue(5));
}

TEST(VarLists, UndeclaredNamesAreFatalWithTheirName) {
  RecordingSink sink;
  TVarList list("test_missing");
  // The report goes to the sink and the call still returns, here with a null value, so the test
  // can go on to the next failure.
  EXPECT_TRUE(list.Get("nope").IsNull());
  list.Put("gone", 1);
  // GetVector gives up at the first missing component. The three calls therefore make three boxes;
  // reporting y and z as well would make five. The box carries Get's name because the components
  // are read through Get.
  list.GetVector("cam.from");
  ASSERT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(sink.boxes[0].text, "Failed TVarList.Get()\nVariable not found: nope");
  EXPECT_EQ(sink.boxes[1].text, "Failed TVarList.Put()\nVariable not found: gone");
  EXPECT_EQ(sink.boxes[2].text, "Failed TVarList.Get()\nVariable not found: cam.from.x");
  EXPECT_EQ(sink.events[2], "shutdown");  // each report halts the program
}

TEST(VarLists, VectorComponentThatIsNotANumberIsReported) {
  RecordingSink sink;
  TVarList list("test_badvec");
  list.DeclareVector("v", {0, 0, 0});
  list.Put("v.y", "abc");
  // The component that cannot be read becomes 0 and the call still returns a vector. Since x and z
  // are numbers, there is one box, and it names the list, the component and the offending text.
  D3DVECTOR v = list.GetVector("v");
  EXPECT_EQ(v.y, 0.0f);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TVarList.GetVector: test_badvec: v.y is not a number: \"abc\"");
}

TEST(VarLists, ValueTextUsesAPoint) {
  // The shortest form is expected, without trailing zeros.
  EXPECT_EQ(TVarValue(1.5f).ToText(), "1.5");
  EXPECT_EQ(TVarValue(-3).ToText(), "-3");
  EXPECT_EQ(TVarValue("x").ToText(), "x");
  EXPECT_EQ(TVarValue().ToText(), "");
}

TEST(VarLists, ListsMadeLaterFollowTheEngineListsAndLeaveWhenDestroyed) {
  // Compared with the count afterwards instead of a fixed number, because the registry already
  // holds other lists.
  size_t before = VarLists().size();
  {
    // The inner block ends this list's life before the last two checks. The registry holds the
    // address of the object itself, so an entry left behind would point at a dead list.
    TVarList extra("extra");
    EXPECT_EQ(VarLists().back(), &extra);
    EXPECT_EQ(FindVarList("EXTRA"), &extra);
  }
  EXPECT_EQ(VarLists().size(), before);
  EXPECT_EQ(FindVarList("extra"), nullptr);
}

}  // namespace
