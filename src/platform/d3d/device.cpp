// The device: creation, the engine-visible state, targets, clears and presentation.
// Setters only record state and mark what changed; device_apply.cpp brings GL up to date
// before a draw or a clear.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d/gldevice.h"

namespace plat::d3d {

bool GlHasExtension(const char* name);

namespace {

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Bit for bit, as a byte compare would: true (and `to` takes the value) when they differ.
// One pass of wide compares and stores, inline, since it runs once per object drawn.
inline bool StoreIfChanged(D3DMATRIX& to, const D3DMATRIX& from) {
#if defined(__SSE2__)
  // D3DMATRIX is only aligned as its floats are, so the loads and stores here are the unaligned
  // kind.
  const auto* f = reinterpret_cast<const __m128i*>(&from);
  auto* t = reinterpret_cast<__m128i*>(&to);
  __m128i f0 = _mm_loadu_si128(f), f1 = _mm_loadu_si128(f + 1), f2 = _mm_loadu_si128(f + 2),
          f3 = _mm_loadu_si128(f + 3);
  // Each 32-bit lane turns to all ones where the two matrices agree, and the four quarters are
  // and-ed together. Comparing bits rather than floats means 0.0 and -0.0 count as different,
  // while a NaN equals the same NaN.
  __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(f0, _mm_loadu_si128(t)),
                                             _mm_cmpeq_epi32(f1, _mm_loadu_si128(t + 1))),
                               _mm_and_si128(_mm_cmpeq_epi32(f2, _mm_loadu_si128(t + 2)),
                                             _mm_cmpeq_epi32(f3, _mm_loadu_si128(t + 3))));
  // The mask has one bit for each of the 16 bytes, so 0xFFFF means that all sixteen elements
  // matched. One differing element clears four bits and leads to the store.
  if (_mm_movemask_epi8(same) == 0xFFFF) return false;
  _mm_storeu_si128(t, f0);
  _mm_storeu_si128(t + 1, f1);
  _mm_storeu_si128(t + 2, f2);
  _mm_storeu_si128(t + 3, f3);
  return true;
#else
  if (std::memcmp(&to, &from, sizeof to) == 0) return false;
  to = from;
  return true;
#endif
}

// The depth and stencil sizes to ask SDL for when the context is made.
struct DepthBits {
  int depth, stencil;
};
// D32 asks for 24 bits, the same as D24X8. A format not listed falls to 24 depth and 8 stencil
// bits, so an unknown one still gets a stencil buffer.
DepthBits BitsOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return {16, 0};
    case D3DFMT_D15S1: return {16, 1};
    case D3DFMT_D24X8:
    case D3DFMT_D32: return {24, 0};
    default: return {24, 8};
  }
}

// Which GL state group each render state feeds.
uint32_t DirtyOfRenderState(D3DRENDERSTATETYPE s) {
  // These shifts have to agree with the device's own dirty masks, since SetRenderState ors the
  // result into dirty_ and tests it against kStages. Renumbering a mask without changing this
  // table would refresh the wrong group.
  switch (s) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC: return 1u << 0;
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP: return 1u << 1;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC: return 1u << 2;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_DITHERENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_COLORWRITEENABLE: return 1u << 3;
    case D3DRS_LIGHTING:
    case D3DRS_AMBIENT:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: return 1u << 4;
    // Specular feeds two groups, so both bits are returned; with one alone the other group would
    // keep its old setting until something else marked it.
    case D3DRS_SPECULARENABLE: return (1u << 4) | (1u << 10);
    case D3DRS_FOGENABLE:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE: return 1u << 5;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C: return (1u << 6) | (1u << 13);
    case D3DRS_CLIPPLANEENABLE: return 1u << 7;
    case D3DRS_TEXTUREFACTOR: return 1u << 13;
    // A state without a group is still stored and can be read back, but changing it makes no GL
    // state be applied again.
    default: return 0;
  }
}

}  // namespace

namespace {

// The fixed-function path also draws from a declaration, reading its stream-0 parts.
VertexLayout LayoutOfDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
  // A declaration carries no stride, so the layout's is zero; the stride given to SetStreamSource
  // is the one that counts for it.
  VertexLayout l;
  l.stride = 0;
  for (const auto& e : elements) {
    // Offsets are relative to their own stream, so those of another stream would point at the
    // wrong bytes of stream 0.
    if (e.Stream != 0) continue;
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITIONT: l.pretransformed = true; break;
      case D3DDECLUSAGE_NORMAL: l.normal = e.Offset; break;
      case D3DDECLUSAGE_PSIZE: l.psize = e.Offset; break;
      case D3DDECLUSAGE_COLOR:
        if (e.UsageIndex == 0) l.diffuse = e.Offset;
        if (e.UsageIndex == 1) l.specular = e.Offset;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex < 8) {
          l.texOffset[e.UsageIndex] = e.Offset;
          // The float types are numbered from 0, so the type plus one is the component count:
          // FLOAT3 is 2 and gives 3. Other types are taken as two components.
          l.texSize[e.UsageIndex] = e.Type <= D3DDECLTYPE_FLOAT4 ? e.Type + 1 : 2;
          // This is the highest set index plus one, not a count of sets: a declaration with only
          // set 2 gives 3, and sets 0 and 1 keep their default offsets.
          l.texSets = std::max<UINT>(l.texSets, e.UsageIndex + 1u);
        }
        break;
      default: break;
    }
  }
  return l;
}

}  // namespace

namespace {

// The devices alive, for the program's end.
std::mutex g_devicesMutex;
// Plain pointers that hold no reference. The constructor adds a device and the destructor removes
// it, both under the mutex, so an entry found while holding the lock still has its memory.
std::vector<Device*> g_devices;

// Sync objects are core from GL 3.2 and otherwise an extension.
bool HasSyncObjects() {
  // A version string such as "4.6.0" parses to 4 and 6 and is enough by itself. A null string, one
  // that does not parse or an older version leaves the answer to the extension.
  int major = 0, minor = 0;
  const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
  if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 2)))
    return true;
  return GlHasExtension("GL_ARB_sync");
}

}  // namespace

// Takes a reference on the Direct3D object, given back at the end of the destructor, and enters
// the device in the list. No GL work happens here: Init makes the context and can report failure.
Device::Device(Direct3D* d3d, SDL_Window* window, const D3DPRESENT_PARAMETERS& params, UINT adapter)
    : d3d_(d3d), window_(window), windowId_(SDL_GetWindowID(window)), params_(params), adapter_(adapter) {
  d3d_->AddRef();
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  g_devices.push_back(this);
}

Device::~Device() {
  {
    // The inner scope gives the lock back before any GL work or release. Until the entry is
    // erased, Direct3DEndDevices may still find this device, but its count is zero and
    // AddRefIfAlive refuses it.
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
  }
  // Keeps a Release that arrives during the teardown from starting another round of letting
  // bindings go.
  releasingBindings_ = true;
  if (context_) MakeCurrent();
  // Only objects that do not hold the device (declarations) can still be bound here.
  ReleaseBindings();
  ReleaseContext();
  d3d_->Release();
}

// Deletes the GL objects the device itself made, then the context. The names mean something only
// in this context, so it is made current first. A second call, as from the destructor after End,
// returns at once because context_ is null.
void Device::ReleaseContext() {
  if (!context_) return;
  MakeCurrent();
  DeleteFrameFences();
  if (screenProgram_) arb::DeletePrograms(1, &screenProgram_);
  if (pointSizeProgram_) arb::DeletePrograms(1, &pointSizeProgram_);
  if (blackTexture_) gl.glDeleteTextures(1, &blackTexture_);
  if (backFramebuffer_) gl.glDeleteFramebuffers(1, &backFramebuffer_);
  // GL ignores the name 0 in a delete call, so the pair can be passed whether or not Init made
  // them.
  gl.glDeleteRenderbuffers(2, backRenderbuffers_);
  screenProgram_ = pointSizeProgram_ = blackTexture_ = backFramebuffer_ = 0;
  backRenderbuffers_[0] = backRenderbuffers_[1] = 0;
  // The context is taken off the thread before it is deleted, so that it is not destroyed while
  // current.
  SwitchContext(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  context_ = nullptr;
}

bool Device::AddRefIfAlive() {
  // A plain increment could raise a count from 0 to 1 while the destructor is already running. The
  // exchange succeeds only if the count is still the one just tested; when it fails, it reloads
  // refs and the loop tests for zero again.
  ULONG refs = refs_.load();
  while (refs != 0)
    if (refs_.compare_exchange_weak(refs, refs + 1)) return true;
  return false;
}

// Gives up the GL side of the device while the object stays for whoever still holds a reference.
// The caller has to hold one of its own, as Direct3DEndDevices does. Afterwards context_ is null,
// and Present returns success without drawing.
void Device::End() {
  if (!context_) return;
  // Letting the bindings go may end resources, whose ends come back here; the caller's
  // reference keeps the device itself alive meanwhile.
  releasingBindings_ = true;
  // The bindings go first, while the context is still current, because resources that end with
  // them have GL objects of their own to delete.
  MakeCurrent();
  ReleaseBindings();
  ReleaseContext();
  releasingBindings_ = false;
  // What the context held is gone: nothing GL holds may be taken for known state.
  gl_ = Shadow{};
  dirty_ = kAll;
  stageDirty_ = 0xFF;
}

// Makes the GL context and everything that depends on it. The order matters: attributes before the
// context, the context before extension checks and function lookup, the capabilities before the
// default states. A failure returns early and leaves what was made to the destructor.
HRESULT Device::Init() {
  // The result is used without a test, so the back buffer format has to be one that FindFormat
  // knows.
  const FormatInfo& bb = *FindFormat(params_.BackBufferFormat);
  int red = 8, green = 8, blue = 8, alpha = bb.hasAlpha ? 8 : 0;
  // The 16-bit formats ask for fewer bits: R5G6B5 gives red 5, green 6, blue 5 and alpha 0. SDL
  // treats these sizes as minimums, so the window may end up with more.
  if (bb.bytesPerPixel == 2) {
    red = blue = 5;
    green = params_.BackBufferFormat == D3DFMT_R5G6B5 ? 6 : 5;
    alpha = bb.hasAlpha ? (params_.BackBufferFormat == D3DFMT_A4R4G4B4 ? 4 : 1) : 0;
  }
  DepthBits depth = params_.EnableAutoDepthStencil ? BitsOf(params_.AutoDepthStencilFormat) : DepthBits{0, 0};
  // Zero means no multisampling. NONMASKABLE leaves the count to the device and is held between 2
  // and 4: a limit of 8 gives 4, a limit of 0 gives 2. Larger type values are the sample count
  // themselves, so type 4 asks for 4 samples.
  int samples = 0;
  if (params_.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE)
    samples = std::min(4, std::max(2, Facts().maxSamples));
  else if (params_.MultiSampleType >= 2)
    samples = int(params_.MultiSampleType);
  // SDL reads these attributes when the context is created, so setting them later would have no
  // effect on it.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth.depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depth.stencil);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  context_ = SDL_GL_CreateContext(window_);
  // The attributes are the process's, and a window takes its pixel format from them when
  // it is made: left as this device asked, the next window would be made with its samples
  // and depth, and a device later made on it without them would draw to samples it never
  // asked for. Windows made later take the defaults the first one was made with.
  SDL_GL_ResetAttributes();
  // Tested only after the reset above, so that a failed creation does not leave its attributes
  // behind either.
  if (!context_) return D3DERR_NOTAVAILABLE;
  SwitchContext(window_, context_);
  // The swap interval belongs to the current context, so it is set after the switch. Every
  // interval other than IMMEDIATE is treated as one vertical blank.
  SDL_GL_SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // The device cannot work without these. The BGRA one lets vertex colours stay in D3DCOLOR's byte
  // order, B, G, R, A, instead of being swizzled on the CPU.
  for (const char* ext : {"GL_ARB_vertex_program", "GL_ARB_fragment_program", "GL_ARB_framebuffer_object",
                          "GL_ARB_vertex_array_bgra"})
    if (!GlHasExtension(ext)) return D3DERR_NOTAVAILABLE;
  // The lookup needs the context current and comes before CompileProgram below, which goes through
  // the ARB program calls.
  if (!arb::Load()) return D3DERR_NOTAVAILABLE;
  // These three are optional: each flag chooses between ways of doing the same work. Without sync
  // objects, for example, BoundFramesInFlight falls back to glFinish.
  baseVertexDraws_ = GlHasExtension("GL_ARB_draw_elements_base_vertex");
  packInvert_ = GlHasExtension("GL_MESA_pack_invert");
  syncObjects_ = HasSyncObjects();
  // Direct3D takes a flat-shaded triangle's colour from its first vertex, while GL's default is
  // the last one.
  if (GlHasExtension("GL_EXT_provoking_vertex") || GlHasExtension("GL_ARB_provoking_vertex"))
    gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // FillCaps reads the facts, so they are filled first. The caps in turn give SetDefaultStates its
  // largest point size and SetVertexShaderConstantF its register limit.
  FillFactsFromCurrentContext();
  FillCaps(Facts(), adapter_, caps_);
  // The window's pixel format is fixed when the window is made; when it has fewer samples
  // than asked for, the back buffer is a multisampled framebuffer resolved into the window.
  GLint windowSamples = 0;
  gl.glGetIntegerv(GL_SAMPLES, &windowSamples);
  if (samples > windowSamples) {
    GLsizei w = GLsizei(params_.BackBufferWidth), h = GLsizei(params_.BackBufferHeight);
    // The first renderbuffer is the colour, the second the depth and stencil. BindFramebuffer is
    // used rather than the raw call so that the shadow state knows what is bound.
    gl.glGenFramebuffers(1, &backFramebuffer_);
    BindFramebuffer(backFramebuffer_);
    gl.glGenRenderbuffers(2, backRenderbuffers_);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, backRenderbuffers_[0]);
    gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, bb.hasAlpha ? GL_RGBA8 : GL_RGB8, w, h);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backRenderbuffers_[0]);
    // Whatever depth format was asked for, the buffer is 24-bit depth with 8-bit stencil. Without
    // a depth request the second renderbuffer gets no storage and is not attached.
    if (depth.depth > 0) {
      gl.glBindRenderbuffer(GL_RENDERBUFFER, backRenderbuffers_[1]);
      gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
      gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backRenderbuffers_[1]);
    }
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return D3DERR_NOTAVAILABLE;
  }
  gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &maxClipPlanes_);
  // Six is also the limit that SetClipPlane and GetClipPlane check, so a larger GL maximum would
  // bring nothing.
  maxClipPlanes_ = std::min(maxClipPlanes_, 6);

  // Fixed GL settings the engine never changes.
  gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  // GL's default alignment of 4 would expect padded rows: three 16-bit pixels take 6 bytes and
  // would be read as 8. With 1, rows are packed tightly for uploads and for read-backs.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glHint(GL_FOG_HINT, GL_NICEST);
  // The current colour is what GL uses when a draw supplies no colour array, so vertices without a
  // diffuse part come out white.
  gl.glColor4f(1, 1, 1, 1);

  // Pre-transformed vertices: screen pixels to clip space, w = 1 / rhw.
  static const char* kScreenProgram =
      "!!ARBvp1.0\n"
      "PARAM s = program.local[0];\n"
      "PARAM z = program.local[1];\n"
      "ATTRIB p = vertex.position;\n"
      "TEMP t, w;\n"
      "MAD t.xy, p, s, s.zwzw;\n"
      "MAD t.z, p.z, z.x, z.y;\n"
      "MOV t.w, z.z;\n"
      "SLT w.x, z.w, p.w;\n"
      "ADD w.y, p.w, -z.z;\n"
      "MAD w.z, w.x, w.y, z.z;\n"
      "RCP w.z, w.z;\n"
      "MUL result.position, t, w.z;\n"
      "MOV result.color, vertex.color;\n"
      "MOV result.color.secondary, vertex.color.secondary;\n"
      "MOV result.texcoord[0], vertex.texcoord[0];\n"
      "MOV result.texcoord[1], vertex.texcoord[1];\n"
      "MOV result.texcoord[2], vertex.texcoord[2];\n"
      "MOV result.texcoord[3], vertex.texcoord[3];\n"
      "MOV result.texcoord[4], vertex.texcoord[4];\n"
      "MOV result.texcoord[5], vertex.texcoord[5];\n"
      "MOV result.texcoord[6], vertex.texcoord[6];\n"
      "MOV result.texcoord[7], vertex.texcoord[7];\n"
      "MOV result.fogcoord.x, z.w;\n"
      "END\n";
  // Points with a size per vertex (carried in the fog-coordinate array).
  static const char* kPointSizeProgram =
      "!!ARBvp1.0\n"
      "ATTRIB p = vertex.position;\n"
      "PARAM mv[4] = { state.matrix.modelview };\n"
      "PARAM pr[4] = { state.matrix.projection };\n"
      "PARAM k = program.local[0];\n"
      "PARAM m = program.local[1];\n"
      "TEMP e, c, d;\n"
      "DP4 e.x, mv[0], p;\nDP4 e.y, mv[1], p;\nDP4 e.z, mv[2], p;\nDP4 e.w, mv[3], p;\n"
      "DP4 c.x, pr[0], e;\nDP4 c.y, pr[1], e;\nDP4 c.z, pr[2], e;\nDP4 c.w, pr[3], e;\n"
      "MOV result.position, c;\n"
      "DP3 d.x, e, e;\n"
      "RSQ d.y, d.x;\n"
      "MUL d.z, d.x, d.y;\n"
      "MAD d.w, k.w, d.x, k.y;\n"
      "MAD d.w, k.z, d.z, d.w;\n"
      "RSQ d.w, d.w;\n"
      "MUL d.w, d.w, k.x;\n"
      "SUB d.y, d.w, m.w;\n"
      "MAD d.y, d.y, m.z, m.w;\n"
      "MUL d.y, d.y, vertex.fogcoord.x;\n"
      "MAX d.y, d.y, m.x;\n"
      "MIN result.pointsize.x, d.y, m.y;\n"
      "MOV result.color, vertex.color;\n"
      "MOV result.color.secondary, vertex.color.secondary;\n"
      "MOV result.texcoord[0], vertex.texcoord[0];\n"
      "MOV result.texcoord[1], vertex.texcoord[1];\n"
      "ABS result.fogcoord.x, e.z;\n"
      "END\n";
  // In the screen program, SLT, ADD and MAD choose the divisor without a branch: p.w when it is
  // greater than z.w, otherwise z.z. A vertex whose rhw is 0 therefore does not divide by zero,
  // and its w comes out as z.z / z.z = 1.
  screenProgram_ = CompileProgram(GL_VERTEX_PROGRAM_ARB, kScreenProgram, &lastProgramError_);
  // The point program divides k.x by the square root of k.y + k.z * d + k.w * d * d, with d the
  // eye distance. The next SUB and MAD blend by m.z: 1 keeps that factor, 0 replaces it with m.w.
  // The vertex's size multiplies the result, which is held between m.x and m.y. With k.y = 1 and
  // k.z = k.w = 0 the factor is just k.x.
  pointSizeProgram_ = CompileProgram(GL_VERTEX_PROGRAM_ARB, kPointSizeProgram, &lastProgramError_);
  if (!screenProgram_ || !pointSizeProgram_) return D3DERR_DRIVERINTERNALERROR;

  // What a stage without a texture samples.
  gl.glGenTextures(1, &blackTexture_);
  // Goes through BindForUpload so that the record of unit 0 stays true. The one texel is opaque
  // black, with alpha 255, so an empty stage does not make a surface transparent.
  BindForUpload(blackTexture_);
  const uint8_t black[4] = {0, 0, 0, 255};
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, black);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // These descriptions are what the engine reads back from the two surfaces. The surfaces belong
  // to the device through unique_ptr and last as long as it does, unlike a texture's level, which
  // has to be held by reference.
  D3DSURFACE_DESC bbDesc{params_.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         params_.MultiSampleType, 0, params_.BackBufferWidth, params_.BackBufferHeight};
  backBuffer_ = std::make_unique<Surface>(Surface::Kind::BackBuffer, this, nullptr, 0, bbDesc);
  D3DSURFACE_DESC dsDesc{params_.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                         params_.MultiSampleType, 0, params_.BackBufferWidth, params_.BackBufferHeight};
  depthSurface_ = std::make_unique<Surface>(Surface::Kind::DepthStencil, this, nullptr, 0, dsDesc);
  // Set before the default states, because resetting the viewport reads the size of the current
  // target.
  renderTarget_ = backBuffer_.get();
  SetDefaultStates();
  // GL keeps an error until it is asked for, so this one query also catches a failure in the calls
  // above that were not checked one by one.
  return gl.glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

// Fills the recorded state with the starting values and marks everything dirty, so the first draw
// sends all of it to GL. It needs params_, caps_ and renderTarget_ to be set already.
void Device::SetDefaultStates() {
  std::fill(std::begin(rs_), std::end(rs_), 0);
  // Depth testing starts on only when the device was created with a depth buffer of its own.
  rs_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs_[D3DRS_ZWRITEENABLE] = 1;
  rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Render states are 32-bit words, so a float is stored as its bit pattern: 1.0f becomes
  // 0x3F800000. Storing the number 1 instead would be read back as a tiny fraction.
  rs_[D3DRS_FOGEND] = FloatBits(1.0f);
  rs_[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs_[D3DRS_CLIPPING] = 1;
  rs_[D3DRS_LIGHTING] = 1;
  rs_[D3DRS_COLORVERTEX] = 1;
  rs_[D3DRS_LOCALVIEWER] = 1;
  rs_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs_[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs_[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs_[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs_[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs_[D3DRS_POINTSIZE_MAX] = FloatBits(caps_.MaxPointSize);
  rs_[D3DRS_COLORWRITEENABLE] = 0xF;
  rs_[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  for (DWORD s = 0; s < 8; ++s) {
    std::fill(std::begin(tss_[s]), std::end(tss_[s]), 0);
    // Only stage 0 starts enabled; the others are off until the engine sets an operation for them.
    tss_[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    tss_[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    tss_[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    tss_[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    tss_[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    tss_[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage begins with the coordinate set of its own number.
    tss_[s][D3DTSS_TEXCOORDINDEX] = s;
    std::fill(std::begin(samp_[s]), std::end(samp_[s]), 0);
    samp_[s][D3DSAMP_ADDRESSU] = samp_[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    samp_[s][3] = D3DTADDRESS_WRAP;
    samp_[s][D3DSAMP_MAGFILTER] = samp_[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samp_[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    texTransform_[s] = kIdentity;
  }
  world_ = view_ = proj_ = kIdentity;
  ResetViewportToTarget();
  dirty_ = kAll;
  stageDirty_ = 0xFF;
}

// The engine's last reference may go while bound resources still refer to the device, a cycle that
// no count would end. Say two textures are held only by their bindings: refs_ is 2, the guard
// makes it 3, unbinding ends both and leaves 1, and the nested call brings it to 0 and deletes.
ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    delete this;
    return 0;
  }
  if (!releasingBindings_ && HeldOnlyByItsBindings()) {
    // Unreachable from outside: let the bound objects go, and with them the device.
    ++refs_;
    // Each resource that ends below calls Release again. The flag makes those calls only count
    // down, and the extra reference keeps them from reaching zero before ReleaseBindings has
    // finished.
    releasingBindings_ = true;
    ReleaseBindings();
    releasingBindings_ = false;
    return Release();
  }
  return left;
}

bool Device::HeldOnlyByItsBindings() const {
  // Every texture, buffer and shader holds one reference to the device. When each bound
  // one is held by its bindings alone and they account for all references, nothing
  // outside can reach the device any more.
  struct Held {
    const void* object;
    ULONG refs, binds;
  };
  std::vector<Held> held;
  // Gathers each object once with the number of places it is bound. A texture on stages 0 and 1
  // has two references from its bindings and matches with refs 2 and binds 2; one more holder
  // outside makes it 3 against 2. The declaration is left out because it does not hold the device.
  auto add = [&](const auto* object) {
    if (!object) return;
    for (Held& h : held)
      if (h.object == object) return void(++h.binds);
    held.push_back({object, object->refCount(), 1});
  };
  for (const Texture* t : textures_) add(t);
  for (const Stream& st : streams_) add(st.buffer);
  add(indices_);
  add(vertexShader_);
  add(pixelShader_);
  // A target level keeps its texture alive, so that reference is counted as a binding of the
  // texture. The back buffer belongs to the device and is no outside holder.
  if (renderTarget_ && renderTarget_ != backBuffer_.get()) add(renderTarget_->texture());
  for (const Held& h : held)
    if (h.refs != h.binds) return false;
  // Each gathered object accounts for one device reference. If three are bound and refs_ is 4,
  // something else still holds the device. With nothing bound, a count above zero can only come
  // from outside.
  return !held.empty() && held.size() == refs_;
}

// Drops every reference the device holds on bound objects. Callers set releasingBindings_ first,
// since a resource that ends here releases the device in turn.
void Device::ReleaseBindings() {
  for (Texture*& t : textures_) Rebind(t, static_cast<Texture*>(nullptr));
  for (Stream& st : streams_) {
    Rebind(st.buffer, static_cast<VertexBuffer*>(nullptr));
    st = Stream{};
  }
  Rebind(indices_, static_cast<IndexBuffer*>(nullptr));
  Rebind(declaration_, static_cast<VertexDeclaration*>(nullptr));
  Rebind(vertexShader_, static_cast<VertexShader*>(nullptr));
  Rebind(pixelShader_, static_cast<PixelShader*>(nullptr));
  if (renderTarget_ && renderTarget_ != backBuffer_.get()) {
    Surface* old = renderTarget_;
    // The member is pointed at the back buffer before the old target is released. Its texture may
    // end in that call, and renderTarget_ must not refer to it by then.
    renderTarget_ = backBuffer_.get();
    old->Release();
  }
  // The bindings GL still has no longer match the members, so the whole state is marked to be
  // applied again.
  dirty_ = kAll;
  stageDirty_ = 0xFF;
}

void Device::MakeCurrent() {
  // The usual case with a single device: its context is already current and no switch is needed.
  if (SDL_GL_GetCurrentContext() == context_) {
    NoteCurrentContext(context_);
    return;
  }
  // Its resources can keep a device alive after its window is gone. Its context then goes
  // current without a window, or no context does: the calls that follow must never reach
  // the context another device left current, where they would delete that device's
  // objects by name.
  if (!SwitchContext(SDL_GetWindowFromID(windowId_), context_)) SwitchContext(nullptr, nullptr);
}

// Clears every binding that refers to an object that is going away. It only compares addresses and
// calls no Release, because the object's count is already finished. The null pointers keep a later
// draw or Rebind from touching freed memory.
void Device::Forget(const void* r) {
  for (auto*& t : textures_)
    if (t == r) t = nullptr, stageDirty_ = 0xFF, dirty_ |= kStages;
  for (auto& s : streams_)
    if (s.buffer == r) s = Stream{}, dirty_ |= kVertex;
  if (indices_ == r) indices_ = nullptr;
  if (declaration_ == r) declaration_ = nullptr, dirty_ |= kVertex;
  if (vertexShader_ == r) vertexShader_ = nullptr, dirty_ |= kProgram | kVertex;
  if (pixelShader_ == r) pixelShader_ = nullptr, dirty_ |= kProgram;
  // There always has to be a target, so the back buffer takes over, and the viewport is refitted
  // because the sizes may differ.
  if (renderTarget_ == r && r != backBuffer_.get()) {
    renderTarget_ = backBuffer_.get();
    ResetViewportToTarget();
  }
}

// GL may hand out a deleted name again. If texture 7 is deleted while unit 0 is recorded as
// holding 7, a new texture named 7 would look bound already and its bind would be skipped. The
// value ~0u stands for unknown and forces the next bind.
void Device::DroppedGlTexture(GLuint name) {
  for (auto& u : gl_.unit)
    if (u.texture == name) u.texture = ~0u;
}

// Besides the two recorded bindings, vertex array pointers may still refer to the deleted buffer,
// so the vertex input is marked to be set up again.
void Device::DroppedGlBuffer(GLuint name) {
  if (gl_.arrayBuffer == name) gl_.arrayBuffer = ~0u;
  if (gl_.elementBuffer == name) gl_.elementBuffer = ~0u;
  dirty_ |= kVertex;
}

// The deleted framebuffer may have been the one in use, so the target and viewport are marked
// along with the forgotten binding.
void Device::DroppedGlFramebuffer(GLuint name) {
  if (gl_.framebuffer == name) gl_.framebuffer = ~0u;
  dirty_ |= kViewport;
}

void Device::BindForUpload(GLuint texture) {
  // The bind acts on the active unit, so unit 0 is selected first. Any texture a draw had there is
  // displaced, and the shadow records it so that the next draw can tell.
  ActiveTexture(0);
  if (gl_.unit[0].texture != texture) {
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl_.unit[0].texture = texture;
  }
}

void Device::BindArrayBuffer(GLuint buffer) {
  if (gl_.arrayBuffer != buffer) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.arrayBuffer = buffer;
  }
}


// GL_FRAMEBUFFER sets the read and the draw binding together, and the shadow has one name for
// both. Code that binds them separately has to set gl_.framebuffer to ~0u afterwards, as the blits
// here do.
void Device::BindFramebuffer(GLuint framebuffer) {
  if (gl_.framebuffer != framebuffer) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl_.framebuffer = framebuffer;
  }
}

// After Init renderTarget_ is not null: SetRenderTarget refuses null, and Forget and
// ReleaseBindings fall back to the back buffer.
UINT Device::TargetWidth() const { return renderTarget_->desc().Width; }
UINT Device::TargetHeight() const { return renderTarget_->desc().Height; }

// Covers the whole target with the full depth range. It marks kRaster on top of what SetViewport
// marks, since here the target itself may have changed and not just the area within it.
void Device::ResetViewportToTarget() {
  viewport_ = {0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
  dirty_ |= kViewport | kProjection | kPoint | kRaster | kProgram;
}

// ---------------------------------------------------------------- queries

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  // There is one swap chain, number 0.
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  SDL_DisplayMode m;
  int display = SDL_GetWindowDisplayIndex(window_);
  // This is the mode of the display the window is on now, so its size is the screen's and can
  // differ from the back buffer's.
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &m) != 0) return D3DERR_NOTAVAILABLE;
  *mode = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate), FormatOfSdlPixelFormat(m.format)};
  return D3D_OK;
}

// ---------------------------------------------------------------- frames

HRESULT Device::BeginScene() {
  // The flag only enforces that begin and end alternate; a second BeginScene without an EndScene
  // is refused. Clear and Present do not look at it.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Copies the multisampled back buffer, when there is one, into the window's buffer.
void Device::ResolveBackBuffer() {
  // A zero name means that the window has enough samples itself and was drawn to directly.
  if (!backFramebuffer_) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  GLint bw = GLint(params_.BackBufferWidth), bh = GLint(params_.BackBufferHeight);
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor test also cuts blits, so a box left from a clear would copy only part of the
  // picture.
  Enable(GL_SCISSOR_TEST, gl_.scissor, false);
  // A multisampled source resolves only into a rectangle of its own size.
  GLint cw = std::min(bw, GLint(w)), ch = std::min(bh, GLint(h));
  // GL counts rows from the bottom, so both rectangles are measured from the top edge. With a back
  // buffer 768 high and a window 600 high, rows 168 to 768 go to 0 to 600: the top stays and the
  // bottom is cut. In a window 800 high, a buffer of 600 fills rows 200 to 800.
  gl.glBlitFramebuffer(0, bh - ch, cw, bh, 0, h - ch, cw, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Read and draw now have different framebuffers, which the single shadow name cannot express.
  gl_.framebuffer = ~0u;
  dirty_ |= kViewport;
}

HRESULT Device::Present(const RECT*, const RECT*, PlatformWindow*, const void*) {
  if (!context_) return D3D_OK;  // ended: the program is going
  // The rectangles, the window and the dirty region passed in are ignored: the whole back buffer
  // goes to the device's own window.
  MakeCurrent();
  ResolveBackBuffer();
  SDL_GL_SwapWindow(window_);
  // Comes after the swap, so that the new fence stands behind all of this frame's commands.
  BoundFramesInFlight();
  return D3D_OK;
}

// Keeps the CPU from running far ahead of the GPU, which would add input delay. The two slots form
// a queue with the oldest fence first. The first two calls find no old fence and return; the third
// waits for the fence of the first, so at most two frames are left outstanding.
void Device::BoundFramesInFlight() {
  if (!syncObjects_) {
    // Without fences the only bound is to wait for everything, which leaves no frame in flight.
    gl.glFinish();
    return;
  }
  GLsync oldest = frameFences_[0];
  frameFences_[0] = frameFences_[1];
  frameFences_[1] = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!oldest) return;
  // The wait flushes what is queued, so the fence waited on is sure to be reached. A GPU
  // that never signals costs a second a frame, not a hung game.
  constexpr GLuint64 kSecond = 1000000000ull;
  GLenum result = gl.glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kSecond);
  // A failed wait says nothing about the GPU's progress, so everything is waited for instead. A
  // timeout is accepted, and the fence is deleted in either case.
  if (result == GL_WAIT_FAILED) gl.glFinish();
  gl.glDeleteSync(oldest);
}

// Has to run while the context that made the fences is current, which is why ReleaseContext calls
// it before the switch away.
void Device::DeleteFrameFences() {
  for (GLsync& fence : frameFences_) {
    if (fence) gl.glDeleteSync(fence);
    fence = nullptr;
  }
}

// Clears the given boxes, or the whole viewport when count is 0. A GL clear ignores the viewport
// but obeys the scissor test, so each box is cut to the viewport and cleared through a scissor
// rectangle.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (flags == 0 || (count > 0 && !rects)) return D3DERR_INVALIDCALL;
  MakeCurrent();
  ApplyViewport();
  // The clear ignores the write masks of drawing; they are restored by the next draw.
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) {
    bits |= GL_COLOR_BUFFER_BIT;
    // The mask is changed behind the back of the recorded render state, so the shadow is updated
    // and the group marked; otherwise the next draw would keep writing all channels.
    if (gl_.colorMask != 0xF) gl.glColorMask(1, 1, 1, 1), gl_.colorMask = 0xF, dirty_ |= kRaster;
    // The colour is an ARGB word: 0xFF336699 gives red 0.2, green 0.4, blue 0.6 and alpha 1.
    gl.glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    bits |= GL_DEPTH_BUFFER_BIT;
    // GL does not clear depth while depth writes are off, so they are switched on even if the
    // engine has turned them off.
    if (gl_.depthMask != 1) gl.glDepthMask(GL_TRUE), gl_.depthMask = 1, dirty_ |= kDepth;
    gl.glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  if (flags & D3DCLEAR_STENCIL) {
    bits |= GL_STENCIL_BUFFER_BIT;
    gl.glClearStencil(GLint(stencil));
  }
  Enable(GL_SCISSOR_TEST, gl_.scissor, true);
  dirty_ |= kScissor;  // drawing is not held to the cleared box
  int th = int(TargetHeight());
  auto clearBox = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max<LONG>(x1, LONG(viewport_.X));
    y1 = std::max<LONG>(y1, LONG(viewport_.Y));
    x2 = std::min<LONG>(x2, LONG(viewport_.X + viewport_.Width));
    y2 = std::min<LONG>(y2, LONG(viewport_.Y + viewport_.Height));
    // A box wholly outside the viewport has no area left. Its width would be negative, which
    // glScissor rejects as an error.
    if (x1 >= x2 || y1 >= y2) return;
    // Boxes count rows from the top and the window's scissor from the bottom. On a target 480
    // high, rows 10 to 50 become y = 430 with height 40; on a flipped target y stays 10.
    GLint box[4] = {x1, TargetFlipped() ? y1 : th - y2, x2 - x1, y2 - y1};
    if (!std::equal(box, box + 4, gl_.scissorBox)) {
      gl.glScissor(box[0], box[1], box[2], box[3]);
      std::copy(box, box + 4, gl_.scissorBox);
    }
    gl.glClear(bits);
  };
  // With no boxes the whole target is passed, and the cut inside clearBox reduces it to the
  // viewport.
  if (count == 0)
    clearBox(0, 0, LONG(TargetWidth()), LONG(TargetHeight()));
  else
    for (DWORD i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  return D3D_OK;
}

// ---------------------------------------------------------------- targets

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, DWORD, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own and has to release it, although the surface itself
  // belongs to the device.
  backBuffer_->AddRef();
  *surface = backBuffer_.get();
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  auto* s = static_cast<Surface*>(surface);
  // There is a single target, and null is refused, so drawing has somewhere to go at all times.
  if (index != 0 || !s) return D3DERR_INVALIDCALL;
  bool isBack = s == backBuffer_.get();
  // Apart from the back buffer, only a level of a texture created as a render target will do; a
  // plain surface is refused.
  if (!isBack && (s->kind() != Surface::Kind::TextureLevel || !s->texture()->isRenderTarget()))
    return D3DERR_INVALIDCALL;
  // Setting the same target again changes no reference but still resets the viewport, so a caller
  // may count on a full viewport after every successful call.
  if (s == renderTarget_) {
    ResetViewportToTarget();
    return D3D_OK;
  }
  // A texture's level keeps its texture while it is the target; the back buffer is the
  // device's own.
  if (!isBack) s->AddRef();
  // The new surface is already held and the member is replaced before the old one is released.
  // Going from level 0 to level 1 of one texture therefore does not drop its last reference in
  // between, and an old texture that ends here is no longer the target.
  Surface* old = renderTarget_;
  renderTarget_ = s;
  ResetViewportToTarget();
  if (old && old != backBuffer_.get()) old->Release();
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (index != 0) return D3DERR_NOTFOUND;
  renderTarget_->AddRef();
  *surface = renderTarget_;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // The surface object exists even when no depth buffer was asked for, so the creation parameters
  // decide the answer and not the pointer.
  if (!params_.EnableAutoDepthStencil) return D3DERR_NOTFOUND;
  depthSurface_->AddRef();
  *surface = depthSurface_.get();
  return D3D_OK;
}

// Copies between surfaces of equal size by one of three ways: the window read straight into a
// target texture's copy, a GPU blit followed by a refresh of that copy, or a direct read into a
// plain surface.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
  auto* src = static_cast<Surface*>(target);
  auto* dst = static_cast<Surface*>(dest);
  if (!src || !dst) return D3DERR_INVALIDCALL;
  bool isBack = src == backBuffer_.get();
  if (!isBack && (src->kind() != Surface::Kind::TextureLevel || !src->texture()->isRenderTarget()))
    return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& sd = src->desc();
  const D3DSURFACE_DESC& dd = dst->desc();
  if (sd.Width != dd.Width || sd.Height != dd.Height) return D3DERR_INVALIDCALL;
  if (dst->kind() == Surface::Kind::TextureLevel && dst->texture()->isRenderTarget() && dst != src) {
    // Into another render target (the frame-capture texture, every frame of a capture):
    // its CPU copy, which a read-only lock reads, is what the copy is for. From the window
    // one read fills it; the GPU's copy follows only if something uses it. A GPU blit and
    // a read-back of the texture cost the frame two passes over every pixel instead.
    MakeCurrent();
    if (isBack) {
      // The read below takes the window's buffer, so a separate multisampled back buffer is
      // resolved into it first.
      ResolveBackBuffer();
      BindFramebuffer(0);
      dirty_ |= kViewport;
      gl.glReadBuffer(GL_BACK);
      // On success the function ends here without a blit. On false it goes on to the blit below,
      // which fills the GPU's copy.
      if (dst->texture()->ReadWindowInto(dst->level(), packInvert_, flipRow_))
        return gl.glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
      // Locked by a reader: its copy stays as it is, the GPU's still takes the frame.
    } else {
      src->texture()->SyncGpu(src->level());
    }
    GLint w = GLint(sd.Width), h = GLint(sd.Height);
    // Made (and bound) first, so that their making does not undo the bindings below.
    GLuint from = isBack ? 0 : src->texture()->Framebuffer(src->level());
    GLuint to = dst->texture()->Framebuffer(dst->level());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    if (isBack) gl.glReadBuffer(GL_BACK);
    // The blit would otherwise be cut to the last cleared box.
    Enable(GL_SCISSOR_TEST, gl_.scissor, false);
    // The window's rows run bottom-up, a texture target's top-down.
    if (isBack)
      gl.glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
      gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.framebuffer = ~0u;
    dirty_ |= kViewport;
    // The level is first noted as newer on the GPU, and then its CPU copy is refreshed from there.
    // In the other order the refresh would run before the new contents were known.
    dst->texture()->GpuOverwrote(dst->level());
    if (gl.glGetError() != GL_NO_ERROR) return D3DERR_DRIVERINTERNALERROR;
    return dst->texture()->RefreshCopy(dst->level()) ? D3D_OK : D3DERR_INVALIDCALL;
  }
  if (dst->kind() != Surface::Kind::Plain) return D3DERR_INVALIDCALL;
  const FormatInfo* f = FindFormat(dd.Format);
  // The formats may differ as long as a pixel takes the same number of bytes; GL converts into the
  // destination's layout as it reads.
  if (!f || f->bytesPerPixel != FindFormat(sd.Format)->bytesPerPixel) return D3DERR_INVALIDCALL;
  MakeCurrent();
  if (isBack)
    ResolveBackBuffer();
  else
    src->texture()->SyncGpu(src->level());
  BindFramebuffer(isBack ? 0 : src->texture()->Framebuffer(src->level()));
  dirty_ |= kViewport;
  if (isBack) gl.glReadBuffer(GL_BACK);
  // Writes rows without padding, as set up by the pack alignment of 1 in Init, directly into the
  // surface's memory.
  gl.glReadPixels(0, 0, GLsizei(sd.Width), GLsizei(sd.Height), f->glFormat, f->glType, dst->pixels().data());
  if (isBack) {
    // The window's rows run bottom-up; surfaces run top-down.
    UINT pitch = dst->pitch();
    std::vector<uint8_t> row(pitch);
    uint8_t* p = dst->pixels().data();
    // Swaps rows from the outside in, using one spare row. With a height of 5, rows 0 and 4 and
    // rows 1 and 3 change places and row 2 stays, so odd heights need no special case.
    for (UINT y = 0; y < sd.Height / 2; ++y) {
      uint8_t* a = p + size_t(y) * pitch;
      uint8_t* b = p + size_t(sd.Height - 1 - y) * pitch;
      std::memcpy(row.data(), a, pitch);
      std::memcpy(a, b, pitch);
      std::memcpy(b, row.data(), pitch);
    }
  }
  return gl.glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

// ---------------------------------------------------------------- state setters

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // Each matrix marks only what it feeds: a new world matrix is one modelview load, the
  // same one again is nothing. The world matrix changes for nearly every object drawn.
  if (state == D3DTS_WORLD) {
    if (StoreIfChanged(world_, *m)) dirty_ |= kTransform;
  } else if (state == D3DTS_VIEW) {
    // GL transforms lights and clip planes by the modelview matrix at the moment they are set. A
    // new view therefore means setting them again, not just loading a matrix.
    if (StoreIfChanged(view_, *m)) dirty_ |= kTransform | kLights | kClip;
  } else if (state == D3DTS_PROJECTION) {
    if (StoreIfChanged(proj_, *m)) dirty_ |= kProjection;
  } else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) {
    // Stored without a comparison, so setting the same matrix again still marks its stage.
    // D3DTS_TEXTURE0 + 3 marks bit 3, and the other stages are left alone.
    texTransform_[state - D3DTS_TEXTURE0] = *m;
    stageDirty_ |= 1u << (state - D3DTS_TEXTURE0);
    dirty_ |= kStages;
    return D3D_OK;
  } else
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // Answers from the recorded matrices, without asking GL, so a value is visible here as soon as
  // it is set.
  if (state == D3DTS_WORLD)
    *m = world_;
  else if (state == D3DTS_VIEW)
    *m = view_;
  else if (state == D3DTS_PROJECTION)
    *m = proj_;
  else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
    *m = texTransform_[state - D3DTS_TEXTURE0];
  else
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* v) {
  // The area has to lie inside the current target: at a width of 640, X = 600 allows a width of 40
  // but not 41. Setting a new target resets the viewport, so the target goes first and the
  // viewport after it.
  if (!v || v->Width == 0 || v->Height == 0 || v->X + v->Width > TargetWidth() ||
      v->Y + v->Height > TargetHeight() || v->MinZ < 0 || v->MaxZ > 1 || v->MinZ > v->MaxZ)
    return D3DERR_INVALIDCALL;
  viewport_ = *v;
  dirty_ |= kViewport | kProjection | kPoint | kProgram;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = viewport_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // A byte compare, so setting the same material for many objects in a row costs no GL calls.
  if (std::memcmp(m, &material_, sizeof material_) != 0) {
    material_ = *m;
    dirty_ |= kMaterial;
  }
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  // The type has to be one of the three light kinds. Type 0 cannot get in this way, which lets
  // LightEnable take it to mean a light that was not set.
  if (!light || index >= 8 || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  lights_[index] = *light;
  dirty_ |= kLights;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light || index >= 8) return D3DERR_INVALIDCALL;
  *light = lights_[index];
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (index >= 8) return D3DERR_INVALIDCALL;
  if (enable && lights_[index].Type == 0) {
    // Enabling a light never set gives the platform's default: white, from the front.
    lights_[index] = D3DLIGHT9{};
    lights_[index].Type = D3DLIGHT_DIRECTIONAL;
    lights_[index].Diffuse = {1, 1, 1, 0};
    lights_[index].Direction = {0, 0, 1};
  }
  lightOn_[index] = enable != 0;
  dirty_ |= kLights;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  // An enabled light reads back as 128 and not 1, so callers should test for nonzero rather than
  // compare with TRUE.
  if (!enable || index >= 8) return D3DERR_INVALIDCALL;
  *enable = lightOn_[index] ? 128 : 0;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (!plane || index >= 6) return D3DERR_INVALIDCALL;
  // A plane is four floats. Whether it is in use is a separate matter, held in the
  // D3DRS_CLIPPLANEENABLE state.
  std::copy(plane, plane + 4, clipPlanes_[index]);
  dirty_ |= kClip;
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= 6) return D3DERR_INVALIDCALL;
  std::copy(clipPlanes_[index], clipPlanes_[index] + 4, plane);
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  // Only a real change marks anything, so the engine may set states freely before each draw.
  if (rs_[state] != value) {
    rs_[state] = value;
    uint32_t d = DirtyOfRenderState(state);
    dirty_ |= d;
    // dirty_ says that some stage changed and stageDirty_ says which. A render state belongs to no
    // single stage, so all eight are marked.
    if (d & kStages) stageDirty_ = 0xFF;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  *value = rs_[state];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= 8) return D3DERR_INVALIDCALL;
  auto* t = static_cast<Texture*>(texture);
  if (textures_[stage] != t) {
    // Rebind also settles the references: the device holds the texture while it is bound here,
    // which HeldOnlyByItsBindings relies on.
    Rebind(textures_[stage], t);
    // It may have been written on another thread while it was not bound.
    if (t && t->HasPending()) UploadsPending();
    stageDirty_ |= 1u << stage;
    dirty_ |= kStages;
  }
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= 8) return D3DERR_INVALIDCALL;
  *texture = textures_[stage];
  // The returned pointer carries its own reference; an empty stage returns null and success.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || type >= kD3DStageStateCount) return D3DERR_INVALIDCALL;
  DWORD& cur = tss_[stage][type];
  if (cur != value) {
    // A stage switched on or off changes which later stages run; another operation on a
    // running stage changes that stage alone.
    bool switched = type == D3DTSS_COLOROP && (cur == D3DTOP_DISABLE) != (value == D3DTOP_DISABLE);
    cur = value;
    // Switching stage 2 on or off marks 0xFC, stages 2 to 7, while another change to it marks only
    // bit 2, the value 4. The mask with 0xFF drops the bits shifted past stage 7.
    stageDirty_ |= switched ? (0xFFu << stage) & 0xFF : 1u << stage;
    dirty_ |= kStages;
    // This state chooses which coordinate set of the vertex feeds the stage, so the vertex arrays
    // have to be set up again as well.
    if (type == D3DTSS_TEXCOORDINDEX) dirty_ |= kVertex;
  }
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= 8 || type >= kD3DStageStateCount) return D3DERR_INVALIDCALL;
  *value = tss_[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= 8 || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  if (samp_[sampler][type] != value) {
    samp_[sampler][type] = value;
    // Sampler numbers match the stages, so only the one stage's texture settings are applied
    // again.
    stageDirty_ |= 1u << sampler;
    dirty_ |= kStages;
  }
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= 8 || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = samp_[sampler][type];
  return D3D_OK;
}

// ---------------------------------------------------------------- vertex input

HRESULT Device::SetFVF(DWORD fvf) {
  // With a declaration set, the same FVF code is still a change, because the FVF has to take over
  // from the declaration.
  if (fvf == fvf_ && !declaration_) return D3D_OK;
  fvf_ = fvf;
  Rebind(declaration_, static_cast<VertexDeclaration*>(nullptr));
  VertexLayout l = LayoutOfFvf(fvf);
  // Pretransformed positions and a size per vertex each need a vertex program of their own, so a
  // change in either affects what else has to be applied.
  if (l.pretransformed != layout_.pretransformed || l.psize != layout_.psize)
    dirty_ |= kProgram | kLighting | kFog | kClip;
  // An offset below zero means that the part is absent. Lighting depends on whether a vertex has
  // colours, not on where they lie, so a moved colour marks only the vertex input.
  if ((l.diffuse >= 0) != (layout_.diffuse >= 0) || (l.specular >= 0) != (layout_.specular >= 0))
    dirty_ |= kLighting;
  layout_ = l;
  dirty_ |= kVertex;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  // While a declaration is set no FVF describes the vertices, so 0 is returned.
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = declaration_ ? 0 : fvf_;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  auto* d = static_cast<VertexDeclaration*>(declaration);
  if (d == declaration_) return D3D_OK;
  Rebind(declaration_, d);
  if (d) {
    // With fvf_ at 0, setting the earlier FVF again after the declaration has been cleared still
    // counts as a change and rebuilds layout_.
    fvf_ = 0;
    layout_ = LayoutOfDeclaration(d->elements());
  }
  dirty_ |= kVertex | kProgram | kLighting | kFog | kClip;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = declaration_;
  if (declaration_) declaration_->AddRef();
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream >= 16) return D3DERR_INVALIDCALL;
  Stream s{static_cast<VertexBuffer*>(buffer), offset, stride};
  Stream& cur = streams_[stream];
  // Buffer, offset and stride are compared together. Moving only the offset within one buffer
  // still marks the vertex input, since the array pointers include it.
  if (cur.buffer != s.buffer || cur.offset != s.offset || cur.stride != s.stride) {
    Rebind(cur.buffer, s.buffer);
    cur.offset = offset;
    cur.stride = stride;
    dirty_ |= kVertex;
  }
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
  if (!buffer || !offset || !stride || stream >= 16) return D3DERR_INVALIDCALL;
  *buffer = streams_[stream].buffer;
  if (*buffer) (*buffer)->AddRef();
  *offset = streams_[stream].offset;
  *stride = streams_[stream].stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  // Nothing is marked dirty here, and Forget likewise only clears the pointer for an index buffer.
  Rebind(indices_, static_cast<IndexBuffer*>(buffer));
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = indices_;
  if (indices_) indices_->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------- shaders

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  auto* s = static_cast<VertexShader*>(shader);
  if (s != vertexShader_) {
    Rebind(vertexShader_, s);
    // A vertex shader takes the place of fixed-function transform and lighting, so setting or
    // clearing one also marks lighting, fog and clipping.
    dirty_ |= kProgram | kVertex | kLighting | kFog | kClip;
  }
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = vertexShader_;
  if (vertexShader_) vertexShader_->AddRef();
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  auto* s = static_cast<PixelShader*>(shader);
  if (s != pixelShader_) {
    Rebind(pixelShader_, s);
    // A pixel shader takes over from the texture stage operations, so every stage is set up again
    // when one comes or goes.
    dirty_ |= kProgram | kStages;
    stageDirty_ = 0xFF;
  }
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = pixelShader_;
  if (pixelShader_) pixelShader_->AddRef();
  return D3D_OK;
}

// Float constants are GL program environment parameters (c<n> is env[n]); integer and
// Boolean registers have no ARB counterpart and are accepted without effect.
HRESULT Device::SetVertexShaderConstantF(UINT reg, const float* data, UINT count) {
  // Unlike the other setters, this one writes to GL at once and keeps no copy, so it needs the
  // context current. A register is four floats: reg 10 with count 3 fills env[10] to env[12] from
  // data[0] to data[11].
  if (!data || reg + count > caps_.MaxVertexShaderConst) return D3DERR_INVALIDCALL;
  MakeCurrent();
  for (UINT i = 0; i < count; ++i) arb::ProgramEnvParameter4fv(GL_VERTEX_PROGRAM_ARB, reg + i, data + 4 * i);
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT reg, const int* data, UINT count) {
  return (!data || reg + count > 16) ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT reg, const BOOL* data, UINT count) {
  return (!data || reg + count > 16) ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT reg, const float* data, UINT count) {
  // There are 32 registers: reg 30 with count 2 fits, and count 3 is refused before anything is
  // written.
  if (!data || reg + count > 32) return D3DERR_INVALIDCALL;
  MakeCurrent();
  for (UINT i = 0; i < count; ++i) arb::ProgramEnvParameter4fv(GL_FRAGMENT_PROGRAM_ARB, reg + i, data + 4 * i);
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantI(UINT reg, const int* data, UINT count) {
  return (!data || reg + count > 16) ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetPixelShaderConstantB(UINT reg, const BOOL* data, UINT count) {
  return (!data || reg + count > 16) ? D3DERR_INVALIDCALL : D3D_OK;
}

}  // namespace plat::d3d

// Works in two passes. Under the lock it only takes references; the ending happens after the lock
// is given back, because the last Release runs the destructor, which locks the same mutex and
// would wait for itself.
void Direct3DEndDevices() {
  std::vector<plat::d3d::Device*> live;
  {
    std::lock_guard<std::mutex> lock(plat::d3d::g_devicesMutex);
    // A device whose last reference is going ends on its own.
    for (plat::d3d::Device* device : plat::d3d::g_devices)
      if (device->AddRefIfAlive()) live.push_back(device);
  }
  for (plat::d3d::Device* device : live) {
    // The reference taken above keeps the device in existence through End. Giving it back deletes
    // the device unless the engine or one of its resources still holds it.
    device->End();
    device->Release();
  }
}
