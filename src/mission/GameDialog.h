#pragma once
// The dialog engine: loads one conversation file into a tree of lines and answers and
// walks it as the interface picks answers.
//
// A file is text in angle-bracket tags (Windows-1251). Every limit below comes from the
// records the interface and the scripts exchange; what a file has beyond them is logged
// with the file and line and left out, so no file can grow the engine without bound.
#include <memory>
#include <string>
#include <vector>

class TGameDialog;

// Tags with their attributes, read one at a time from lines of text.
class TDialogTagReader {
 public:
  static constexpr size_t kMaxAttributes = 8;

  enum Result {
    kMatched,  // a tag, and it is the one asked for
    kOther,    // a tag, but not the one asked for (or none was asked for)
    kEnd,      // no more tags
    kSyntax,   // a value without its closing quote
  };

  // `source` names the text in log lines (the file name).
  TDialogTagReader(std::vector<std::string> lines, std::string source);

  Result ReadTag(const std::string& expected = "");

  const std::string& Name() const { return name_; }
  const std::string& Body() const { return body_; }
  // The value of the last attribute of that name, upper-cased; empty when there is none.
  std::string GetAttr(const std::string& name) const;
  // The same as written.
  std::string GetRawAttr(const std::string& name) const;
  // The name of the first attribute (upper-cased), empty when the tag has none.
  std::string FirstAttrName() const { return attrs_.empty() ? std::string() : attrs_[0].first; }
  // The line the last tag came from (1-based).
  int Line() const { return line_; }
  const std::string& Source() const { return source_; }

 private:
  void ReadAttributes(const std::string& inside, bool& syntaxError);

  std::vector<std::string> lines_;
  std::string source_;
  size_t next_ = 0;
  int line_ = 0;
  std::string buffer_;
  std::string name_;
  std::string body_;
  std::vector<std::pair<std::string, std::string>> attrs_;
};

struct TDialogScript {
  std::string body;
  std::string type;
  std::string src;
  std::string label;
};

struct TDialogElement {
  enum Kind { kCue, kLevel };

  TDialogElement* parent = nullptr;
  Kind kind = kLevel;
  std::vector<std::unique_ptr<TDialogScript>> scripts;
  std::vector<std::unique_ptr<TDialogElement>> children;
  std::string text;  // the cue text (CUE)
  std::string label;
  std::string at;
  std::string def;   // DEFAULT
  std::string jump;
  std::string type;
  std::string auth;  // LEVEL: the speaker's alias, lower-cased

  bool IsSpeakerLevel() const { return kind == kLevel && !auth.empty(); }
};

struct TDialogSpeaker {
  std::string alias, pers, face, name, duty, head;
};

class TGameDialog {
 public:
  static constexpr size_t kMaxSpeakers = 21;
  static constexpr size_t kMaxAnswers = 21;
  static constexpr size_t kMaxRandomLines = 100;
  static constexpr int kMaxDepth = 64;

  TGameDialog();
  ~TGameDialog();

  void SetDialogPath(const std::string& folder) { path_ = folder; }
  const std::string& DialogPath() const { return path_; }

  // 0 loaded (and started), -1 no such file, -2 no HEAD first, -3 no DIALOG after it,
  // -4 a tag attribute without its closing quote. Discards the previous dialog first.
  int LoadDialog(const std::string& file, const std::string& defPers, const std::string& defFace);

  void Start();
  // 1 when the dialog goes on, 0 when it ends; `index` counts from 0 and must be below
  // AnswerCount().
  int SelectAnswer(int index);
  int JumpToNextDialog(const std::string& label);

  // "NPCName=..^NPCDuty=..^NPCHead=..^NPCCue=..^Answer_1=..^..."
  std::string StateText() const;

  // --- what the loader and the runtime hold, for the interface and tests ---
  const std::string& Name() const { return name_; }
  const std::string& Author() const { return author_; }
  const TDialogElement& LevelRoot() const { return *levelRoot_; }
  const TDialogElement& AnswersRoot() const { return *answersRoot_; }
  const std::vector<TDialogSpeaker>& Speakers() const { return speakers_; }
  const std::vector<std::unique_ptr<TDialogScript>>& Library() const { return library_; }
  const TDialogSpeaker& Speaker() const { return speaker_; }
  const std::string& Cue() const { return cue_; }
  int AnswerCount() const { return int(answers_.size()); }
  const std::string& AnswerText(int i) const { return answers_[size_t(i)].text; }
  const std::string& TypedReply() const { return typedReply_; }
  // An indented listing of the loaded tree (tests and the log).
  std::string DumpTree() const;

 private:
  static constexpr int kMaxChainedLoads = 16;
  class WalkScope;
  struct PendingLoad {
    bool set = false;
    std::string file, pers, face;
  };

  int DoLoad(const std::string& file, const std::string& defPers, const std::string& defFace);
  int DoSelect(int index);
  int DoJump(const std::string& label);
  void RunPendingLoads();

  struct Answer {
    std::string text;
    TDialogElement* element = nullptr;
    std::string type;
  };

  void Clear();
  void Log(const std::string& line) const;
  int ReadSpeakers(TDialogTagReader& reader, const std::string& file, const std::string& defPers,
                   const std::string& defFace);
  // Reads a block whose opening tag the reader just returned; false at a syntax error.
  bool ReadLevel(TDialogTagReader& reader, TDialogElement* parent, int depth, bool& atEnd);
  bool SkipLevel(TDialogTagReader& reader, bool& atEnd);
  std::unique_ptr<TDialogScript> MakeScript(const TDialogTagReader& reader) const;
  void ReadLibrary(TDialogTagReader& reader);

  bool ReadDialogFile(const std::string& name, std::vector<std::string>& lines) const;
  bool RunScript(const TDialogScript& script);
  bool Condition(const TDialogElement& e);
  void RunScripts(const TDialogElement& e);
  void EnterLevel(TDialogElement* l);
  void ShowFrom(TDialogElement* c);
  void Show(TDialogElement* e);
  void ListAnswers(TDialogElement* l);
  void AddAnswer(const std::string& text, TDialogElement* element, const std::string& type);
  void SetSingleAnswer(const char* utf8Text, TDialogElement* e);
  std::string ExpandedText(TDialogElement* e);
  void FindReply();
  TDialogElement* FindLabel(TDialogElement* from, const std::string& label);

  std::string path_;
  std::string name_ = "NoName";
  std::string author_ = "Unknow";
  std::string file_;
  std::unique_ptr<TDialogElement> levelRoot_;
  std::unique_ptr<TDialogElement> answersRoot_;
  std::vector<TDialogSpeaker> speakers_;
  std::vector<std::unique_ptr<TDialogScript>> library_;

  TDialogElement* current_ = nullptr;
  TDialogSpeaker speaker_;
  std::string cue_;
  std::vector<Answer> answers_;
  std::string typedReply_;
  int walking_ = 0;
  PendingLoad pending_;
};

extern TGameDialog* GameDialog;
