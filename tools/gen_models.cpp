// Builds the demo's .cm models from the description in tools/models/ through the engine's
// own model writer: gen_models <description> <data folder>.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineError.h"
#include "platform/win/paths.h"
#include "render/CM_File.h"

namespace {

// Turns a text description into model files, one command a line. main passes each line to
// Generator::Command, which keeps one scene open at a time: a "model" line saves the scene before
// it and opens the next, and the end of the input saves the last. Solid shapes are built as a Mesh
// by Box or Ellipsoid, with AddTri settling the winding, and AddObject copies the mesh into an
// engine object and applies the options. A bad line sets a flag that makes the exit code 1, but
// reading goes on, so one run can report several errors.
struct Vec {
  float x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector has no direction, so it gives straight up instead of dividing by zero.
Vec Normalized(Vec v) {
  float l = std::sqrt(Dot(v, v));
  return l > 0 ? Vec{v.x / l, v.y / l, v.z / l} : Vec{0, 1, 0};
}

// Vectors are rows here (v' = v M), so the translation stands in the fourth row.
D3DMATRIX Identity(Vec t = {0, 0, 0}) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = t.x;
  m._42 = t.y;
  m._43 = t.z;
  return m;
}

// One turn around y over `keys` keys, `framesPerKey` frames apart. The track's first and
// last frame go into its first two values as raw 32-bit reals.
//
// A geometry object's matrix has no translation (its vertices are where the model puts
// them), so its keys turn it about its centre `at`: v' = (v - at) R + at. A helper, light
// or camera stands at its matrix's translation, so its keys turn it in place there.
CMAnimationDesc Turn(const std::string& name, int keys, Vec at = {0, 0, 0}, int framesPerKey = 10,
                     bool aboutCentre = false) {
  CMAnimationDesc a;
  a.name = name;
  // The first key is at frame 0, so 5 keys 10 frames apart end at frame 40, not 50.
  const float lastFrame = float(keys > 1 ? (keys - 1) * framesPerKey : 0);
  a.values[0] = std::bit_cast<uint32_t>(0.0f);
  a.values[1] = std::bit_cast<uint32_t>(lastFrame);
  for (int k = 0; k < keys; ++k) {
    // Dividing by keys - 1 makes the last key repeat the first one's pose, so a looped track
    // closes: 5 keys stand at 0, 90, 180, 270 and 360 degrees. A single key would divide by zero
    // and gets angle 0.
    float angle = keys > 1 ? 6.2831853f * float(k) / float(keys - 1) : 0.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    CMAnimKeyDesc key;
    key.value1 = uint32_t(k * framesPerKey);
    key.matrix = Identity(at);
    // With row vectors this gives x' = x c + z s and z' = -x s + z c, so a quarter turn takes +x
    // to -z. The translation of an object turned about its centre uses the same two formulas and
    // must change with these signs.
    key.matrix._11 = key.matrix._33 = c;
    key.matrix._13 = -s;
    key.matrix._31 = s;
    if (aboutCentre) {
      // at - at R
      key.matrix._42 = 0;
      // For a centre at x = 2, z = 0 and a quarter turn (c = 0, s = 1) this gives a translation of
      // x = 2, z = 2. The centre itself then turns to z = -2 and is moved back to x = 2, z = 0, so
      // it stays in place.
      key.matrix._41 = at.x - (at.x * c + at.z * s);
      key.matrix._43 = at.z - (-at.x * s + at.z * c);
    }
    a.keys.push_back(key);
  }
  return a;
}

// All material slots index the one shared vertex list, three indices to a triangle.
struct Mesh {
  std::vector<D3DVERTEX> verts;
  std::vector<std::vector<uint32_t>> byMaterial;  // triangles per material slot
  Vec center{}, min{}, max{};
};

// Adds a triangle turned so that (b - a) x (c - a) points outward. The camera's
// projection mirrors the screen's x, which shows such a triangle counter-clockwise from
// outside; materials cull clockwise triangles, so that is the side they draw.
void AddTri(Mesh& m, size_t slot, uint32_t a, uint32_t b, uint32_t c) {
  auto pos = [&](uint32_t i) { return Vec{m.verts[i].x, m.verts[i].y, m.verts[i].z}; };
  auto nrm = [&](uint32_t i) { return Vec{m.verts[i].nx, m.verts[i].ny, m.verts[i].nz}; };
  // The sum of the three vertex normals stands for the outward side, so vertices need their
  // normals before AddTri is called. Callers may then give the corners in either order.
  Vec n = nrm(a);
  n = {n.x + nrm(b).x + nrm(c).x, n.y + nrm(b).y + nrm(c).y, n.z + nrm(b).z + nrm(c).z};
  // Left unnormalized: only its sign against n and whether it is zero matter.
  Vec face = Cross(Sub(pos(b), pos(a)), Sub(pos(c), pos(a)));
  if (Dot(face, face) == 0.0f) return;  // a pole's degenerate triangle
  if (Dot(face, n) < 0) std::swap(b, c);
  m.byMaterial[slot].insert(m.byMaterial[slot].end(), {a, b, c});
}

// `s` holds full edge lengths. Each face has four vertices of its own, 24 in all, because corners
// shared between faces could not carry separate flat normals and texture coordinates.
Mesh Box(Vec c, Vec s, size_t materials) {
  Mesh m;
  m.byMaterial.resize(materials);
  m.center = c;
  const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      Vec n = {axes[axis].x * float(sign), axes[axis].y * float(sign), axes[axis].z * float(sign)};
      Vec u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
      uint32_t first = uint32_t(m.verts.size());
      for (int k = 0; k < 4; ++k) {
        // The corners go round the face: (-,-), (+,-), (+,+), (-,+). The two triangles below share
        // the diagonal from corner 0 to corner 2 and rely on this order.
        float du = (k == 1 || k == 2) ? 0.5f : -0.5f, dv = (k >= 2) ? 0.5f : -0.5f;
        // n, u and v are three different axes, so each component of the sum is +0.5 or -0.5 before
        // scaling. With c.x = 1 and s.x = 4, x comes out as -1 or 3.
        Vec p = {c.x + (n.x * 0.5f + u.x * du + v.x * dv) * s.x, c.y + (n.y * 0.5f + u.y * du + v.y * dv) * s.y,
                 c.z + (n.z * 0.5f + u.z * du + v.z * dv) * s.z};
        m.verts.push_back({p.x, p.y, p.z, n.x, n.y, n.z, du + 0.5f, dv + 0.5f});
      }
      // With one material the whole box uses slot 0; slots past the second stay empty.
      size_t slot = (axis == 1 && materials > 1) ? 1 : 0;  // top and bottom
      AddTri(m, slot, first, first + 1, first + 2);
      AddTri(m, slot, first, first + 2, first + 3);
    }
  m.min = {c.x - s.x / 2, c.y - s.y / 2, c.z - s.z / 2};
  m.max = {c.x + s.x / 2, c.y + s.y / 2, c.z + s.z / 2};
  return m;
}

// `r` holds radii, so the same three numbers make an ellipsoid twice as wide as a box. Every
// radius must be non-zero, since the normals divide by it. Each ring repeats its first position as
// its last vertex, so the texture can run to 1 at the seam instead of jumping back to 0.
Mesh Ellipsoid(Vec c, Vec r, int segments, int rings, size_t materials) {
  Mesh m;
  m.byMaterial.resize(materials);
  m.center = c;
  for (int i = 0; i <= rings; ++i) {
    float theta = 3.14159265f * float(i) / float(rings);
    for (int j = 0; j <= segments; ++j) {
      float phi = 6.2831853f * float(j) / float(segments);
      Vec d = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      // On a stretched sphere the normal is not the direction from the centre; dividing by the
      // radii corrects it. With radii 2, 1, 2 a direction of (0.71, 0.71, 0) gives about (0.45,
      // 0.89, 0), steeper, as a flattened top needs.
      Vec n = Normalized({d.x / r.x, d.y / r.y, d.z / r.z});
      m.verts.push_back({c.x + d.x * r.x, c.y + d.y * r.y, c.z + d.z * r.z, n.x, n.y, n.z,
                         float(j) / float(segments), float(i) / float(rings)});
    }
  }
  // A ring takes segments + 1 vertices because of the repeated seam vertex.
  auto at = [&](int i, int j) { return uint32_t(i * (segments + 1) + j); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      // The division is whole: 8 rings give a cap of 2 bands, while 2 rings give none and leave
      // slot 1 empty.
      size_t slot = (materials > 1 && i < rings / 3) ? 1 : 0;  // the upper cap
      AddTri(m, slot, at(i, j), at(i + 1, j), at(i + 1, j + 1));
      AddTri(m, slot, at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  m.min = {c.x - r.x, c.y - r.y, c.z - r.z};
  m.max = {c.x + r.x, c.y + r.y, c.z + r.z};
  return m;
}

// `scene` is null between models, `meshes` covers the open model only, and `failed` is never
// cleared once set.
struct Generator {
  std::string outDir;
  CMSceneClass* scene = nullptr;
  std::string path;
  std::map<std::string, Mesh> meshes;  // by object name, for morph targets
  int line = 0;
  bool failed = false;

  // Returns nothing, so that void methods can report and leave in one statement.
  void Fail(const std::string& why) {
    std::fprintf(stderr, "gen_models: line %d: %s\n", line, why.c_str());
    failed = true;
  }

  // Having no open scene counts as success, which lets the first "model" line call this too.
  bool Finish() {
    if (!scene) return true;
    std::string error;
    // Keeps the folder part of the path with its slash: "a/b.cm" gives "a/". Without a slash, npos
    // + 1 wraps to 0 and the part is empty, leaving the output folder itself.
    plat::CreateDirectories(outDir + "/" + path.substr(0, path.find_last_of('/') + 1));
    bool ok = scene->SaveToFile(outDir + "/" + path, &error);
    if (!ok) std::fprintf(stderr, "gen_models: %s: %s\n", path.c_str(), error.c_str());
    // Done after a failed save as well, so the next model starts from nothing.
    scene->Free();
    scene = nullptr;
    meshes.clear();
    return ok;
  }

  void AddObject(const std::string& name, const std::vector<std::string>& materials, const Mesh& given,
                 const std::vector<std::string>& options) {
    Mesh mesh = given;
    // Runs ahead of the other options because it changes the vertices and indices that are copied
    // into the object below.
    for (const std::string& opt : options)
      if (opt == "inside") {
        // Seen from within (a sky): every triangle turned round, normals inwards.
        for (auto& tris : mesh.byMaterial)
          for (size_t k = 0; k + 2 < tris.size(); k += 3) std::swap(tris[k + 1], tris[k + 2]);
        for (D3DVERTEX& v : mesh.verts) {
          v.nx = -v.nx;
          v.ny = -v.ny;
          v.nz = -v.nz;
        }
      }
    CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
    o->SetNames(name, "", "");
    o->SetVertices(int32_t(mesh.verts.size()));
    for (size_t i = 0; i < mesh.verts.size(); ++i) {
      const D3DVERTEX& v = mesh.verts[i];
      o->SetVertex(int32_t(i), {v.x, v.y, v.z}, v.tu, v.tv, {v.nx, v.ny, v.nz});
    }
    // The object gets the triangles of all slots in slot order, while each material below also
    // gets the list of its own slot.
    std::vector<uint32_t> all;
    for (const auto& tris : mesh.byMaterial) all.insert(all.end(), tris.begin(), tris.end());
    o->SetIndices(int32_t(all.size()));
    for (size_t i = 0; i < all.size(); ++i) o->SetIndex(int32_t(i), all[i]);
    o->SetPosition({mesh.center.x, mesh.center.y, mesh.center.z});
    o->SetBounds({mesh.min.x, mesh.min.y, mesh.min.z}, {mesh.max.x, mesh.max.y, mesh.max.z});
    // The mesh needs at least as many slots as there are materials; Box and Ellipsoid are given
    // that count.
    for (size_t k = 0; k < materials.size(); ++k) {
      CMMaterialDesc md;
      md.name = materials[k];
      md.colors[0] = {0.8f, 0.8f, 0.8f, 1.0f};
      md.colors[1] = {0.2f, 0.2f, 0.2f, 1.0f};
      md.colors[2] = {1.0f, 1.0f, 1.0f, 1.0f};
      md.mapNames[0] = "diffuse";
      md.mapFiles[0] = materials[k] + ".bmp";
      md.indices = mesh.byMaterial[k];
      o->AddMaterial(md);
    }
    for (const std::string& opt : options) {
      if (opt == "uv2") {
        std::vector<float> uv;
        for (const D3DVERTEX& v : mesh.verts) uv.insert(uv.end(), {v.tu * 0.5f, v.tv * 0.5f});
        o->SetSecondUV(uv);
      } else if (opt == "inside") {
        // Handled before the object was written.
      } else if (opt.rfind("matrix:", 0) == 0) {
        // matrix:x,y,z,s: the object placed and scaled by its matrix.
        float x = 0, y = 0, z = 0, sc = 1;
        // The 7 skips "matrix:". All four numbers must be there; the defaults do not fill in for
        // missing ones.
        if (std::sscanf(opt.c_str() + 7, "%f,%f,%f,%f", &x, &y, &z, &sc) != 4) return Fail("bad " + opt);
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = sc;
        m._44 = 1;
        m._41 = x;
        m._42 = y;
        m._43 = z;
        o->SetMatrix(m);
        o->SetPosition({x, y, z});
      } else if (opt == "list") {
        o->SetMaterialsInList(true);
      } else if (opt == "info") {
        o->SetInfo({name, "", 1, 0});
      } else if (opt == "anim") {
        o->SetAnimation(Turn(name, 5, mesh.center, 10, true));
      } else if (opt.rfind("anim:", 0) == 0) {
        // One key per frame: n keys turn once in (n - 1) / 30 seconds.
        const int keys = std::atoi(opt.c_str() + 5);
        // atoi gives 0 for text that is no number, so this catches that as well.
        if (keys < 1) return Fail("bad key count in " + opt);
        o->SetAnimation(Turn(name, keys, mesh.center, 1, true));
      } else {
        Fail("unknown option " + opt);
      }
    }
    scene->AddGeomObj(o);
    // Keeps the mesh as changed by "inside", so a morph of this object starts from the turned
    // triangles. A repeated name replaces the earlier entry.
    meshes[name] = mesh;
  }

  void Command(std::istringstream& in) {
    std::string cmd;
    // Blank lines and lines holding only a comment end here.
    if (!(in >> cmd)) return;
    // A failure is recorded but the command carries on with zeros for what was not read. The
    // stream stays failed, so later reads on the line yield nothing.
    auto vec = [&]() {
      Vec v{};
      if (!(in >> v.x >> v.y >> v.z)) Fail("expected three numbers after " + cmd);
      return v;
    };
    // Takes every word left on the line, so it must come after the fixed arguments are read.
    auto rest = [&]() {
      std::vector<std::string> r;
      for (std::string w; in >> w;) r.push_back(w);
      return r;
    };
    // Gives no track both when no words are left and when they are wrong; only the second is an
    // error. The track has 3 keys: 0, 180 and 360 degrees at frames 0, 10 and 20.
    auto hasAnim = [&](const std::string& name, Vec at) -> std::optional<CMAnimationDesc> {
      auto r = rest();
      if (r.empty()) return std::nullopt;
      if (r.size() == 1 && r[0] == "anim") return Turn(name, 3, at);
      Fail("unexpected words after " + cmd);
      return std::nullopt;
    };
    if (cmd == "model") {
      // A failed save marks the run as failed but does not stop the new model.
      if (!Finish()) failed = true;
      in >> path;
      scene = CMSceneClass::Create();
      return;
    }
    if (!scene) return Fail(cmd + " before any model");
    std::string name;
    in >> name;
    if (cmd == "scene") {
      Vec c = vec();
      scene->SetSceneName(name);
      scene->SetSceneColor(CMPackColor(c.x, c.y, c.z, 1.0f));
    } else if (cmd == "sceneinfo") {
      int a = 0, b = 0;
      in >> a >> b;
      scene->SetSceneInfo({name, "", a, b});
    } else if (cmd == "box" || cmd == "ellipsoid") {
      std::string mats;
      in >> mats;
      std::vector<std::string> materials;
      // The `<=` lets an empty last piece through, so the list is never empty: "a,b" gives two
      // names, and "a," gives "a" and an empty one.
      for (size_t p = 0; p <= mats.size();) {
        size_t comma = mats.find(',', p);
        if (comma == std::string::npos) comma = mats.size();
        materials.push_back(mats.substr(p, comma - p));
        p = comma + 1;
      }
      Vec c = vec(), s = vec();
      Mesh mesh;
      if (cmd == "box") {
        mesh = Box(c, s, materials.size());
      } else {
        int segments = 0, rings = 0;
        // Fewer than 3 segments or 2 rings would enclose no volume.
        if (!(in >> segments >> rings) || segments < 3 || rings < 2) return Fail("bad segments or rings");
        mesh = Ellipsoid(c, s, segments, rings, materials.size());
      }
      AddObject(name, materials, mesh, rest());
    } else if (cmd == "morph") {
      std::string source;
      in >> source;
      auto it = meshes.find(source);
      if (it == meshes.end()) return Fail("morph of unknown object " + source);
      Vec s = vec();
      // Starting from a copy keeps the vertex count and order of the source, so vertex i of the
      // target matches vertex i of the source.
      Mesh mesh = it->second;
      for (D3DVERTEX& v : mesh.verts) {
        // Scales about the centre, not the origin: with the centre at 2 and a factor of 1.5, x = 3
        // goes to 3.5.
        v.x = mesh.center.x + (v.x - mesh.center.x) * s.x;
        v.y = mesh.center.y + (v.y - mesh.center.y) * s.y;
        v.z = mesh.center.z + (v.z - mesh.center.z) * s.z;
      }
      // A target carries geometry only: no materials, so alone it draws nothing.
      std::vector<uint32_t> all;
      for (const auto& tris : mesh.byMaterial) all.insert(all.end(), tris.begin(), tris.end());
      mesh.byMaterial = {all};
      AddObject(name, {}, mesh, rest());
    } else if (cmd == "helper") {
      Vec p = vec();
      scene->AddHelper({name, "", {p.x, p.y, p.z}, Identity(p), hasAnim(name, p)});
    } else if (cmd == "light") {
      Vec p = vec(), c = vec();
      scene->AddLight({name, "", {p.x, p.y, p.z}, 0, {c.x, c.y, c.z, 1.0f}, hasAnim(name, p)});
    } else if (cmd == "shape") {
      Vec p = vec();
      float radius = 0;
      in >> radius;
      scene->AddShape({name, "", {p.x, p.y, p.z}, radius, Identity(p)});
    } else if (cmd == "camera") {
      Vec p = vec();
      float fov = 0;
      in >> fov;
      scene->AddCamera({name, "", "", {0, 0, 0}, Identity(p), {0, 0, 0, fov}, hasAnim(name, p)});
    } else if (cmd == "ring") {
      Vec c = vec();
      float radius = 0;
      int count = 0;
      in >> radius >> count;
      CMPointListDesc pl{name, "", "", {}, Identity(c), {}};
      for (int i = 0; i < count; ++i) {
        // Divides by count, unlike the keys of Turn, so the first point is not repeated: 4 points
        // stand at 0, 90, 180 and 270 degrees.
        float a = 6.2831853f * float(i) / float(count);
        pl.points.push_back({c.x + radius * std::cos(a), c.y, c.z + radius * std::sin(a)});
      }
      scene->AddPointList(pl);
    } else if (cmd == "animation") {
      int keys = 0;
      in >> keys;
      scene->AddAnimation(Turn(name, keys));
    } else if (cmd == "weights") {
      // A morph weight track: one key a frame, the weight going from the first value to
      // the second at the middle key and back; the keys' matrices stay identity.
      int keys = 0;
      float from = 0, to = 0;
      if (!(in >> keys >> from >> to) || keys < 1) return Fail("bad weights");
      CMAnimationDesc a;
      a.name = name;
      a.values[0] = std::bit_cast<uint32_t>(0.0f);
      a.values[1] = std::bit_cast<uint32_t>(float(keys - 1));
      for (int k = 0; k < keys; ++k) {
        // With 5 keys half is 2 and t runs 0, 0.5, 1, 0.5, 0. An even count has no middle key, so
        // 4 keys peak at about 0.67 and do not reach `to`. A single key has half 0 and stays at
        // `from`.
        const float half = float(keys - 1) / 2.0f;
        const float t = half > 0 ? 1.0f - std::fabs(float(k) - half) / half : 0.0f;
        CMAnimKeyDesc key;
        key.value1 = uint32_t(k);
        key.weightPercent = (from + (to - from) * t) * 100.0f;
        key.matrix = Identity();
        a.keys.push_back(key);
      }
      scene->AddAnimation(a);
    } else {
      Fail("unknown command " + cmd);
    }
  }
};

// A build tool has no one to show a box to: reports go to stderr.
class StderrSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {}
  void ShowBox(const std::string& text, const std::string&, UINT) override {
    std::fprintf(stderr, "gen_models: %s\n", text.c_str());
  }
  void Shutdown() override {}
  // Does nothing, so control returns to the caller and main still sets the exit code.
  void EndProcess(int) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_models <description> <data folder>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "gen_models: cannot read %s\n", argv[1]);
    return 1;
  }
  StderrSink sink;
  // The sink lives on main's stack, so it is taken out again before main returns.
  SetErrorSink(&sink);
  Generator g;
  g.outDir = argv[2];
  for (std::string text; std::getline(in, text);) {
    ++g.line;
    // A '#' starts a comment anywhere on a line, so names and paths cannot contain one.
    if (size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    g.Command(words);
  }
  // No "model" line follows the last model, so it is saved here.
  if (!g.Finish()) g.failed = true;
  SetErrorSink(nullptr);
  return g.failed ? 1 : 0;
}
