/*
 * Maps engine paths onto a case-sensitive file system and does the file work on the result.
 * NativePath converts the text, then ResolvePath tries the exact name and searches folder by
 * folder only when that fails; the file and folder functions after it start from its answer.
 * Relative results depend on the current folder, so EnterProgramFolder has to run before paths
 * meant to be relative to the program are used.
 */
#include "platform/win/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win/text.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

bool Exists(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0;
}

// Every entry of `dir` whose name equals `name` ignoring case (Windows-1251 rules on the
// engine side, so Cyrillic names match too); an exact match comes first.
std::vector<std::string> MatchesNoCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // A folder that cannot be opened, or a plain file in its place, gives no matches, which
  // ResolveFrom takes as a dead end.
  if (!d) return found;
  std::string want = Utf8ToCp1251(name);
  while (dirent* e = ::readdir(d)) {
    if (Cp1251EqualNoCase(Utf8ToCp1251(e->d_name), want)) {
      if (name == e->d_name)
        found.insert(found.begin(), e->d_name);
      else
        found.push_back(e->d_name);
    }
  }
  ::closedir(d);
  return found;
}

std::string Join(const std::string& dir, const std::string& name) {
  // No slash after an empty dir, or a relative path would turn into one under the root.
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The deepest existing resolution found so far: `depth` components resolved to `dir`.
struct Prefix {
  size_t depth = 0;
  std::string dir;
};

// Resolves components[i..] under `dir`. Two folders whose names differ only in case can
// both exist here, so a dead end under one tries the others; the deepest one reached is
// kept in `best` for names that do not exist yet.
bool ResolveFrom(const std::string& dir, const std::vector<std::string>& comps, size_t i, std::string& out,
                 Prefix& best) {
  // Strictly greater, so of several folders reached at the same depth the first one tried is kept.
  if (i > best.depth) best = {i, dir};
  if (i == comps.size()) {
    out = dir;
    return true;
  }
  const std::string& comp = comps[i];
  if (comp == "." || comp == "..") return ResolveFrom(Join(dir, comp), comps, i + 1, out, best);
  for (const std::string& name : MatchesNoCase(dir, comp))
    if (ResolveFrom(Join(dir, name), comps, i + 1, out, best)) return true;
  return false;
}

bool g_inProgramFolder = false;

}  // namespace

std::string ProgramFolderNative() {
  // Worked out on the first call and kept, so a later change of the current folder does not alter
  // the answer, even when the link could not be read and the current folder was used.
  static const std::string folder = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path().string();
    return exe.parent_path().string();
  }();
  return folder;
}

bool EnterProgramFolder(std::string* error) {
  if (::chdir(ProgramFolderNative().c_str()) != 0) {
    if (error) *error = "cannot enter \"" + ProgramFolderNative() + "\": " + std::strerror(errno);
    return false;
  }
  g_inProgramFolder = true;
  return true;
}

std::string ProgramFolder() { return g_inProgramFolder ? std::string(".") : ProgramFolderNative(); }

std::string NativePath(std::string_view enginePath) {
  std::string p = Cp1251ToUtf8(enginePath);
  // Bytes of a multi-byte UTF-8 sequence are 0x80 or above, so this bytewise swap cannot hit the
  // middle of a letter.
  for (char& c : p)
    if (c == '\\') c = '/';
  // Collapse doubled separators ("logs\\/x" happens when folders and names are joined).
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string ResolvePath(std::string_view enginePath) {
  std::string native = NativePath(enginePath);
  // The exact name costs one stat call; the folder listings below are read only when it is
  // missing.
  if (native.empty() || Exists(native)) return native;

  std::vector<std::string> comps;
  size_t pos = 0;
  std::string root;
  if (native[0] == '/') {
    root = "/";
    pos = 1;
  }
  // Empty pieces are skipped, so "Data/" gives just {"Data"}. After the last piece next is the
  // size, pos becomes size + 1 and the loop ends.
  while (pos <= native.size()) {
    size_t next = native.find('/', pos);
    if (next == std::string::npos) next = native.size();
    if (next > pos) comps.push_back(native.substr(pos, next - pos));
    pos = next + 1;
  }
  std::string resolved;
  Prefix best{0, root};
  // For "Data/New/a.txt" where only "data" exists, the search stops with best = {1, "data"}; the
  // loop then appends comps 1 and 2, giving "data/New/a.txt".
  if (!ResolveFrom(root, comps, 0, resolved, best)) {
    resolved = best.dir;
    for (size_t i = best.depth; i < comps.size(); ++i) resolved = Join(resolved, comps[i]);
  }
  // Splitting dropped the trailing separator, so it is put back here.
  if (native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

bool FileExists(std::string_view enginePath) {
  struct stat st;
  return ::stat(ResolvePath(enginePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view enginePath) {
  struct stat st;
  return ::stat(ResolvePath(enginePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(std::string_view enginePath) {
  std::string native = ResolvePath(enginePath);
  std::error_code ec;
  fs::create_directories(native, ec);
  // Asks for the final state, because create_directories also returns false when the folder was
  // already there.
  return fs::is_directory(native, ec);
}

bool ReadWholeFile(std::string_view enginePath, std::string& out, std::string* error) {
  std::string native = ResolvePath(enginePath);
  std::ifstream in(native, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open \"" + native + "\": " + std::strerror(errno);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // For an empty file the insertion above sets the fail bit of ss, but str() still gives "", so
  // the result is an empty string and true.
  out = ss.str();
  return true;
}

bool WriteFileAtomic(std::string_view enginePath, std::string_view data, std::string* error) {
  std::string target = ResolvePath(enginePath);
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep two writers of one target off each other's temporary file.
  // It sits in the target's folder because rename cannot cross file systems.
  std::string tmp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " \"" + target + "\": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create a temporary file for");
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("cannot write");
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    p += n;
    left -= size_t(n);
  }
  // Flushed before the rename, so that the target's name does not come to stand for data that has
  // not reached the disk. EINVAL means that the descriptor does not support syncing and is let
  // pass.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    ::close(fd);
    return fail("cannot flush");
  }
  if (::close(fd) != 0) return fail("cannot close");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot replace");
  return true;
}

// Compares whole components, so "/a/database" is not inside "/a/data" although the text begins the
// same. The root counts as inside itself, and the path need not exist yet, since weakly_canonical
// accepts a missing tail.
bool IsInsideFolder(std::string_view root, std::string_view path) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(ResolvePath(root), ec), ec);
  if (ec) return false;
  fs::path p = fs::weakly_canonical(fs::absolute(ResolvePath(path), ec), ec);
  if (ec) return false;
  auto ri = r.begin(), pi = p.begin();
  for (; ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator of the root
    if (pi == p.end() || *ri != *pi) return false;
  }
  return true;
}

}  // namespace plat
