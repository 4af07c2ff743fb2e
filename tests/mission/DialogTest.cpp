/*
 * Writes dialog scripts to a test folder, loads them, and checks the return code, the dumped tree,
 * the log and the message boxes, then walks the dialogs answer by answer. The fixture points the
 * global GameDialog at its own dialog_, so direct calls and the Lua globals engine_LoadDialog and
 * engine_GetDialog act on one tree. A load already starts the dialog and runs its first scripts,
 * so files, Lua helpers and random values must be in place before it. Texts are written here in
 * UTF-8 and turned into CP1251 for the engine, and back for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "game/GameFixture.h"
#include "mission/GameDialog.h"
#include "platform/win/text.h"

namespace {

// Whole numbers from a list, so a RANDOM file's line is known; the range asked is kept.
class ScriptedRandom : public IMathRandom {
 public:
  double Real() override { return 0; }
  // Hands out the values in a ring, 0 when there are none, and turns a value not below n into 0 so
  // that it fits the range. With values {1, 2}, two calls with n = 3 give 1 and then 2.
  int32_t Whole(int32_t n) override {
    ranges.push_back(n);
    int32_t v = values.empty() ? 0 : values[next++ % values.size()];
    return v < n ? v : 0;
  }
  std::vector<int32_t> values;
  std::vector<int32_t> ranges;
  size_t next = 0;
};

// Puts dialog_ and random_ behind the engine's globals for the length of one test. Both are
// members of the fixture, so TearDown takes them out again before the base class shuts down;
// otherwise the globals would point at dead objects.
class DialogTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    saved_ = GameDialog;
    GameDialog = &dialog_;
    dialog_.SetDialogPath(dir_.str() + "/Dialogs/");
    SetMathRandom(&random_);
    // getPersFace answers with name, head and duty, each ended by "^"; for pilot and f1 that is
    // "pilot-name^f1.head^pilot-duty^". DialogVar gives "[loop]" for loop, so an expansion that
    // scanned its own result again would not end. show turns a call without results into "nil",
    // which keeps it apart from an empty string.
    LuaMachine->RunCommand(
        "events = {}\n"
        "function log_event(s) table.insert(events, s) end\n"
        "function getPersFace(p, f) return p .. '-name^' .. f .. '.head^' .. p .. '-duty^' end\n"
        "function DialogVar(n) if n == 'loop' then return '[loop]' end return 'Ace' end\n"
        "function show(...) if select('#', ...) == 0 then return 'nil' end return tostring((...)) end\n");
  }
  void TearDown() override {
    SetMathRandom(nullptr);
    GameDialog = saved_;
    GameTest::TearDown();
  }
  void File(const std::string& name, const std::string& utf8) { dir_.Write("Dialogs/" + name, W1251(utf8)); }
  // The last two arguments stand in for a speaker listed without "=": "Ops" is dumped as
  // "Ops=capt.face0".
  int Load(const std::string& name) { return dialog_.LoadDialog(name, "capt", "face0"); }
  // Joins the texts with a line break after each, so one comparison checks the number, order and
  // wording of the boxes.
  std::string Boxes() {
    std::string all;
    for (const auto& b : sink_.boxes) all += b.text + "\n";
    return all;
  }

  TGameDialog dialog_;
  TGameDialog* saved_ = nullptr;
  ScriptedRandom random_;
};

// The load changes the case of both values: the dumps show name=BRIEF and auth=tester.
const char* const kHead = "<HEAD NAME=\"brief\" AUTH=\"Tester\">\n";

// The cases share one file name and one dialog_, so a tree left over from the case before would
// show in the next dump. The code is compared for each case; an empty dump or log text means that
// part is not compared.
TEST_F(DialogTest, LoadCodesTreesAndLogTexts) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    int code;
    std::string dump;      // the tree after the load (code 0), or empty
    std::string logged;    // a log line holding this, or empty
  };
  // Gives "s0,s1,...,s21"; s21 is the 22nd name and the first one over the limit of 21.
  std::string speakers22;
  for (int i = 0; i < 22; ++i) speakers22 += (i ? "," : "") + std::string("s") + std::to_string(i);
  // The first four cases stop the load with a negative code; the others return 0 and only log what
  // was left out. In the long case a SCRIPT after a nested LEVEL still belongs to the cue before
  // that level, so it is dumped under TWO, not under Answer. With more than eight attributes A1 to
  // A8 use up the places, so the ninth, LABEL, is lost and the level has no label.
  const std::vector<Case> cases = {
      {"no file", "", -1, "", "Ошибка загрузки файла диалога. Файл не найден"},
      {"DIALOG first", "<DIALOG>\n<HEAD NAME=\"x\">\n", -2, "", "Файл не содержит тег <HEAD>"},
      {"no DIALOG after HEAD", std::string(kHead) + "<LEVEL>\n", -3, "", "Файл не содержит тег <DIALOG>"},
      {"unclosed quote", std::string(kHead) + "<DIALOG>\n<LEVEL AUTH=\"lead>\n", -4, "",
       "Ошибка синтаксиса диалога BRIEF. Ошибка в описании параметра тега"},
      {"lines without tags, one-line scripts, comments, case of attributes",
       std::string(kHead) +
           "<DIALOG INCLUDES=\"lead=pilot.f1,Ops\">\n"
           "only text on this line\n"
           "<LEVEL AUTH=\"Lead\" LABEL=\"top\"> // a comment <CUE>not read\n"
           "<SCRIPT>log_event('a')</SCRIPT> <CUE>dropped with the rest of the line\n"
           "<CUE LABEL=\"one\" TYPE=\"ask\">Hello there<SCRIPT TYPE=\"condition\">x == 1</script>\n"
           "<CUE LABEL=\"two\"  JUMP=\"top\">Two spaces\n"
           "<LEVEL>\n<CUE>Answer\n</LEVEL>\n"
           "<SCRIPT SRC=\"lib\">after the nested level</SCRIPT>\n"
           "</LEVEL>\n"
           "<SCRIPT>stray</SCRIPT>\n"
           "<ANSWERS AUTH=\"ops\">\n<CUE AT=\"ask\">Reply\n</ANSWERS>\n"
           "<LIBRARY>\n<CUE>skipped\n<SCRIPT LABEL=\"lib\">log_event('lib')</SCRIPT>\n",
       0,
       "HEAD name=BRIEF auth=tester\n"
       "SPEAKER lead=pilot.f1 pilot-name|pilot-duty|f1.head\n"
       "SPEAKER Ops=capt.face0 capt-name|capt-duty|face0.head\n"
       "LEVEL label=TOP auth=lead\n"
       "  SCRIPT type= src= label= body=log_event('a')\n"
       "  CUE label=ONE type=ASK at= default= jump= text=Hello there\n"
       "    SCRIPT type=CONDITION src= label= body=x == 1\n"
       "  CUE label=TWO type= at= default= jump= text=Two spaces\n"
       "    SCRIPT type= src=LIB label= body=after the nested level\n"
       "    LEVEL label= auth=\n"
       "      CUE label= type= at= default= jump= text=Answer\n"
       "ANSWERS\n"
       "  LEVEL label= auth=ops\n"
       "    CUE label= type= at=ASK default= jump= text=Reply\n"
       "LIBRARY label=LIB type= body=log_event('lib')\n",
       "SCRIPT outside every LEVEL"},
      {"22 speakers: 21 kept", std::string(kHead) + "<DIALOG INCLUDES=\"" + speakers22 + "\">\n", 0, "",
       "more than 21 speakers; \"s21\" is left out"},
      {"more than 8 attributes",
       std::string(kHead) +
           "<DIALOG>\n<LEVEL A1=\"1\" A2=\"2\" A3=\"3\" A4=\"4\" A5=\"5\" A6=\"6\" A7=\"7\" A8=\"8\" LABEL=\"L\">\n"
           "<CUE>x\n</LEVEL>\n",
       0, "HEAD name=BRIEF auth=tester\nLEVEL label= auth=\n  CUE label= type= at= default= jump= text=x\n",
       "LABEL is left out"},
      {"a LEVEL open at the end closes there",
       std::string(kHead) + "<DIALOG>\n<LEVEL AUTH=\"a\">\n<CUE>x\n", 0,
       "HEAD name=BRIEF auth=tester\nLEVEL label= auth=a\n  CUE label= type= at= default= jump= text=x\n",
       "is not closed before the end of the file"},
      {"text without =\" ends the attributes",
       std::string(kHead) + "<DIALOG>\n<LEVEL AUTH=\"a\" LABEL=\"x\" junk>\n<CUE>y\n</LEVEL>\n", 0,
       "HEAD name=BRIEF auth=tester\nLEVEL label=X auth=a\n  CUE label= type= at= default= jump= text=y\n",
       "ends its attributes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) File("case.txt", c.text);
    else std::filesystem::remove(dir_ / "Dialogs/case.txt");
    EXPECT_EQ(Load("case.txt"), c.code);
    if (!c.dump.empty()) {
      EXPECT_EQ(plat::Cp1251ToUtf8(dialog_.DumpTree()), c.dump);
    }
    if (!c.logged.empty()) {
      EXPECT_TRUE(LogMentions(W1251(c.logged))) << c.logged;
    }
  }
  // Faults in the file's structure are told by code and log alone; none of the cases may open a
  // box.
  EXPECT_EQ(Boxes(), "");
}

TEST_F(DialogTest, SpeakerListsAndTheirFaults) {
  struct Case {
    const char* includes;
    size_t speakers;
    std::string box;
  };
  // Replaces the fixture's function with one that returns two parts instead of three for "bad",
  // which makes that speaker's data invalid.
  LuaMachine->RunCommand(
      "function getPersFace(p, f) if p == 'bad' then return 'one^two^' end return p .. '^h^d^' end");
  // A bad speaker is left out with a box while the load goes on and returns 0. "a=pf" fails
  // because it has no dot between person and face. The wording of the box also depends on whether
  // another speaker follows the bad one.
  const std::vector<Case> cases = {
      {"a=p.f,b", 2, ""},
      {"a=pf,b", 1, "function TGameDialog.LoadDialog fault - wrong NPC data in script case.txt. Check tag "
                    "\"<dialog includes=...\"\n"},
      {"a=bad.f,b=p.f", 1,
       "function TGameDialog.LoadDialog fault: invalid NPC data or \"getPersFace\" fault - b=p.f\n"},
      {"b=p.f,a=bad.f", 1, "function TGameDialog.LoadDialog fault: invalid NPC data -a=bad.f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.includes);
    // The sink gathers boxes over the whole test, so without this a case would also see those of
    // the cases before it.
    sink_.boxes.clear();
    File("case.txt", std::string(kHead) + "<DIALOG INCLUDES=\"" + c.includes + "\">\n");
    EXPECT_EQ(Load("case.txt"), 0);
    EXPECT_EQ(dialog_.Speakers().size(), c.speakers);
    EXPECT_EQ(Boxes(), c.box);
  }
  // A load without INCLUDES keeps no speaker of the one before.
  File("case.txt", std::string(kHead) + "<DIALOG>\n");
  EXPECT_EQ(Load("case.txt"), 0);
  EXPECT_TRUE(dialog_.Speakers().empty());
}

TEST_F(DialogTest, DeepNestingAndNamesOutsideTheFolderAreRefused) {
  std::string deep = std::string(kHead) + "<DIALOG>\n";
  // Each LEVEL follows a CUE of the level before and none is closed, so every round goes one
  // deeper, far past the limit of 64. The load must cut this off and still return 0.
  for (int i = 0; i < 200; ++i) deep += "<LEVEL>\n<CUE>c\n";
  File("deep.txt", deep);
  EXPECT_EQ(Load("deep.txt"), 0);
  EXPECT_TRUE(LogMentions("levels nest deeper than 64"));

  // Lies one folder above Dialogs/, where "../secret.txt" would lead. The name is refused and the
  // cue falls back on its own text.
  dir_.Write("secret.txt", "RANDOM\nstolen line\n");
  File("escape.txt", std::string(kHead) +
                         "<DIALOG INCLUDES=\"a\">\n<LEVEL AUTH=\"a\">\n<CUE DEFAULT=\"../secret.txt\">own text\n</LEVEL>\n");
  EXPECT_EQ(Load("escape.txt"), 0);
  EXPECT_EQ(dialog_.Cue(), "own text");
  EXPECT_TRUE(LogMentions("is outside the dialog folder"));

  // A RANDOM file draws from its first 100 lines only.
  std::string lines = "RANDOM\n";
  for (int i = 0; i < 150; ++i) lines += "line " + std::to_string(i) + "\n";
  File("many_lines.txt", lines);
  File("random.txt", std::string(kHead) +
                         "<DIALOG INCLUDES=\"a\">\n<LEVEL AUTH=\"a\">\n<CUE DEFAULT=\"many_lines.txt\">x\n</LEVEL>\n");
  random_.values = {99};
  EXPECT_EQ(Load("random.txt"), 0);
  EXPECT_EQ(dialog_.Cue(), "line 99");
  EXPECT_EQ(random_.ranges.back(), 100);
  EXPECT_TRUE(LogMentions("has more than 100 lines"));
}

// The walk the interface makes through engine_GetDialog, against its transcript.
TEST_F(DialogTest, WalkThroughTheGlobalMatchesTheTranscript) {
  File("brief.txt",
       std::string(kHead) +
           "<DIALOG INCLUDES=\"lead=pilot.face1,ops\">\n"
           "<LEVEL AUTH=\"lead\">\n"
           "<SCRIPT>log_event('enter')</SCRIPT> log_event('dropped')\n"
           "<CUE LABEL=\"hello\">Never shown<SCRIPT TYPE=\"CONDITION\">FALSE</SCRIPT>\n"
           "<CUE LABEL=\"hello2\" DEFAULT=\"greet.txt\">fallback\n"
           "<SCRIPT SRC=\"LIB1\">log_event('shown')</SCRIPT>\n"
           "<LEVEL>\n"
           "<CUE TYPE=\"ASK\">Ask about the mission\n"
           "<CUE JUMP=\"bye\">Skip it\n"
           "<CUE DEFAULT=\"more.txt\">unused\n"
           "</LEVEL>\n"
           "</LEVEL>\n"
           "<LEVEL AUTH=\"lead\" LABEL=\"bye\">\n"
           "<CUE JUMP=\"tail\">Good luck. [loop]\n"
           "</LEVEL>\n"
           "<LEVEL AUTH=\"ops\" LABEL=\"tail\">\n"
           "<CUE>Ops out.\n"
           "</LEVEL>\n"
           "<ANSWERS AUTH=\"lead\">\n"
           "<CUE AT=\"ASK\">Destroy the raiders.\n"
           "</ANSWERS>\n"
           "<LIBRARY>\n"
           "<SCRIPT LABEL=\"LIB1\">log_event('lib')</SCRIPT>\n");
  File("greet.txt", "RANDOM\nMorning, [who].\nEvening, [who].\nNight, [who].\n");
  File("more.txt",
       "normal answers\n"
       "<CUE TYPE=\"N1\">Normal one<SCRIPT TYPE=\"CONDITION\">TRUE</SCRIPT>\n"
       "<CUE TYPE=\"N2\">Normal two<SCRIPT TYPE=\"CONDITION\">1 == 2</SCRIPT>\n");
  // One draw for each load: 1 picks "Evening" from greet.txt the first time, 2 picks "Night" after
  // the second load. [who] then becomes "Ace".
  random_.values = {1, 2};

  const std::string lead = "NPCName=pilot-name^NPCDuty=pilot-duty^NPCHead=face1.head^";
  const std::string ops = "NPCName=capt-name^NPCDuty=capt-duty^NPCHead=face0.head^";
  // "Never shown" is passed over because its condition is FALSE, so hello2 speaks. The third
  // answer comes from more.txt, where "1 == 2" removes "Normal two".
  const std::string start = lead +
                            "NPCCue=Evening, Ace.^Answer_1=Ask about the mission^Answer_2=Skip it^"
                            "Answer_3=Normal one^";
  struct Step {
    const char* call;  // Lua expression
    std::string result;
  };
  // engine_GetDialog(0) reads the state without choosing; a higher number chooses that answer.
  // Answer 1 has type ASK and finds the reply with AT="ASK"; answer 2 jumps to "bye", whose cue
  // jumps on to "tail" and so offers "Далее..." first. A cue with nothing after it offers one
  // closing answer, and choosing that returns an empty string. The two wrong parameters near the
  // end return nothing and leave the dialog where it was, so answer 1 still closes it.
  const std::vector<Step> transcript = {
      {"engine_LoadDialog('brief.txt', 'capt', 'face0')", "nil"},
      {"engine_GetDialog(0)", start},
      {"engine_GetDialog(3)", start},  // a typed answer with no reply shows nothing new
      {"engine_GetDialog(1)", lead + "NPCCue=Destroy the raiders.^Answer_1=Конец диалога.^"},
      {"engine_GetDialog(1)", ""},
      {"engine_LoadDialog('brief.txt', 'capt', 'face0')", "nil"},
      {"engine_GetDialog(0)", lead + "NPCCue=Night, Ace.^Answer_1=Ask about the mission^Answer_2=Skip it^"
                                     "Answer_3=Normal one^"},
      {"engine_GetDialog(2)", lead + "NPCCue=Good luck. [loop]^Answer_1=Далее...^"},
      {"engine_GetDialog(1)", ops + "NPCCue=Ops out.^Answer_1=Конец диалога.^"},
      {"engine_GetDialog(2)", "nil"},
      {"engine_GetDialog('two')", "nil"},
      {"engine_GetDialog(1)", ""},
  };
  for (const Step& s : transcript) {
    SCOPED_TRACE(s.call);
    EXPECT_EQ(plat::Cp1251ToUtf8(Lua("show(" + std::string(s.call) + ")")), s.result);
  }
  // Two draws for two loads: reading the state again or choosing the untyped-for answer 3 does not
  // draw a new line.
  EXPECT_EQ(random_.ranges, (std::vector<int32_t>{3, 3}));
  // The library script named by SRC runs before the cue's own script body, and the text behind
  // </SCRIPT> on the "enter" line never runs.
  EXPECT_EQ(Lua("table.concat(events, ',')"), "enter,lib,shown,enter,lib,shown");
  EXPECT_EQ(Boxes(), "engine_GetDialog fault - wrong param: 2\nengine_GetDialog fault - wrong param: two\n");
}

TEST_F(DialogTest, TwentyOneAnswersAndGlobalFaults) {
  std::string text = std::string(kHead) + "<DIALOG INCLUDES=\"a\">\n<LEVEL>\n";
  for (int i = 1; i <= 22; ++i) text += "<CUE>answer " + std::to_string(i) + "\n";
  text += "</LEVEL>\n";
  File("many.txt", text);
  EXPECT_EQ(Lua("show(engine_LoadDialog('many.txt', 'p', 'f'))"), "nil");
  // Only 21 answers are kept, so "answer 22" must be missing from the state, and asking for number
  // 22 below is a wrong parameter.
  const std::string state = Lua("engine_GetDialog(0)");
  EXPECT_NE(state.find("Answer_21=answer 21^"), std::string::npos);
  EXPECT_EQ(state.find("answer 22"), std::string::npos);
  EXPECT_TRUE(LogMentions("more than 21 answers; \"answer 22\" is left out"));
  EXPECT_EQ(Lua("show(engine_GetDialog(22))"), "nil");

  Lua("show(engine_LoadDialog('many.txt', 'p'))");
  Lua("show(engine_LoadDialog('none.txt', 'p', 'f'))");
  EXPECT_EQ(Boxes(),
            "engine_GetDialog fault - wrong param: 22\nengine_LoadDialog fault - low params\n"
            "engine_LoadDialog fault - error code: -1\n");
  // The two-argument call loaded nothing: the failed load after it cleared the tree.
  EXPECT_TRUE(dialog_.LevelRoot().children.empty());
}

// In a.txt the cue's script chooses an answer and asks for another dialog while the walk is still
// running. The choice is dropped with a log line; the load is put off until the walk is done, so
// b.txt ends up as the current dialog.
TEST_F(DialogTest, ScriptsThatLoadOrChooseWhileTheWalkRunsWaitOrAreRefused) {
  File("a.txt", std::string(kHead) +
                    "<DIALOG INCLUDES=\"a\">\n<LEVEL>\n<CUE>go\n"
                    "<SCRIPT>engine_GetDialog(1) engine_LoadDialog('b.txt', 'p', 'f')</SCRIPT>\n</LEVEL>\n");
  File("b.txt", std::string(kHead) + "<DIALOG INCLUDES=\"a\">\n<LEVEL AUTH=\"a\">\n<CUE>second\n</LEVEL>\n");
  EXPECT_EQ(Load("a.txt"), 0);
  EXPECT_EQ(dialog_.SelectAnswer(0), 1);
  EXPECT_EQ(dialog_.Cue(), "second");
  EXPECT_TRUE(LogMentions("an answer chosen while a dialog script runs is ignored"));
  EXPECT_EQ(Boxes(), "");

  // Dialogs that load each other at their start end after a few rounds.
  File("loop.txt", std::string(kHead) +
                       "<DIALOG INCLUDES=\"a\">\n<LEVEL AUTH=\"a\">\n<CUE>again\n"
                       "<SCRIPT>engine_LoadDialog('loop.txt', 'p', 'f')</SCRIPT>\n</LEVEL>\n");
  // The outer load still returns 0; the round that is refused shows only in the log.
  EXPECT_EQ(Load("loop.txt"), 0);
  EXPECT_TRUE(LogMentions("dialogs load one another at their start; not loaded"));
}

}  // namespace
