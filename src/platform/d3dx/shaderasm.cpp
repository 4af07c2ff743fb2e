/*
 * Translates Direct3D shader assembly (vs_1_1, ps_1_1 to ps_1_4 and ps_2_0) into the text of an
 * OpenGL ARB vertex or fragment program. Parsing turns each line into an instruction record, a
 * second pass checks rules that span the program and collects constant definitions, and emission
 * writes the result. Each pass runs only if the earlier ones logged no error, so later passes rely
 * on operand counts and register ranges already being right. Emission builds the body first,
 * because naming registers there records which declarations the header needs.
 */
#include "platform/d3dx/shaderasm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/shadercode.h"

namespace plat::d3dx {
namespace {

// ---------------------------------------------------------------- the source model

enum class Stage { Vertex, Pixel };

// ps1x() covers only pixel shaders 1.1 to 1.3. Version 1.4 has its own test because its registers
// and texture instructions differ, so rules for the whole 1.x family must ask both. All three
// tests are false for a vertex shader.
struct Version {
  Stage stage;
  int major, minor;
  bool ps1x() const { return stage == Stage::Pixel && major == 1 && minor <= 3; }
  bool ps14() const { return stage == Stage::Pixel && major == 1 && minor == 4; }
  bool ps20() const { return stage == Stage::Pixel && major == 2; }
};

// The order matters: IsOutput() treats everything from OutPos onwards as write-only, so readable
// files must stay above it and new outputs below.
enum class File {
  Temp,      // r#, and t# of pixel shaders 1.1 to 1.3 (written by tex)
  Input,     // v#
  Const,     // c#
  TexCoord,  // t# of pixel shaders 1.4 and 2.0
  Sampler,   // s#
  OutPos,    // oPos
  OutColor,  // oD#
  OutTex,    // oT#
  OutFog,    // oFog
  OutPts,    // oPts
  OutPixel,  // oC#
  OutDepth,  // oDepth
};

// Used as a key in the set of written registers. The letter takes part in the comparison because
// r0 and t0 of ps_1_1 are both temporaries with index 0, yet different registers.
struct Reg {
  File file;
  int index = 0;
  char letter = 'r';  // r or t, for temporaries
  bool operator<(const Reg& o) const { return std::tie(file, index, letter) < std::tie(o.file, o.index, o.letter); }
  bool operator==(const Reg& o) const { return file == o.file && index == o.index && letter == o.letter; }
};

// The modifiers stand for -x, 1 - x and 2x - 1. When bx2 and negate come together, bx2 is worked
// out first, giving -(2x - 1).
struct Src {
  Reg reg;
  bool negate = false, complement = false, bx2 = false;
  std::string swizzle;  // empty, 1 or 4 of "xyzw"
};

struct Dst {
  Reg reg;
  std::string mask;  // empty (all) or ordered letters of "xyzw"
};

// One parsed line. The operation name is stored without its suffixes, and the text is the line as
// the user wrote it, comments included, for error messages. Which of the other fields mean
// something depends on the operation: def has a destination and four numbers, dcl a destination
// and a usage.
struct Instr {
  int line = 0;
  std::string text;
  std::string op;
  bool sat = false;
  int shift = 0;  // 1: x2, 2: x4, -1: d2
  Dst dst;
  std::vector<Src> src;
  std::string usage;  // of dcl
  float def[4] = {0, 0, 0, 0};
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Colour letters name the same components as position letters.
char Component(char c) {
  // Expects lower case, so callers convert first. Zero marks a letter that is no component, which
  // the mask and swizzle parsers turn into an error.
  switch (c) {
    case 'x':
    case 'r':
      return 'x';
    case 'y':
    case 'g':
      return 'y';
    case 'z':
    case 'b':
      return 'z';
    case 'w':
    case 'a':
      return 'w';
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- the assembler

class Assembler {
 public:
  // The text is kept as a view, not a copy, so the caller's buffer has to outlive the assembler.
  Assembler(std::string_view text, std::string name) : text_(text), name_(std::move(name)) {}

  // Meant to be called once per object: the tables and output strings grow during a run and are
  // not reset. On failure only the messages are filled in, and ok is set just on the path that
  // produces code.
  AssembledShader Run() {
    AssembledShader out;
    Parse();
    if (errors_.empty()) Check();
    if (errors_.empty()) Emit();
    if (!errors_.empty()) {
      out.messages = errors_;
      return out;
    }
    out.ok = true;
    if (version_.stage == Stage::Vertex)
      out.code = d3d::MakeVertexShaderCode(program_, inputs_);
    else
      out.code = d3d::MakePixelShaderCode(program_);
    return out;
  }

 private:
  // ---- errors

  void Error(int line, const std::string& what, const std::string& instruction) {
    // Messages accumulate, one per line, as in "name(12): error: what: instruction". A non-empty
    // string is also the sole sign of failure that Run() looks at, so every rejected construct has
    // to pass through here.
    errors_ += name_ + "(" + std::to_string(line) + "): error: " + what;
    if (!instruction.empty()) errors_ += ": " + instruction;
    errors_ += "\n";
  }

  // ---- lines

  // Comments ("//", ";" and "/* */") become spaces; line breaks stay, so lines keep
  // their numbers.
  std::string StripComments() const {
    std::string s(text_);
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        size_t end = s.find("*/", i + 2);
        size_t stop = end == std::string::npos ? s.size() : end + 2;
        for (size_t k = i; k < stop; ++k)
          if (s[k] != '\n') s[k] = ' ';
        // Leaves the loop's own increment on the first character after the comment.
        i = stop - 1;
      } else if ((s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') || s[i] == ';') {
        while (i < s.size() && s[i] != '\n') s[i++] = ' ';
      }
    }
    return s;
  }

  // The first line with content must start with the version, and an instruction may follow on that
  // same line. An unsupported version stops parsing, since the register and instruction rules
  // depend on it. Other errors end only their own line, so one run can report several mistakes.
  void Parse() {
    std::string clean = StripComments();
    std::istringstream lines(clean);
    std::string raw;
    // The untouched lines, used only for messages. They match the stripped lines by number because
    // stripping keeps every line break.
    std::vector<std::string> original;
    {
      std::istringstream o{std::string(text_)};
      std::string l;
      while (std::getline(o, l)) original.push_back(Trim(l));
    }
    int number = 0;
    bool haveVersion = false;
    while (std::getline(lines, raw)) {
      ++number;
      std::string line = Trim(raw);
      if (line.empty()) continue;
      std::string shown = size_t(number - 1) < original.size() ? original[size_t(number - 1)] : line;
      if (!haveVersion) {
        haveVersion = true;
        size_t end = line.find_first_of(" \t");
        std::string token = Lower(line.substr(0, end));
        if (!ParseVersion(token)) {
          Error(number, "unknown or unsupported shader version \"" + token + "\"", shown);
          return;
        }
        line = end == std::string::npos ? "" : Trim(line.substr(end));
        if (line.empty()) continue;
      }
      ParseInstruction(number, line, shown);
    }
    if (!haveVersion) Error(number ? number : 1, "no shader version", "");
  }

  bool ParseVersion(std::string token) {
    // Both spellings are accepted: "ps.1.1" becomes "ps_1_1" before the lookup.
    std::replace(token.begin(), token.end(), '.', '_');
    static const std::map<std::string, Version> kVersions = {
        {"vs_1_1", {Stage::Vertex, 1, 1}}, {"ps_1_1", {Stage::Pixel, 1, 1}}, {"ps_1_2", {Stage::Pixel, 1, 2}},
        {"ps_1_3", {Stage::Pixel, 1, 3}},  {"ps_1_4", {Stage::Pixel, 1, 4}}, {"ps_2_0", {Stage::Pixel, 2, 0}},
    };
    auto it = kVersions.find(token);
    if (it == kVersions.end()) return false;
    version_ = it->second;
    return true;
  }

  // Turns one line into a record appended to the program. The text must be trimmed and non-empty,
  // as the first character is read at once. Any error returns before the append, so a rejected
  // line leaves no record.
  void ParseInstruction(int line, std::string text, const std::string& shown) {
    Instr in;
    in.line = line;
    in.text = shown;
    if (text[0] == '+') {
      // A paired (co-issued) instruction of the older pixel shaders; its halves write
      // different components and run one after the other here.
      if (!version_.ps1x() && !version_.ps14()) return Error(line, "paired instruction outside ps_1_x", shown);
      text = Trim(text.substr(1));
    }
    size_t end = text.find_first_of(" \t");
    std::string opword = Lower(text.substr(0, end));
    std::string rest = end == std::string::npos ? "" : text.substr(end);
    // White space is dropped inside operands too, so "1 - r0" arrives as "1-r0", the form
    // ParseSrc() recognises.
    std::vector<std::string> operands;
    {
      std::string cur;
      bool any = false;
      for (char c : rest) {
        if (c == ',') {
          operands.push_back(cur);
          cur.clear();
          any = true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
          cur += c;
        }
      }
      // Once a comma has been seen, the last piece is kept even if empty. That way "r0," yields an
      // empty second operand and is reported, while a bare "nop" yields no operands.
      if (any || !cur.empty()) operands.push_back(cur);
    }
    for (const auto& o : operands)
      if (o.empty()) return Error(line, "empty operand", shown);

    // The operation and its modifiers.
    size_t us = opword.find('_');
    // Splits at the first underscore: "mul_x2_sat" gives the operation "mul" and the suffix
    // "x2_sat". For dcl the suffix is a usage such as "texcoord0", so it is kept whole and not
    // read as modifiers.
    in.op = opword.substr(0, us);
    std::string suffix = us == std::string::npos ? "" : opword.substr(us + 1);
    if (in.op == "dcl") {
      in.usage = suffix;
      // Partial precision on a pixel shader's declaration: a hint that changes nothing here.
      if (version_.stage == Stage::Pixel) {
        if (in.usage == "pp") in.usage.clear();
        if (in.usage.size() > 3 && in.usage.compare(in.usage.size() - 3, 3, "_pp") == 0)
          in.usage.resize(in.usage.size() - 3);
      }
    } else if (!suffix.empty()) {
      std::istringstream parts(suffix);
      std::string m;
      // Suffixes may come in any order, but a second _sat or a second scale falls through to the
      // error, since the record has room for one of each.
      while (std::getline(parts, m, '_')) {
        if (m == "pp") {
          // Partial precision: a hint, without effect on GL's full-precision arithmetic.
        } else if (m == "sat" && !in.sat) {
          in.sat = true;
        } else if ((m == "x2" || m == "x4" || m == "d2") && in.shift == 0) {
          in.shift = m == "x2" ? 1 : m == "x4" ? 2 : -1;
        } else {
          return Error(line, "unknown instruction modifier \"_" + m + "\"", shown);
        }
      }
      // Applies to every suffix, _pp included. The vertex path of emission relies on this and
      // writes its lrp without saturation.
      if (version_.stage == Stage::Vertex) return Error(line, "instruction modifiers are for pixel shaders", shown);
    }

    // The operand count includes the destination. The arithmetic flag says whether saturation and
    // scaling are allowed, and the two stage flags say where the instruction exists.
    struct Shape {
      int operands;
      bool vertex, pixel, arithmetic;
    };
    static const std::map<std::string, Shape> kShapes = {
        {"nop", {0, true, true, false}},  {"def", {5, true, true, false}},    {"dcl", {1, true, true, false}},
        {"tex", {1, false, true, false}}, {"texld", {0, false, true, false}}, {"phase", {0, false, true, false}},
        {"mov", {2, true, true, true}},   {"add", {3, true, true, true}},     {"sub", {3, true, true, true}},
        {"mul", {3, true, true, true}},   {"mad", {4, true, true, true}},     {"dp3", {3, true, true, true}},
        {"dp4", {3, true, true, true}},   {"lrp", {4, true, true, true}},     {"min", {3, true, true, true}},
        {"max", {3, true, true, true}},   {"rcp", {2, true, true, true}},     {"rsq", {2, true, true, true}},
        {"cnd", {4, false, true, true}},  {"m4x4", {3, true, true, true}},
    };
    auto shape = kShapes.find(in.op);
    if (shape == kShapes.end()) return Error(line, "unknown instruction \"" + in.op + "\"", shown);
    const Shape& sh = shape->second;
    if ((version_.stage == Stage::Vertex && !sh.vertex) || (version_.stage == Stage::Pixel && !sh.pixel))
      return Error(line, "\"" + in.op + "\" is not an instruction of this shader version", shown);
    if ((in.sat || in.shift) && !sh.arithmetic)
      return Error(line, "instruction modifiers do not apply to \"" + in.op + "\"", shown);
    if (in.op == "texld") {
      // ps_1_4 takes a destination and coordinates, with the texture unit implied by the
      // destination; ps_2_0 names a sampler as well. The table has no single count for texld, so
      // it is checked here.
      int want = version_.ps20() ? 3 : 2;
      if (version_.ps1x()) return Error(line, "\"texld\" needs ps_1_4 or ps_2_0 (ps_1_1 to ps_1_3 use \"tex\")", shown);
      if (int(operands.size()) != want)
        return Error(line, "\"texld\" takes " + std::to_string(want) + " operands", shown);
    } else if (in.op == "tex") {
      if (!version_.ps1x()) return Error(line, "\"tex\" is an instruction of ps_1_1 to ps_1_3", shown);
    } else if (in.op == "phase") {
      if (!version_.ps14()) return Error(line, "\"phase\" is an instruction of ps_1_4", shown);
    }
    if (in.op != "texld" && int(operands.size()) != sh.operands)
      return Error(line, "\"" + in.op + "\" takes " + std::to_string(sh.operands) + " operands", shown);

    if (in.op == "def") {
      if (!ParseDst(operands[0], in.dst, line, shown)) return;
      if (in.dst.reg.file != File::Const || !in.dst.mask.empty())
        return Error(line, "\"def\" defines a constant register c#", shown);
      for (int i = 0; i < 4; ++i) {
        const std::string& t = operands[size_t(i) + 1];
        char* stop = nullptr;
        in.def[i] = std::strtof(t.c_str(), &stop);
        // A number must use up the whole operand, apart from one closing "f" as in "0.5f". If
        // strtof stops where it started, there was no number at all.
        if (stop == t.c_str() || (*stop && !((*stop == 'f' || *stop == 'F') && !stop[1])))
          return Error(line, "\"" + t + "\" is not a number", shown);
        // Constants of ps_1_1 to ps_1_4 range over -1..1.
        if (version_.ps1x() || version_.ps14()) in.def[i] = std::clamp(in.def[i], -1.0f, 1.0f);
      }
    } else if (in.op == "dcl") {
      if (!ParseDeclared(operands[0], in, line, shown)) return;
    } else if (sh.operands > 0 || in.op == "texld") {
      // The first operand is the destination and the rest are sources. texld has to be named in
      // the condition because its count in the table is 0.
      if (!ParseDst(operands[0], in.dst, line, shown)) return;
      for (size_t i = 1; i < operands.size(); ++i) {
        Src s;
        if (!ParseSrc(operands[i], s, line, shown)) return;
        in.src.push_back(s);
      }
    }
    code_.push_back(std::move(in));
  }

  // ---- operands

  std::optional<Reg> ParseReg(const std::string& token) {
    std::string t = Lower(token);
    // Succeeds only if everything after the prefix is digits and there is at least one. The bound
    // is tested before each new digit, so the value stays near one million at most and cannot
    // overflow an int.
    auto number = [&](size_t from, int& out) {
      if (from >= t.size()) return false;
      int v = 0;
      for (size_t i = from; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])) || v > 100000) return false;
        v = v * 10 + (t[i] - '0');
      }
      out = v;
      return true;
    };
    // Works on a lower-case copy, so "oPos" and "OPOS" are the same. The result says only that the
    // name is well formed; whether the version has that register is decided in InRange().
    Reg r{File::Temp};
    if (t == "opos") return Reg{File::OutPos};
    if (t == "ofog") return Reg{File::OutFog};
    if (t == "opts") return Reg{File::OutPts};
    if (t == "odepth") return Reg{File::OutDepth};
    struct Prefix {
      const char* text;
      File file;
    };
    static const Prefix kPrefixes[] = {{"od", File::OutColor}, {"ot", File::OutTex}, {"oc", File::OutPixel},
                                       {"r", File::Temp},      {"v", File::Input},   {"c", File::Const},
                                       {"t", File::TexCoord},  {"s", File::Sampler}};
    for (const auto& p : kPrefixes) {
      size_t n = std::char_traits<char>::length(p.text);
      if (t.compare(0, n, p.text) == 0 && number(n, r.index)) {
        r.file = p.file;
        // In ps_1_1 to ps_1_3, tex writes its sample into t# and later instructions read it from
        // there, so t# becomes a temporary. The letter keeps it apart from r#.
        if (r.file == File::TexCoord && version_.ps1x()) r = Reg{File::Temp, r.index, 't'};
        return r;
      }
    }
    return std::nullopt;
  }

  // The register numbers each version has.
  bool InRange(const Reg& r, bool& exists) {
    const bool vs = version_.stage == Stage::Vertex;
    // The limit is one past the highest valid number, and 0 means that the version lacks this kind
    // of register. In ps_1_4, r6 meets limit 6 and is out of range, while s0 meets limit 0 and
    // does not exist. The caller words its message from that difference.
    int limit = -1;
    switch (r.file) {
      case File::Temp:
        if (r.letter == 't')
          limit = 4;
        else
          limit = vs || version_.ps20() ? 12 : version_.ps14() ? 6 : 2;
        break;
      case File::Input:
        limit = vs ? 16 : 2;
        break;
      case File::Const:
        limit = vs ? 256 : version_.ps20() ? 32 : 8;
        break;
      case File::TexCoord:
        limit = version_.ps20() ? 8 : 6;
        break;
      case File::Sampler:
        limit = version_.ps20() ? 16 : 0;
        break;
      case File::OutPos:
      case File::OutFog:
      case File::OutPts:
        limit = vs ? 1 : 0;
        break;
      case File::OutColor:
        limit = vs ? 2 : 0;
        break;
      case File::OutTex:
        limit = vs ? 8 : 0;
        break;
      case File::OutPixel:
        limit = version_.ps20() ? 1 : 0;
        break;
      case File::OutDepth:
        limit = version_.ps20() ? 1 : 0;
        break;
    }
    exists = limit > 0;
    return r.index < limit;
  }

  bool CheckReg(const std::string& token, const Reg& r, int line, const std::string& shown) {
    bool exists = false;
    if (!InRange(r, exists)) {
      Error(line,
            exists ? "register \"" + token + "\" is out of range for this shader version"
                   : "register \"" + token + "\" does not exist in this shader version",
            shown);
      return false;
    }
    return true;
  }

  static bool IsOutput(File f) { return f >= File::OutPos; }

  // Reads a register with an optional write mask. A mask naming all four components, as "xyzw" or
  // "rgba", is stored as empty, so later code can test for a whole-register write by checking for
  // an empty mask.
  bool ParseDst(const std::string& token, Dst& d, int line, const std::string& shown) {
    size_t dot = token.find('.');
    std::string name = token.substr(0, dot);
    auto r = ParseReg(name);
    if (!r) return Error(line, "unknown register \"" + name + "\"", shown), false;
    if (!CheckReg(name, *r, line, shown)) return false;
    d.reg = *r;
    d.mask.clear();
    if (dot != std::string::npos) {
      std::string m = Lower(token.substr(dot + 1));
      const std::string order = "xyzw";
      size_t last = 0;
      bool first = true;
      for (char c : m) {
        char k = Component(c);
        size_t at = k ? order.find(k) : std::string::npos;
        // Letters must appear in rising order without repeats: "xz" passes, "zx" and "xx" do not.
        // The flag for the first letter is needed because x sits at position 0, which is also the
        // starting value of the last position.
        if (at == std::string::npos || (!first && at <= last))
          return Error(line, "bad write mask \"." + m + "\"", shown), false;
        d.mask += k;
        last = at;
        first = false;
      }
      if (m.empty()) return Error(line, "empty write mask", shown), false;
      if (d.mask == "xyzw") d.mask.clear();
    }
    return true;
  }

  // Reads one source operand: an optional "1-" or "-", the register, then modifiers and a swizzle.
  // Output registers are refused here, so the later passes need not consider them as sources.
  bool ParseSrc(const std::string& token, Src& s, int line, const std::string& shown) {
    std::string t = token;
    if (t.compare(0, 2, "1-") == 0) {
      s.complement = true;
      t = t.substr(2);
    } else if (!t.empty() && t[0] == '-') {
      s.negate = true;
      t = t.substr(1);
    }
    // The register, then modifiers and a swizzle in either order.
    size_t end = t.find_first_of("._");
    std::string name = t.substr(0, end);
    auto r = ParseReg(name);
    if (!r) return Error(line, "unknown register \"" + name + "\"", shown), false;
    if (!CheckReg(name, *r, line, shown)) return false;
    if (IsOutput(r->file)) return Error(line, "output register \"" + name + "\" cannot be read", shown), false;
    s.reg = *r;
    std::string rest = end == std::string::npos ? "" : t.substr(end);
    bool haveSwizzle = false;
    while (!rest.empty()) {
      size_t next = rest.find_first_of("._", 1);
      std::string part = Lower(rest.substr(1, next == std::string::npos ? std::string::npos : next - 1));
      if (rest[0] == '_') {
        if (part != "bx2" || s.bx2) return Error(line, "unknown source modifier \"_" + part + "\"", shown), false;
        s.bx2 = true;
      } else {
        if (haveSwizzle || part.empty() || part.size() > 4)
          return Error(line, "bad swizzle \"." + part + "\"", shown), false;
        for (char c : part) {
          char k = Component(c);
          if (!k) return Error(line, "bad swizzle \"." + part + "\"", shown), false;
          s.swizzle += k;
        }
        // Two or three letters go on with the last one.
        if (s.swizzle.size() > 1)
          while (s.swizzle.size() < 4) s.swizzle += s.swizzle.back();
        // An identity swizzle is stored as empty, so "c0.xyzw" still counts as a plain register in
        // the checks for matrices and samplers.
        if (s.swizzle == "xyzw") s.swizzle.clear();
        haveSwizzle = true;
      }
      rest = next == std::string::npos ? "" : rest.substr(next);
    }
    if (s.complement && (s.bx2 || s.negate)) return Error(line, "complement takes no other modifier", shown), false;
    return true;
  }

  // For vertex shaders this fills the table from register to usage, which Check() uses to find
  // undeclared inputs and Emit() uses to number the attributes. Pixel shader declarations are only
  // validated, as nothing is generated from them.
  bool ParseDeclared(const std::string& token, Instr& in, int line, const std::string& shown) {
    if (!ParseDst(token, in.dst, line, shown)) return false;
    const File f = in.dst.reg.file;
    if (version_.stage == Stage::Vertex) {
      if (f != File::Input) return Error(line, "vertex shaders declare input registers v#", shown), false;
      static const std::map<std::string, BYTE> kUsages = {
          {"position", D3DDECLUSAGE_POSITION},
          {"blendweight", D3DDECLUSAGE_BLENDWEIGHT},
          {"blendindices", D3DDECLUSAGE_BLENDINDICES},
          {"normal", D3DDECLUSAGE_NORMAL},
          {"psize", D3DDECLUSAGE_PSIZE},
          {"texcoord", D3DDECLUSAGE_TEXCOORD},
          {"tangent", D3DDECLUSAGE_TANGENT},
          {"binormal", D3DDECLUSAGE_BINORMAL},
          {"positiont", D3DDECLUSAGE_POSITIONT},
          {"color", D3DDECLUSAGE_COLOR},
          {"fog", D3DDECLUSAGE_FOG},
      };
      std::string u = in.usage;
      // Separates trailing digits from the usage: "texcoord3" gives "texcoord" and 3, and no
      // digits mean index 0, so "position" and "position0" are the same usage.
      size_t digits = u.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(u[digits - 1]))) --digits;
      auto it = kUsages.find(u.substr(0, digits));
      int index = digits < u.size() ? std::atoi(u.c_str() + digits) : 0;
      if (it == kUsages.end() || index > 15)
        return Error(line, "unknown declaration usage \"dcl_" + u + "\"", shown), false;
      // The mapping has to be one to one: a usage with its index may feed one register, and a
      // register may have one usage.
      for (const auto& d : declared_)
        if (d.second.first == it->second && d.second.second == index)
          return Error(line, "usage declared twice", shown), false;
      if (declared_.count(in.dst.reg.index)) return Error(line, "register declared twice", shown), false;
      declared_[in.dst.reg.index] = {it->second, BYTE(index)};
      return true;
    }
    if (!version_.ps20()) return Error(line, "\"dcl\" needs ps_2_0 in pixel shaders", shown), false;
    if (f == File::Sampler) {
      // Emission writes the 2D target in every texture instruction, so another sampler type would
      // be sampled wrongly.
      if (in.usage != "2d") return Error(line, "only 2D samplers are supported (dcl_2d)", shown), false;
      return true;
    }
    if ((f != File::TexCoord && f != File::Input) || !in.usage.empty())
      return Error(line, "pixel shaders declare t#, v# and samplers s#", shown), false;
    return true;
  }

  // ---- checks over the whole program

  void Check() {
    // Registers written so far in program order. A masked write marks the whole register. Errors
    // found in this pass do not stop it, so all instructions are examined.
    std::set<Reg> written;
    for (const Instr& in : code_) {
      if (in.op == "def" || in.op == "dcl") {
        if (in.op == "def") {
          // Defined again: the last definition holds (all of them take effect before the
          // first instruction runs).
          defs_[in.dst.reg.index] = {in.def[0], in.def[1], in.def[2], in.def[3]};
        }
        continue;
      }
      if (in.op == "nop" || in.op == "phase") continue;
      // Sources are tested before the destination is added to the set, so "add r0, r0, c0" is an
      // error when nothing wrote r0 earlier.
      for (const Src& s : in.src) {
        if (s.reg.file == File::Input && version_.stage == Stage::Vertex && !declared_.count(s.reg.index))
          Error(in.line, "input register v" + std::to_string(s.reg.index) + " is not declared", in.text);
        // An unwritten temporary holds whatever the last program left there.
        if (s.reg.file == File::Temp && !written.count(s.reg))
          Error(in.line, std::string(1, s.reg.letter) + std::to_string(s.reg.index) + " is read before it is written",
                in.text);
        if (s.reg.file == File::Sampler && in.op != "texld") Error(in.line, "samplers are only read by texld", in.text);
      }
      if (in.op == "tex") {
        if (in.dst.reg.file != File::Temp || in.dst.reg.letter != 't' || !in.dst.mask.empty())
          Error(in.line, "\"tex\" writes a whole texture register t#", in.text);
      } else if (in.op == "texld") {
        CheckTexld(in);
      } else {
        const File f = in.dst.reg.file;
        // Vertex shaders may write temporaries and any output. Pixel shaders may write
        // temporaries, oC0 and oDepth; the last two exist only in ps_2_0, since parsing has
        // already refused them for 1.x.
        bool okDst = f == File::Temp ||
                     (version_.stage == Stage::Vertex ? IsOutput(f) : f == File::OutPixel || f == File::OutDepth);
        if (!okDst) Error(in.line, "this register cannot be written", in.text);
        if (in.op == "m4x4") {
          if (in.src[1].reg.file != File::Const || in.src[1].negate || in.src[1].complement || in.src[1].bx2 ||
              !in.src[1].swizzle.empty())
            Error(in.line, "\"m4x4\" takes its matrix from plain constant registers", in.text);
          else if (in.src[1].reg.index + 3 >= (version_.stage == Stage::Vertex ? 256 : version_.ps20() ? 32 : 8))
            Error(in.line, "\"m4x4\" matrix runs past the last constant", in.text);
          // Emission writes the result one component at a time, so with a shared register the
          // later rows would read a source that had already changed.
          if (in.src[0].reg == in.dst.reg) Error(in.line, "\"m4x4\" cannot write its own source", in.text);
        }
        // A swizzle of one letter or none passes; with none, emission reads w. "xx" is refused
        // too, because parsing has already widened it to four letters.
        if ((in.op == "rcp" || in.op == "rsq") && in.src[0].swizzle.size() > 1)
          Error(in.line, "\"" + in.op + "\" reads one component (a swizzle of one letter)", in.text);
        if ((f == File::OutFog || f == File::OutPts) && !in.dst.mask.empty() && in.dst.mask != "x")
          Error(in.line, "this output has one component", in.text);
        if (f == File::OutDepth && in.op != "mov") Error(in.line, "oDepth is written by mov", in.text);
      }
      written.insert(in.dst.reg);
    }
    // Each stage has one result that must be produced: the position for vertex shaders, oC0 for
    // ps_2_0, and r0 for the 1.x pixel shaders, where emission copies r0 to the output colour.
    if (version_.stage == Stage::Vertex && !written.count(Reg{File::OutPos}))
      Error(LastLine(), "oPos is never written", "");
    if (version_.ps20() && !written.count(Reg{File::OutPixel})) Error(LastLine(), "oC0 is never written", "");
    if (!version_.ps20() && version_.stage == Stage::Pixel && !written.count(Reg{File::Temp, 0, 'r'}))
      Error(LastLine(), "r0 is never written", "");
  }

  void CheckTexld(const Instr& in) {
    if (in.dst.reg.file != File::Temp || !in.dst.mask.empty())
      return Error(in.line, "\"texld\" writes a whole temporary register r#", in.text);
    const Src& coord = in.src[0];
    // Without modifiers, the coordinate operand can be placed straight into the texture
    // instruction with no scratch register.
    if (coord.negate || coord.complement || coord.bx2)
      return Error(in.line, "texture coordinates take no modifier", in.text);
    if (coord.reg.file != File::TexCoord && coord.reg.file != File::Temp)
      return Error(in.line, "texture coordinates come from t# or r#", in.text);
    if (version_.ps20()) {
      const Src& s = in.src[1];
      if (s.reg.file != File::Sampler || s.negate || s.complement || s.bx2 || !s.swizzle.empty())
        return Error(in.line, "the third operand of \"texld\" is a sampler s#", in.text);
    } else if (in.dst.reg.index >= 6) {
      Error(in.line, "no texture stage for this register", in.text);
    }
  }

  int LastLine() const { return code_.empty() ? 1 : code_.back().line; }

  // ---------------------------------------------------------------- emission

  std::string Name(const Reg& r) {
    // Does more than build a string: it also records the temporaries and clamped constants in use,
    // which Emit() later declares. Registers named in the body have to go through here, or the
    // program would refer to undeclared names.
    const bool vs = version_.stage == Stage::Vertex;
    const std::string n = std::to_string(r.index);
    switch (r.file) {
      case File::Temp:
        temps_.insert(std::string(1, r.letter) + n);
        return std::string(1, r.letter) + n;
      case File::Input:
        // The attribute number must already have been assigned at the start of Emit(). Check() has
        // made sure that the register was declared.
        if (vs) return "vertex.attrib[" + std::to_string(attribute_[r.index]) + "]";
        return r.index == 0 ? "fragment.color.primary" : "fragment.color.secondary";
      case File::Const:
        // A constant defined in the shader hides the device's constant of the same number. This
        // also holds for matrix rows, whose numbers do not appear in the source.
        if (defs_.count(r.index)) return "c" + n;
        if (version_.ps1x() || version_.ps14()) {
          // Set through the device, shared with every program: held to -1..1 here.
          clampedEnv_.insert(r.index);
          return "vtc" + n;
        }
        return "program.env[" + n + "]";
      case File::TexCoord:
        return "fragment.texcoord[" + n + "]";
      case File::Sampler:
        return "texture[" + n + "]";
      case File::OutPos:
        return "result.position";
      case File::OutColor:
        return r.index == 0 ? "result.color" : "result.color.secondary";
      case File::OutTex:
        return "result.texcoord[" + n + "]";
      case File::OutFog:
        return "result.fogcoord";
      case File::OutPts:
        return "result.pointsize";
      case File::OutPixel:
        return "result.color";
      case File::OutDepth:
        return "result.depth";
    }
    return "";
  }

  // Scalar outputs: fog and point size in x, depth in z.
  std::string Mask(const Dst& d) {
    if (d.reg.file == File::OutFog || d.reg.file == File::OutPts) return "x";
    if (d.reg.file == File::OutDepth) return "z";
    return d.mask;
  }

  std::string DstText(const Dst& d) {
    std::string mask = Mask(d);
    return Name(d.reg) + (mask.empty() ? "" : "." + mask);
  }

  // A source as an ARB operand; modifiers ARB has no form for are worked out into a
  // scratch register first.
  std::string SrcText(const Src& s, int slot, const std::string& forcedSwizzle = "") {
    // The swizzle is applied as the register is read, so a scratch register already holds the
    // components in their final order and is returned without one.
    std::string swz = forcedSwizzle.empty() ? s.swizzle : forcedSwizzle;
    std::string reg = Name(s.reg) + (swz.empty() ? "" : "." + swz);
    if (!s.bx2 && !s.complement) return (s.negate ? "-" : "") + reg;
    std::string scratch = "vts" + std::to_string(slot);
    // Records the count of scratch registers to declare, not the slot. Operands use slots 0 to 2,
    // so two modified operands do not overwrite each other; slot 3 serves lrp and cnd, and slot 4
    // holds results waiting to be scaled.
    scratch_ = std::max(scratch_, slot + 1);
    if (s.bx2)
      body_ += "MAD " + scratch + ", " + reg + ", vtk.x, -vtk.w;\n";
    else
      body_ += "SUB " + scratch + ", vtk.w, " + reg + ";\n";
    return (s.negate ? "-" : "") + scratch;
  }

  // A shifted result is made in a scratch register (outputs cannot be read back), then
  // scaled into the destination, saturated there when asked.
  void Finish(const Instr& in) {
    // The constant vtk holds 2, 4, 0.5 and 1, so x, y and z are the factors for x2, x4 and d2.
    // Saturation has to follow the scaling: 1.5 with _x2_sat becomes 3 and then 1, whereas
    // saturating first would leave 2.
    if (in.shift == 0) return;
    const char* factor = in.shift == 1 ? "vtk.x" : in.shift == 2 ? "vtk.y" : "vtk.z";
    body_ += std::string(in.sat ? "MUL_SAT " : "MUL ") + DstText(in.dst) + ", vts4, " + factor + ";\n";
  }

  void EmitArithmetic(const Instr& in) {
    // Saturation goes on the last instruction that writes the destination.
    const std::string sat = in.sat && in.shift == 0 ? "_SAT" : "";
    std::string base = Name(in.dst.reg);
    // With a scale, the operation writes to vts4 under the same mask as the real destination, and
    // Finish() copies it over. Each path below must therefore end in Finish(), or the result would
    // stay in the scratch register.
    if (in.shift) {
      base = "vts4";
      scratch_ = std::max(scratch_, 5);
    }
    const std::string mask = Mask(in.dst);
    const std::string dst = base + (mask.empty() ? "" : "." + mask);
    static const std::map<std::string, std::string> kDirect = {
        {"mov", "MOV"}, {"add", "ADD"}, {"sub", "SUB"}, {"mul", "MUL"}, {"mad", "MAD"}, {"dp3", "DP3"},
        {"dp4", "DP4"}, {"min", "MIN"}, {"max", "MAX"}, {"rcp", "RCP"}, {"rsq", "RSQ"},
    };
    if (in.op == "m4x4") {
      std::string v = SrcText(in.src[0], 0);
      std::string mask = in.dst.mask.empty() ? "xyzw" : in.dst.mask;
      // One DP4 for each written component, with the row picked by the component and not by a
      // running count. A mask of "xw" with matrix c4 uses c4 for x and c7 for w.
      for (char c : mask) {
        Reg row = in.src[1].reg;
        row.index += c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3;
        body_ += "DP4" + sat + " " + base + "." + c + ", " + v + ", " + Name(row) + ";\n";
      }
      Finish(in);
      return;
    }
    if (in.op == "rcp" || in.op == "rsq") {
      // ARB scalar instructions need an explicit component, and w is taken when the source names
      // none.
      std::string one = in.src[0].swizzle.empty() ? "w" : in.src[0].swizzle;
      // SrcText() may append its own instruction to the body. It runs while the right side is
      // being built, so that preparation lands ahead of this instruction.
      body_ += kDirect.at(in.op) + sat + " " + dst + ", " + SrcText(in.src[0], 0, one) + ";\n";
      Finish(in);
      return;
    }
    std::vector<std::string> ops;
    // All operands are worked out before the instruction text is appended, so their scratch
    // registers are filled first.
    for (size_t i = 0; i < in.src.size(); ++i) ops.push_back(SrcText(in.src[i], int(i)));
    if (in.op == "lrp") {
      if (version_.stage == Stage::Pixel) {
        body_ += "LRP" + sat + " " + dst + ", " + ops[0] + ", " + ops[1] + ", " + ops[2] + ";\n";
      } else {
        // No LRP in vertex programs: s2 + s0 * (s1 - s2).
        scratch_ = std::max(scratch_, 4);
        // The difference goes to vts3 and not to the destination, which may also be one of the
        // sources. With s0 = 0.25, s1 = 8 and s2 = 4 the result is 4 + 0.25 * 4 = 5.
        body_ += "SUB vts3, " + ops[1] + ", " + ops[2] + ";\n";
        body_ += "MAD " + dst + ", " + ops[0] + ", vts3, " + ops[2] + ";\n";
      }
    } else if (in.op == "cnd") {
      // s0 > 0.5 ? s1 : s2, as "0.5 - s0 < 0".
      scratch_ = std::max(scratch_, 4);
      // CMP takes its second operand where the first is below zero. A value of 0.75 gives -0.25
      // and selects s1; exactly 0.5 gives 0 and selects s2.
      body_ += "SUB vts3, vtk.z, " + ops[0] + ";\n";
      body_ += "CMP" + sat + " " + dst + ", vts3, " + ops[1] + ", " + ops[2] + ";\n";
    } else {
      std::string line = kDirect.at(in.op) + sat + " " + dst;
      for (const auto& o : ops) line += ", " + o;
      body_ += line + ";\n";
    }
    Finish(in);
  }

  void Emit() {
    const bool vs = version_.stage == Stage::Vertex;
    if (vs) {
      // Position first: generic attribute 0 is what makes GL draw.
      BYTE next = 0;
      // If v0 is a normal, v1 a texcoord and v3 the position, v3 gets attribute 0, v0 gets 1 and
      // v1 gets 2. The second loop skips what the first one assigned and goes on in register
      // order.
      for (const auto& d : declared_)
        if (d.second.first == D3DDECLUSAGE_POSITION && d.second.second == 0) attribute_[d.first] = next++;
      for (const auto& d : declared_)
        if (!attribute_.count(d.first)) attribute_[d.first] = next++;
      // Passed on with the program text, so that vertex data can be matched to the attribute
      // numbers by usage.
      for (const auto& d : declared_) inputs_.push_back({d.second.first, d.second.second, attribute_[d.first]});
    }
    for (const Instr& in : code_) {
      if (in.op == "def" || in.op == "dcl" || in.op == "nop" || in.op == "phase") continue;
      if (in.op == "tex") {
        // The register number does three jobs: "tex t1" reads coordinate set 1, samples unit 1 and
        // stores the result in t1.
        const std::string n = std::to_string(in.dst.reg.index);
        body_ += "TEX " + Name(in.dst.reg) + ", fragment.texcoord[" + n + "], texture[" + n + "], 2D;\n";
      } else if (in.op == "texld") {
        std::string unit = version_.ps20() ? std::to_string(in.src[1].reg.index) : std::to_string(in.dst.reg.index);
        body_ += "TEX " + Name(in.dst.reg) + ", " + SrcText(in.src[0], 0) + ", texture[" + unit + "], 2D;\n";
      } else {
        EmitArithmetic(in);
      }
    }
    // The 1.x pixel shaders have no output register; their result is whatever r0 holds at the end.
    if (version_.stage == Stage::Pixel && !version_.ps20()) body_ += "MOV result.color, r0;\n";

    // Put together only now, since the sets of temporaries, scratch registers and clamped
    // constants are complete only once the body has been generated.
    std::string head = vs ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n";
    head += "PARAM vtk = {2, 4, 0.5, 1};\n";
    for (const auto& d : defs_) {
      std::ostringstream p;
      // Nine significant digits are enough for a float to survive the trip through text unchanged.
      p.precision(9);
      p << "PARAM c" << d.first << " = {" << d.second[0] << ", " << d.second[1] << ", " << d.second[2] << ", "
        << d.second[3] << "};\n";
      head += p.str();
    }
    for (const auto& t : temps_) head += "TEMP " + t + ";\n";
    for (int i = 0; i < scratch_; ++i) head += "TEMP vts" + std::to_string(i) + ";\n";
    // The clamp is part of the program, ahead of its body, so it acts on the values set at the
    // time of drawing and the shader need not be assembled again when a constant changes.
    for (int c : clampedEnv_) {
      const std::string n = std::to_string(c);
      head += "TEMP vtc" + n + ";\nMAX vtc" + n + ", program.env[" + n + "], -vtk.w;\nMIN vtc" + n + ", vtc" + n +
              ", vtk.w;\n";
    }
    program_ = head + body_ + "END\n";
  }

  std::string_view text_;
  std::string name_;
  std::string errors_;
  // A placeholder until ParseVersion() succeeds; no instruction is parsed before that.
  Version version_{Stage::Pixel, 1, 1};
  std::vector<Instr> code_;
  // Filled during Check(), so Name() gives correct results only after that pass has finished.
  std::map<int, std::array<float, 4>> defs_;
  std::map<int, std::pair<BYTE, BYTE>> declared_;  // v# -> usage, usage index
  std::map<int, BYTE> attribute_;                  // v# -> vertex.attrib[n]
  std::vector<d3d::ShaderInput> inputs_;
  // A set, so a temporary used many times is declared once.
  std::set<std::string> temps_;
  int scratch_ = 0;
  std::set<int> clampedEnv_;  // c# of ps_1_x read from the device's constants
  std::string body_, program_;
};

}  // namespace

// The assembler lives only for this expression, which keeps its view of the text valid throughout.
// The name serves only as the prefix of error messages.
AssembledShader AssembleShaderText(std::string_view text, const std::string& name) {
  return Assembler(text, name).Run();
}

}  // namespace plat::d3dx
