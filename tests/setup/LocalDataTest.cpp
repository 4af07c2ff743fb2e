/*
 * Follows the caption file from UTF-16 bytes to Windows-1251 lines and on to the form's controls.
 * ParseLocalLines is first tested alone on small inputs; the other tests put a setup.xls in the
 * temporary folder, call FormCreate and read the captions. The file must be in its final state
 * before FormCreate. Generated files hold "L" plus the line number, counted from 0, so a caption
 * shows which line it came from.
 */
#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "setup/SetupLocal.h"

using setup::ParseLocalLines;

TEST(SetupLocalData, ParsesLinesOfTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // Windows-1251
  };
  // A line is stored when its LF arrives, so "ab\ncd" yields just "ab", while a line holding
  // nothing but CR or BOM still counts as an empty one. The BOM literals are split from the text
  // because a hex escape would take a following "a" or "b" as another digit.
  const Case cases[] = {
      {"LF ends a line", Utf16Bytes("ab\ncd\n"), {"ab", "cd"}},
      {"CR LF is LF", Utf16Bytes("ab\r\ncd\r\n"), {"ab", "cd"}},
      {"CR anywhere is dropped", Utf16Bytes("a\rb\n\r\n"), {"ab", ""}},
      {"BOM at the start and inside", Utf16Bytes("\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b\n\xEF\xBB\xBF\n"), {"ab", ""}},
      {"no final LF loses the last line", Utf16Bytes("ab\ncd"), {"ab"}},
      {"Cyrillic becomes Windows-1251", Utf16Bytes("Выход\n"), {W1251("Выход")}},
      {"trailing odd byte is ignored", Utf16Bytes("ab\n") + "x", {"ab"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLocalLines(c.bytes), c.lines) << c.what;
}

// The shipped file gives the Russian captions, CR LF and BOM included.
TEST(SetupLocalData, ShippedFileCaptionsTheForm) {
  FormFixture fx;
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/local/setup.xls", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Overwrites the numbered file the fixture put at the same path.
  fx.dir.Write("data/local/setup.xls", ss.str());

  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  EXPECT_TRUE(fx.boxes.empty());
  // Stops the test here on a wrong count, since the captions below depend on line positions.
  ASSERT_EQ(form.Lines.size(), 20u);
  EXPECT_EQ(form.TabSheet1.Caption, W1251("Настройки"));
  EXPECT_EQ(form.Button1.Caption, W1251("Запуск игры"));
  EXPECT_EQ(form.Sav_Ext_Btn.Caption, W1251("Сохранить и выйти"));
  EXPECT_EQ(form.btExit.Caption, W1251("Выход"));
  EXPECT_EQ(form.Label1.Caption, W1251("Видеокарта:"));
  EXPECT_EQ(form.ComboBox4.Items.at(0), W1251("нет"));
  EXPECT_EQ(form.ApplicationTitle, form.Caption);
  EXPECT_TRUE(form.GroupBox3.Caption.empty());
}

TEST(SetupLocalData, CaptionsComeFromTheirLines) {
  FormFixture fx;
  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  EXPECT_TRUE(fx.boxes.empty());
  EXPECT_EQ(form.Caption, "L0");
  EXPECT_EQ(form.TabSheet1.Caption, "L4");
  EXPECT_EQ(form.Label1.Caption, "L5");
  EXPECT_EQ(form.Label2.Caption, "L6");
  EXPECT_EQ(form.Label3.Caption, "L7");
  // The order matters beyond the text: the item's position decides the texture divider, from
  // quarter size first to full size last.
  EXPECT_EQ(form.ComboBox2.Items, (std::vector<std::string>{"L8", "L9", "L10"}));
  EXPECT_EQ(form.CheckBox2.Caption, "L11");
  EXPECT_EQ(form.CheckBox4.Caption, "L12");
  EXPECT_EQ(form.GroupBox1.Caption, "L13");
  EXPECT_EQ(form.CheckBox3.Caption, "L14");
  EXPECT_EQ(form.Button1.Caption, "L15");
  EXPECT_EQ(form.Sav_Ext_Btn.Caption, "L16");
  EXPECT_EQ(form.btExit.Caption, "L17");
  EXPECT_EQ(form.Label4.Caption, "L18");
  EXPECT_EQ(form.ComboBox4.Items.at(0), "none");
}

// A short or missing file is reported, and the lines it lacks take the form's own
// captions, so the form still works (and texture quality still maps to a divider).
TEST(SetupLocalData, ShortOrMissingFileFallsBackToDesignCaptions) {
  {
    FormFixture fx;
    fx.dir.Write("data/local/setup.xls", LocalFile(16));
    setup::TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    ASSERT_EQ(fx.boxes, std::vector<std::string>{"error in setup.loc, num of lines must be 20"});
    ASSERT_EQ(form.Lines.size(), 20u);
    EXPECT_EQ(form.Button1.Caption, "L15");
    EXPECT_EQ(form.Sav_Ext_Btn.Caption, W1251("Сохранить и выйти"));
    EXPECT_EQ(form.btExit.Caption, W1251("Выход"));
    EXPECT_EQ(form.ComboBox4.Items.at(0), setup::DesignCaption(19));
  }
  {
    FormFixture fx;
    // The program folder has no copy either, so the search ends empty and two boxes appear: one
    // for the size of 0, one for the line count.
    std::filesystem::remove(fx.dir / "data/local/setup.xls");
    setup::TForm1 form(fx.displays, fx.Env());
    form.FormCreate();
    EXPECT_EQ(fx.boxes, (std::vector<std::string>{"TForm1.ReadLocalData: GetFileSize(hFile,nil)=0",
                                                 "error in setup.loc, num of lines must be 20"}));
    EXPECT_EQ(form.Caption, "Vantrel - Setup");
    EXPECT_EQ(form.TabSheet1.Caption, W1251("Настройки"));
    // The fallback captions must still give three items in the same order, or position 0 would not
    // save as divider 4.
    form.ComboBox2.ItemIndex = 0;  // quarter size
    ASSERT_EQ(form.Sav_Ext_BtnClick(), setup::TFormResult::Close);
    EXPECT_EQ(+fx.ReadConfig().TextureDivider, 4);
  }
}

// The current folder comes first; setup's own folder is the fallback.
TEST(SetupLocalData, FoundBesideTheProgramWhenNotInTheCurrentFolder) {
  FormFixture fx;
  // The same content moves to the program folder, so "L0" can come from there alone, and the empty
  // box list shows that a miss in the current folder is not an error by itself.
  std::filesystem::remove(fx.dir / "data/local/setup.xls");
  std::string file = LocalFile(20);
  fx.dir.Write("prog/data/local/setup.xls", file);
  setup::TForm1 form(fx.displays, fx.Env());
  form.FormCreate();
  EXPECT_TRUE(fx.boxes.empty());
  EXPECT_EQ(form.Caption, "L0");
}
