/*
 * Reads a tagged dialog file into a tree of levels and cues, then walks that tree to produce what
 * is said and which answers can be chosen. TDialogTagReader cuts the lines into tags, DoLoad and
 * ReadLevel build the tree from them, and EnterLevel starts it. Show and ListAnswers fill the
 * shared state (speaker_, cue_, answers_), which StateText turns into text and DoSelect acts on.
 * Scripts run during these walks, so LoadDialog, Start, SelectAnswer and JumpToNextDialog mark a
 * walk with WalkScope, and a load asked for meanwhile waits in pending_ until RunPendingLoads.
 */
#include "mission/GameDialog.h"

#include <lua.hpp>

#include <cmath>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ScriptCallbacks.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

TGameDialog* GameDialog = nullptr;

namespace {

// A dialog file is a few kilobytes; anything far beyond is not one.
constexpr size_t kMaxFileBytes = 4u << 20;

// Takes both kinds of line ending, with and without a carriage return. Empty lines are kept, so
// positions match the file's line numbers, and a final line break adds no extra line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// --- tags ---

TDialogTagReader::TDialogTagReader(std::vector<std::string> lines, std::string source)
    : lines_(std::move(lines)), source_(std::move(source)) {}

// Moves on to the next tag and fills name, body and attributes; the rest of the line waits in
// buffer_ for the next call. The tag is used up whether or not it is the expected one, and kOther
// is also the result when nothing was expected.
TDialogTagReader::Result TDialogTagReader::ReadTag(const std::string& expected) {
  name_.clear();
  body_.clear();
  attrs_.clear();
  size_t open = 0, close = 0;
  for (;;) {
    if (buffer_.empty()) {
      if (next_ >= lines_.size()) return kEnd;
      buffer_ = lines_[next_++];
      line_ = int(next_);
    }
    // The rest of a line after "//" is a comment, wherever it stands.
    size_t comment = buffer_.find("//");
    if (comment != std::string::npos) buffer_.resize(comment);
    open = buffer_.find('<');
    close = buffer_.find('>');
    // A tag must open and close on one line; otherwise the rest of that line is dropped and the
    // search goes on with the next.
    if (open == std::string::npos || close == std::string::npos || close < open) {
      buffer_.clear();
      continue;
    }
    break;
  }
  const std::string inside = buffer_.substr(open + 1, close - open - 1);
  size_t space = inside.find(' ');
  // The name ends at the first space. A space right at the start makes the whole text the name,
  // and ReadAttributes then reads nothing.
  name_ = plat::Cp1251UpperStr(space == std::string::npos || space == 0 ? inside : inside.substr(0, space));
  buffer_.erase(0, close + 1);

  if (name_ == "SCRIPT") {
    // A plain less-than sign in the Lua code does not end the body; only "</" is looked for. If
    // the first one found does not begin the closing SCRIPT tag, the whole rest of the line is the
    // body.
    size_t end = buffer_.find("</");
    if (end != std::string::npos && plat::Cp1251UpperStr(buffer_.substr(end, 9)) == "</SCRIPT>") {
      body_ = buffer_.substr(0, end);
      // From the ">" on: the next call drops the rest of the line, so a script is one line.
      buffer_.erase(0, end + 8);
    } else {
      body_ = buffer_;
      buffer_.clear();
    }
  } else {
    // Text runs to the next tag or the end of the line, so words on a following line are not part
    // of the body.
    size_t end = buffer_.find('<');
    body_ = buffer_.substr(0, end);
    buffer_.erase(0, end == std::string::npos ? buffer_.size() : end);
  }

  bool syntaxError = false;
  ReadAttributes(inside, syntaxError);
  // buffer_ has already moved past the tag, so a caller may go on reading after kSyntax, as
  // ReadLibrary does.
  if (syntaxError) return kSyntax;
  if (!expected.empty() && name_ == plat::Cp1251UpperStr(expected)) return kMatched;
  return kOther;
}

// Reads name="value" pairs parted by exactly one character. In CUE LABEL="a" AT="b" pos starts at
// 4, the equals sign is at 9, the value at 11 and its closing quote at 12, so pos becomes 14, the
// A of AT. A second space would become part of the next name.
void TDialogTagReader::ReadAttributes(const std::string& inside, bool& syntaxError) {
  // After the tag name and the one character that ends it.
  size_t pos = name_.size() + 1;
  if (inside.empty() || inside[0] == ' ' || pos >= inside.size()) return;
  size_t kept = 0;
  while (pos < inside.size()) {
    size_t eq = inside.find("=\"", pos);
    if (eq == std::string::npos) {
      // Text that is no attribute ends the attributes.
      if (FastLogClass* log = EngineLogOrNull())
        log->Add("Dialog " + source_ + " line " + std::to_string(line_) + ": <" + name_ +
                 "> text without =\" ends its attributes: " + inside.substr(pos));
      return;
    }
    size_t valueStart = eq + 2;
    size_t quote = inside.find('"', valueStart);
    if (quote == std::string::npos) {
      syntaxError = true;
      return;
    }
    if (kept < kMaxAttributes) {
      attrs_.emplace_back(plat::Cp1251UpperStr(inside.substr(pos, eq - pos)),
                          inside.substr(valueStart, quote - valueStart));
    } else if (FastLogClass* log = EngineLogOrNull()) {
      log->Add("Dialog " + source_ + " line " + std::to_string(line_) + ": <" + name_ + "> has more than " +
               std::to_string(kMaxAttributes) + " attributes; " + inside.substr(pos, eq - pos) + " is left out");
    }
    ++kept;
    // The quote and exactly one more character.
    pos = quote + 2;
  }
}

// Names were stored in upper case, so ask in upper case. If an attribute is repeated the last one
// counts; a missing one and an empty one both give an empty string.
std::string TDialogTagReader::GetRawAttr(const std::string& name) const {
  std::string value;
  for (const auto& a : attrs_)
    if (a.first == name) value = a.second;
  return value;
}

std::string TDialogTagReader::GetAttr(const std::string& name) const {
  return plat::Cp1251UpperStr(GetRawAttr(name));
}

// --- loading ---

TGameDialog::TGameDialog() { Clear(); }
TGameDialog::~TGameDialog() = default;

// The pointers into the tree (current_, answers_) go before the elements they point to. New empty
// roots are made at once, so the walks need no null check for them. pending_ and walking_ are not
// touched, as a load runs inside a walk.
void TGameDialog::Clear() {
  current_ = nullptr;
  answers_.clear();
  speaker_ = {};
  cue_.clear();
  typedReply_.clear();
  levelRoot_ = std::make_unique<TDialogElement>();
  answersRoot_ = std::make_unique<TDialogElement>();
  speakers_.clear();
  library_.clear();
  name_ = "NoName";
  author_ = "Unknow";
}

void TGameDialog::Log(const std::string& line) const {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

bool TGameDialog::ReadDialogFile(const std::string& name, std::vector<std::string>& lines) const {
  if (name.empty()) return false;
  const std::string path = path_ + name;
  // Names from dialog files stay in the dialog folder.
  if (!plat::IsInsideFolder(path_.empty() ? std::string(".") : path_, path)) {
    Log("Dialog " + file_ + ": \"" + name + "\" is outside the dialog folder; not read");
    return false;
  }
  if (plat::DirectoryExists(path) || !plat::FileExists(path)) return false;
  std::string text;
  if (!plat::ReadWholeFile(path, text)) return false;
  if (text.size() > kMaxFileBytes) {
    Log("Dialog " + file_ + ": \"" + name + "\" is too large to be a dialog file; not read");
    return false;
  }
  lines = SplitLines(text);
  return true;
}

// Returns 0, or -1 for no file, -2 for no HEAD, -3 for no DIALOG, -4 for a syntax error. The old
// dialog is cleared first, so a failure does not bring it back; after -4 the levels read so far
// stay in the tree, but none is entered.
int TGameDialog::DoLoad(const std::string& file, const std::string& defPers, const std::string& defFace) {
  Clear();
  file_ = file;
  std::vector<std::string> lines;
  if (!ReadDialogFile(file, lines)) {
    WriteLog(W1251("Ошибка загрузки файла диалога. Файл не найден"));
    Log("Dialog " + file + W1251(": Ошибка загрузки файла диалога. Файл не найден"));
    return -1;
  }
  TDialogTagReader reader(std::move(lines), file);
  const auto syntax = [&] {
    const std::string text = W1251("Ошибка синтаксиса диалога ") + name_ + W1251(". Ошибка в описании параметра тега");
    WriteLog(text);
    Log("Dialog " + file + " line " + std::to_string(reader.Line()) + ": " + text);
    return -4;
  };

  // HEAD must be the first tag and DIALOG the second: each ReadTag call looks at one tag only, so
  // even a closing tag between them ends in -3.
  TDialogTagReader::Result r = reader.ReadTag("HEAD");
  if (r == TDialogTagReader::kSyntax) return syntax();
  if (r != TDialogTagReader::kMatched) {
    WriteLog(W1251("Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"));
    Log("Dialog " + file + W1251(": Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"));
    return -2;
  }
  if (!reader.GetRawAttr("NAME").empty()) name_ = reader.GetAttr("NAME");
  if (!reader.GetRawAttr("AUTH").empty()) author_ = plat::Cp1251LowerStr(reader.GetRawAttr("AUTH"));

  r = reader.ReadTag("DIALOG");
  if (r == TDialogTagReader::kSyntax) return syntax();
  if (r != TDialogTagReader::kMatched) {
    WriteLog(W1251("Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>"));
    Log("Dialog " + file + W1251(": Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>"));
    return -3;
  }
  // Speakers are read only when INCLUDES is the first attribute of DIALOG.
  if (reader.FirstAttrName() == "INCLUDES") ReadSpeakers(reader, file, defPers, defFace);

  for (;;) {
    r = reader.ReadTag();
    if (r == TDialogTagReader::kEnd) break;
    if (r == TDialogTagReader::kSyntax) return syntax();
    const std::string& tag = reader.Name();
    bool atEnd = false;
    if (tag == "LEVEL") {
      if (!ReadLevel(reader, levelRoot_.get(), 1, atEnd)) return syntax();
    } else if (tag == "ANSWERS") {
      if (!ReadLevel(reader, answersRoot_.get(), 1, atEnd)) return syntax();
    } else if (tag == "LIBRARY") {
      ReadLibrary(reader);
      // ReadLibrary reads to the end of the file, so LEVEL and ANSWERS blocks must stand before
      // it.
      atEnd = true;
    } else if (tag == "SCRIPT") {
      Log("Dialog " + file + " line " + std::to_string(reader.Line()) +
          ": a SCRIPT outside every LEVEL and ANSWERS block is skipped");
    }
    if (atEnd) break;
  }
  current_ = levelRoot_.get();
  // Entering the first level runs dialog scripts, which is why DoLoad must be called inside a
  // WalkScope.
  EnterLevel(levelRoot_.get());
  return 0;
}

// Each item is an alias alone, which takes the default person and face, or alias=pers.face. From
// "a,b=p.f" come a with the defaults and b with p and f. An item that cannot be resolved is
// reported and left out, and the rest are still read.
int TGameDialog::ReadSpeakers(TDialogTagReader& reader, const std::string& file, const std::string& defPers,
                              const std::string& defFace) {
  const std::string includes = reader.GetRawAttr("INCLUDES");
  size_t pos = 0;
  while (pos <= includes.size()) {
    size_t comma = includes.find(',', pos);
    const bool last = comma == std::string::npos;
    const std::string item = includes.substr(pos, last ? std::string::npos : comma - pos);
    const std::string rest = last ? std::string() : includes.substr(comma + 1);
    pos = last ? includes.size() + 1 : comma + 1;

    TDialogSpeaker s;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      s.alias = item;
      s.pers = defPers;
      s.face = defFace;
    } else {
      size_t dot = item.find('.', eq + 1);
      if (dot == std::string::npos) {
        EngineError("function TGameDialog.LoadDialog fault - wrong NPC data in script " + file +
                        ". Check tag \"<dialog includes=...\"",
                    "m");
        continue;
      }
      s.alias = item.substr(0, eq);
      s.pers = item.substr(eq + 1, dot - eq - 1);
      s.face = item.substr(dot + 1);
    }
    std::string data;
    // The two names go to the script as they are, whatever characters they hold.
    CallScriptForText("getPersFace", {s.pers, s.face}, data);
    // The script's answer must have exactly three parts, in the order name, head, duty.
    std::vector<std::string> list = SplitCaretList(data);
    if (list.size() != 3) {
      if (!last)
        EngineError("function TGameDialog.LoadDialog fault: invalid NPC data or \"getPersFace\" fault - " + rest, "m");
      else
        EngineError("function TGameDialog.LoadDialog fault: invalid NPC data -" + item, "m");
      continue;
    }
    s.name = list[0];
    s.head = list[1];
    s.duty = list[2];
    if (speakers_.size() >= kMaxSpeakers) {
      Log("Dialog " + file + " line " + std::to_string(reader.Line()) + ": more than " +
          std::to_string(kMaxSpeakers) + " speakers; \"" + s.alias + "\" is left out");
      continue;
    }
    speakers_.push_back(std::move(s));
  }
  return 0;
}

std::unique_ptr<TDialogScript> TGameDialog::MakeScript(const TDialogTagReader& reader) const {
  auto s = std::make_unique<TDialogScript>();
  // The body keeps its case, since Lua tells cases apart; type, source and label are upper-cased
  // for comparison.
  s->body = reader.Body();
  s->type = reader.GetAttr("TYPE");
  s->src = reader.GetAttr("SRC");
  s->label = reader.GetAttr("LABEL");
  return s;
}

// Builds one level, calling itself for the levels nested under a cue. False means a syntax error;
// the end of the file is no failure but sets atEnd, which makes the outer levels return too.
bool TGameDialog::ReadLevel(TDialogTagReader& reader, TDialogElement* parent, int depth, bool& atEnd) {
  auto owned = std::make_unique<TDialogElement>();
  TDialogElement* level = owned.get();
  level->parent = parent;
  level->kind = TDialogElement::kLevel;
  level->label = reader.GetAttr("LABEL");
  level->auth = plat::Cp1251LowerStr(reader.GetRawAttr("AUTH"));
  // Attached to the parent before its content is read, so the tree owns it on each way out.
  parent->children.push_back(std::move(owned));
  const int openLine = reader.Line();

  TDialogElement* target = level;  // where a SCRIPT goes
  TDialogElement* lastCue = nullptr;
  for (;;) {
    TDialogTagReader::Result r = reader.ReadTag();
    if (r == TDialogTagReader::kSyntax) return false;
    if (r == TDialogTagReader::kEnd) {
      Log("Dialog " + file_ + " line " + std::to_string(openLine) +
          ": a LEVEL opened here is not closed before the end of the file; it ends there");
      atEnd = true;
      return true;
    }
    const std::string& tag = reader.Name();
    // Any closing tag ends the level, whatever name it bears, so a CUE is written without one.
    if (!tag.empty() && tag[0] == '/') return true;
    if (tag == "CUE") {
      auto cue = std::make_unique<TDialogElement>();
      cue->parent = level;
      cue->kind = TDialogElement::kCue;
      cue->text = reader.Body();
      cue->label = reader.GetAttr("LABEL");
      cue->type = reader.GetAttr("TYPE");
      cue->at = reader.GetAttr("AT");
      cue->def = reader.GetAttr("DEFAULT");
      cue->jump = reader.GetAttr("JUMP");
      lastCue = cue.get();
      target = lastCue;
      level->children.push_back(std::move(cue));
    } else if (tag == "SCRIPT") {
      target->scripts.push_back(MakeScript(reader));
    } else if (tag == "LEVEL") {
      if (!lastCue) {
        Log("Dialog " + file_ + " line " + std::to_string(reader.Line()) +
            ": a LEVEL before the first CUE of its level is skipped");
        // The skipped level's tags must still be read, or its closing tag would end this level too
        // early.
        if (!SkipLevel(reader, atEnd)) return false;
      } else if (depth >= kMaxDepth) {
        Log("Dialog " + file_ + " line " + std::to_string(reader.Line()) + ": levels nest deeper than " +
            std::to_string(kMaxDepth) + "; this one is skipped");
        if (!SkipLevel(reader, atEnd)) return false;
      } else if (!ReadLevel(reader, lastCue, depth + 1, atEnd)) {
        return false;
      }
      if (atEnd) return true;
      target = lastCue ? lastCue : level;
    }
  }
}

// A nested level takes open from 1 to 2, its closing tag back to 1, and the skipped level's own
// closing tag to 0, where the loop ends.
bool TGameDialog::SkipLevel(TDialogTagReader& reader, bool& atEnd) {
  // Counts the levels without building them, so no depth reaches the stack.
  size_t open = 1;
  while (open > 0) {
    TDialogTagReader::Result r = reader.ReadTag();
    if (r == TDialogTagReader::kSyntax) return false;
    if (r == TDialogTagReader::kEnd) {
      atEnd = true;
      return true;
    }
    if (reader.Name() == "LEVEL") ++open;
    else if (!reader.Name().empty() && reader.Name()[0] == '/') --open;
  }
  return true;
}

void TGameDialog::ReadLibrary(TDialogTagReader& reader) {
  for (;;) {
    TDialogTagReader::Result r = reader.ReadTag();
    if (r == TDialogTagReader::kEnd) return;
    // A bad tag costs only itself here, while outside the library it fails the whole load.
    if (r == TDialogTagReader::kSyntax) {
      Log("Dialog " + file_ + " line " + std::to_string(reader.Line()) + ": a LIBRARY tag is malformed; skipped");
      continue;
    }
    if (reader.Name() == "SCRIPT") library_.push_back(MakeScript(reader));
  }
}

namespace {
// Writes the element, then its scripts one step deeper, then its children; a step is two spaces.
void DumpElement(const TDialogElement& e, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  if (e.kind == TDialogElement::kLevel) {
    out += "LEVEL label=" + e.label + " auth=" + e.auth;
  } else {
    out += "CUE label=" + e.label + " type=" + e.type + " at=" + e.at + " default=" + e.def + " jump=" + e.jump +
           " text=" + e.text;
  }
  out += "\n";
  for (const auto& s : e.scripts) {
    out.append(size_t(depth) * 2 + 2, ' ');
    out += "SCRIPT type=" + s->type + " src=" + s->src + " label=" + s->label + " body=" + s->body + "\n";
  }
  for (const auto& c : e.children) DumpElement(*c, depth + 1, out);
}
}  // namespace

std::string TGameDialog::DumpTree() const {
  std::string out = "HEAD name=" + name_ + " auth=" + author_ + "\n";
  for (const TDialogSpeaker& s : speakers_)
    out += "SPEAKER " + s.alias + "=" + s.pers + "." + s.face + " " + s.name + "|" + s.duty + "|" + s.head + "\n";
  for (const auto& c : levelRoot_->children) DumpElement(*c, 0, out);
  if (!answersRoot_->children.empty()) out += "ANSWERS\n";
  for (const auto& c : answersRoot_->children) DumpElement(*c, 1, out);
  for (const auto& s : library_) out += "LIBRARY label=" + s->label + " type=" + s->type + " body=" + s->body + "\n";
  return out;
}

// --- running ---

bool TGameDialog::RunScript(const TDialogScript& script) {
  std::string text;
  if (!script.src.empty()) {
    const TDialogScript* lib = nullptr;
    // SRC names a library script first, where the earliest with that label wins, and otherwise a
    // file in the dialog folder. If neither is there, the body runs alone.
    for (const auto& l : library_)
      if (l->label == script.src) {
        lib = l.get();
        break;
      }
    if (lib) {
      // Lua takes a carriage return as a line end, so a comment in the library's text cannot
      // swallow the body that follows.
      text = lib->body + "\r";
    } else {
      std::vector<std::string> lines;
      if (ReadDialogFile(script.src, lines))
        for (const std::string& line : lines) text += line + "\r";
    }
  }
  text += script.body;
  if (script.type != "CONDITION") {
    if (LuaMachine) LuaMachine->RunCommand(text);
    return false;
  }
  // The two plain words are answered without Lua, and a SRC is then not run. They must be in upper
  // case; anything else goes to script_GetBool.
  if (script.body == "TRUE") return true;
  if (script.body == "FALSE") return false;
  return script_GetBool(text);
}

bool TGameDialog::Condition(const TDialogElement& e) {
  // Only the first CONDITION counts, and an element without one is open. Its script may run again
  // at each test.
  for (const auto& s : e.scripts)
    if (s->type == "CONDITION") return RunScript(*s);
  return true;
}

void TGameDialog::RunScripts(const TDialogElement& e) {
  for (const auto& s : e.scripts)
    if (s->type != "CONDITION") RunScript(*s);
}

// Takes the first child whose condition holds, and only that one; if none holds, the state stays
// as it was. The argument is the level root or, from DoSelect, a cue with levels under it.
void TGameDialog::EnterLevel(TDialogElement* l) {
  for (const auto& child : l->children) {
    if (!Condition(*child)) continue;
    TDialogElement* c = child.get();
    RunScripts(*c);
    if (c->IsSpeakerLevel()) {
      if (!c->children.empty()) ShowFrom(c->children.front().get());
    } else {
      ListAnswers(c);
    }
    return;
  }
}

// Shows the first cue, from the given one on, whose condition holds. If none does, the last of the
// level is shown regardless: with three cues and a start at the second, the second and third are
// tested and the third is the fallback.
void TGameDialog::ShowFrom(TDialogElement* c) {
  TDialogElement* level = c->parent;
  if (!level) return;
  auto& siblings = level->children;
  size_t start = 0;
  while (start < siblings.size() && siblings[start].get() != c) ++start;
  for (size_t i = start; i < siblings.size(); ++i)
    if (Condition(*siblings[i])) {
      Show(siblings[i].get());
      return;
    }
  if (!siblings.empty()) Show(siblings.back().get());
}

// The answer carries the cue being shown, so choosing it follows that cue's type, jump or levels
// in DoSelect.
void TGameDialog::SetSingleAnswer(const char* utf8Text, TDialogElement* e) {
  answers_.clear();
  answers_.push_back({W1251(utf8Text), e, e->type});
}

void TGameDialog::Show(TDialogElement* e) {
  // Scripts come first, so what they set is there when DialogVar is asked for parts of the text.
  RunScripts(*e);
  current_ = e;
  const TDialogElement* level = e->parent;
  if (level) {
    // With no matching alias the previous speaker stays. The level's auth was lower-cased when
    // read and the alias was not, so aliases must be written in lower case.
    for (const TDialogSpeaker& s : speakers_)
      if (s.alias == level->auth) {
        speaker_ = s;
        break;
      }
  }
  cue_ = ExpandedText(e);

  // A jump wins over nested levels. If it leads into a speaker level, one answer stands for going
  // on; if it leads to another level or to a cue in one, that level's answers are listed at once.
  if (!e->jump.empty()) {
    TDialogElement* target = FindLabel(levelRoot_.get(), e->jump);
    if (!target) {
      // Choosing it reports the unknown label.
      SetSingleAnswer("Далее...", e);
    } else if (target->IsSpeakerLevel() ||
               (target->kind == TDialogElement::kCue && target->parent && target->parent->IsSpeakerLevel())) {
      SetSingleAnswer("Далее...", e);
    } else if (target->kind == TDialogElement::kLevel) {
      ListAnswers(target);
    } else if (target->parent) {
      ListAnswers(target->parent);
    }
    return;
  }
  // The first level whose condition holds decides the answers. The closing answer is given only to
  // a cue with no levels at all.
  bool hasLevels = false;
  for (const auto& child : e->children) {
    if (child->kind != TDialogElement::kLevel) continue;
    hasLevels = true;
    if (!Condition(*child)) continue;
    if (child->IsSpeakerLevel())
      SetSingleAnswer("Далее...", e);
    else
      ListAnswers(child.get());
    return;
  }
  if (!hasLevels) SetSingleAnswer("Конец диалога.", e);
}

void TGameDialog::AddAnswer(const std::string& text, TDialogElement* element, const std::string& type) {
  if (answers_.size() >= kMaxAnswers) {
    Log("Dialog " + file_ + ": more than " + std::to_string(kMaxAnswers) + " answers; \"" + text +
        "\" is left out");
    return;
  }
  answers_.push_back({text, element, type});
}

void TGameDialog::ListAnswers(TDialogElement* l) {
  answers_.clear();
  for (const auto& child : l->children) {
    if (child->kind != TDialogElement::kCue || !Condition(*child)) continue;
    TDialogElement* cue = child.get();
    std::vector<std::string> lines;
    // A DEFAULT file whose first line holds NORMAL replaces the cue by the answers in it; the
    // cue's own text is then not listed.
    if (!cue->def.empty() && ReadDialogFile(cue->def, lines) && lines.size() >= 2 &&
        plat::Cp1251UpperStr(lines[0]).find("NORMAL") != std::string::npos) {
      // One answer a line: a CUE tag and its condition.
      for (size_t i = 1; i < lines.size(); ++i) {
        TDialogTagReader line({lines[i]}, cue->def);
        if (line.ReadTag("CUE") != TDialogTagReader::kMatched) {
          Log("Dialog " + file_ + ": " + cue->def + " line " + std::to_string(i + 1) + " holds no CUE; skipped");
          continue;
        }
        const std::string text = line.Body();
        const std::string type = line.GetAttr("TYPE");
        bool keep = true;
        if (line.ReadTag("SCRIPT") == TDialogTagReader::kMatched) {
          TDialogScript condition{line.Body(), line.GetAttr("TYPE"), line.GetAttr("SRC"), line.GetAttr("LABEL")};
          // Whatever TYPE the file gives, the script is taken as a condition; a line without a
          // script is kept.
          condition.type = "CONDITION";
          keep = RunScript(condition);
        }
        // No element stands behind such an answer, so DoSelect can act on its type alone.
        if (keep) AddAnswer(text, nullptr, type);
      }
      continue;
    }
    AddAnswer(ExpandedText(cue), cue, cue->type);
  }
}

std::string TGameDialog::ExpandedText(TDialogElement* e) {
  std::vector<std::string> lines;
  if (!e->def.empty() && ReadDialogFile(e->def, lines) && !lines.empty() &&
      lines[0].find("RANDOM") != std::string::npos) {
    // The first line is the heading, so picks start at index 1. A file with nothing but the
    // heading gives an empty text and draws no number.
    size_t count = lines.size() - 1;
    if (count > kMaxRandomLines) {
      Log("Dialog " + file_ + ": " + e->def + " has more than " + std::to_string(kMaxRandomLines) +
          " lines; the rest are not used");
      count = kMaxRandomLines;
    }
    e->text = count == 0 ? std::string() : lines[1 + size_t(MathRandomWhole(int32_t(count)))];
  }
  std::string text = e->text;
  size_t from = 0;
  for (;;) {
    size_t open = text.find('[', from);
    size_t close = text.find(']', from);
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    const std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    // For "Hi [who]!" the script is asked for who. The answer "pilot" gives "Hi pilot!", and the
    // search goes on from position 8. The element keeps its brackets, as only the copy is changed.
    CallScriptForText("DialogVar", {name}, value);
    text.replace(open, close - open + 1, value);
    // A value that holds brackets itself is shown as it is.
    from = open + value.size();
  }
  return text;
}

// Searches depth first in file order, so the earliest of two equal labels is found. The comparison
// is exact and labels in the tree are in upper case, so the label given must be too.
TDialogElement* TGameDialog::FindLabel(TDialogElement* from, const std::string& label) {
  for (const auto& c : from->children) {
    if (c->label == label) return c.get();
    if (TDialogElement* found = FindLabel(c.get(), label)) return found;
  }
  return nullptr;
}

// Looks in the ANSWERS blocks of the current speaker for the cue whose AT equals the chosen type.
// Its condition is not tested; if there is no such cue, the state shown stays as it was.
void TGameDialog::FindReply() {
  for (const auto& level : answersRoot_->children) {
    if (level->auth != speaker_.alias) continue;
    for (const auto& cue : level->children)
      if (cue->kind == TDialogElement::kCue && cue->at == typedReply_) {
        Show(cue.get());
        return;
      }
  }
}

// The dialog's scripts run while the engine walks its tree; a script that loads a dialog
// or chooses an answer then would free or change what the walk stands on. A load waits
// until the walk is over; a choice is refused.
class TGameDialog::WalkScope {
 public:
  // The count drops again on each way out of the scope, exceptions included; left above zero, it
  // would hold back all later loads and choices.
  explicit WalkScope(TGameDialog& d) : d_(d) { ++d_.walking_; }
  ~WalkScope() { --d_.walking_; }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

 private:
  TGameDialog& d_;
};

int TGameDialog::LoadDialog(const std::string& file, const std::string& defPers, const std::string& defFace) {
  if (walking_ > 0) {
    // A second request during the same walk replaces the first. The 0 returned says nothing about
    // the load itself; its failure is reported in RunPendingLoads.
    pending_ = {true, file, defPers, defFace};
    Log("Dialog " + file + ": loaded once the running dialog script is over");
    return 0;
  }
  int code = 0;
  {
    WalkScope walk(*this);
    code = DoLoad(file, defPers, defFace);
  }
  RunPendingLoads();
  return code;
}

void TGameDialog::RunPendingLoads() {
  // Dialogs whose start loads the next one, and so on: a chain, not a loop for ever.
  for (int chained = 0; pending_.set; ++chained) {
    PendingLoad load = pending_;
    // Cleared before loading, as the new dialog's scripts may ask for yet another one.
    pending_ = {};
    if (chained >= kMaxChainedLoads) {
      Log("Dialog " + load.file + ": more than " + std::to_string(kMaxChainedLoads) +
          " dialogs load one another at their start; not loaded");
      return;
    }
    int code = 0;
    {
      WalkScope walk(*this);
      code = DoLoad(load.file, load.pers, load.face);
    }
    if (code != 0) EngineError("engine_LoadDialog fault - error code: " + std::to_string(code), "m");
  }
}

void TGameDialog::Start() {
  if (walking_ > 0) return;
  {
    WalkScope walk(*this);
    current_ = levelRoot_.get();
    EnterLevel(levelRoot_.get());
  }
  RunPendingLoads();
}

// The index counts from 0, while StateText numbers the answers from 1. The result is 1 when the
// choice leads on and 0 when it leads nowhere or is not accepted.
int TGameDialog::SelectAnswer(int index) {
  if (walking_ > 0) {
    Log("Dialog " + file_ + ": an answer chosen while a dialog script runs is ignored");
    return 0;
  }
  int result = 0;
  {
    WalkScope walk(*this);
    result = DoSelect(index);
  }
  // A script has asked for another dialog, so the caller gets 1 whatever DoSelect found.
  if (pending_.set) {
    RunPendingLoads();
    return 1;
  }
  return result;
}

int TGameDialog::JumpToNextDialog(const std::string& label) {
  if (walking_ > 0) return 0;
  int result = 0;
  {
    WalkScope walk(*this);
    result = DoJump(label);
  }
  RunPendingLoads();
  return result;
}

int TGameDialog::DoSelect(int index) {
  if (index < 0 || size_t(index) >= answers_.size()) return 0;
  // A copy, because the steps below clear and refill answers_.
  const Answer answer = answers_[size_t(index)];
  current_ = answer.element;
  if (!answer.element && answer.type.empty()) return 0;
  if (answer.element) RunScripts(*answer.element);
  // A type goes before a jump or levels; 1 is returned even if FindReply finds no cue.
  if (!answer.type.empty()) {
    typedReply_ = answer.type;
    FindReply();
    return 1;
  }
  // current_ cannot be null here: an answer without an element has either returned above for lack
  // of a type or been handled by its type.
  if (!current_->jump.empty()) return DoJump(current_->jump);
  for (const auto& child : current_->children)
    if (child->kind == TDialogElement::kLevel) {
      EnterLevel(current_);
      return 1;
    }
  return 0;
}

int TGameDialog::DoJump(const std::string& label) {
  TDialogElement* target = FindLabel(levelRoot_.get(), label);
  if (!target) {
    // A mistake in a data file: shown, and the game goes on.
    EngineError("TGameDialog.JumpToNextDialog fault - label not found: \"" + label + "\". Check script " + name_,
                "m");
    return 0;
  }
  // A jump straight to a level neither tests its condition nor runs its scripts, unlike
  // EnterLevel.
  if (target->kind == TDialogElement::kLevel) {
    if (target->IsSpeakerLevel()) {
      if (!target->children.empty()) ShowFrom(target->children.front().get());
    } else {
      ListAnswers(target);
    }
  } else if (target->parent && target->parent->IsSpeakerLevel()) {
    // Starts at the target, but moves on to later cues if its condition fails.
    ShowFrom(target);
  } else if (target->parent) {
    ListAnswers(target->parent);
  }
  return 1;
}

std::string TGameDialog::StateText() const {
  // Writes key=value pairs, each ended by a caret. Answer_1 is the one chosen by SelectAnswer(0).
  std::string out = "NPCName=" + speaker_.name + "^NPCDuty=" + speaker_.duty + "^NPCHead=" + speaker_.head +
                    "^NPCCue=" + cue_ + "^";
  for (size_t i = 0; i < answers_.size(); ++i)
    out += "Answer_" + std::to_string(i + 1) + "=" + answers_[i].text + "^";
  return out;
}
