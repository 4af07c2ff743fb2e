// Bringing GL up to date before a draw: every recorded state group that changed is turned
// into GL state, and a GL call is made only where the GL value differs from the shadow.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d/gldevice.h"

namespace plat::d3d {

namespace {
// Trivially initialised, so reading it on the draw path is a plain thread-local load.
thread_local SDL_GLContext t_layerContext = nullptr;
}  // namespace

bool SwitchContext(SDL_Window* window, SDL_GLContext context) {
  bool ok = SDL_GL_MakeCurrent(window, context) == 0;
  t_layerContext = ok ? context : SDL_GL_GetCurrentContext();
  return ok;
}

void NoteCurrentContext(SDL_GLContext context) { t_layerContext = context; }

SDL_GLContext LayerCurrentContext() { return t_layerContext; }

inline void Device::MakeCurrentForDraw() {
  if (t_layerContext != context_) MakeCurrent();
}

int VertexAdjustLocal();

namespace {

GLenum CompareFunc(DWORD f) {
  static constexpr GLenum kFuncs[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? kFuncs[f] : GL_ALWAYS;
}

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

void ColourOf(D3DCOLOR c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
}

// One texture-environment combiner, as GL wants it.
struct Combiner {
  GLint mode, scale;
  GLint src[3], op[3];
};

void ArgumentOf(DWORD arg, bool alpha, GLint& src, GLint& op) {
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_CURRENT: src = GL_PREVIOUS; break;
    case D3DTA_TEXTURE: src = GL_TEXTURE; break;
    case D3DTA_TFACTOR: src = GL_CONSTANT; break;
    default: src = GL_PRIMARY_COLOR; break;  // diffuse, and specular which combiners cannot read
  }
  bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  if (alpha || (arg & D3DTA_ALPHAREPLICATE))
    op = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
  else
    op = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

Combiner CombinerOf(DWORD textureOp, DWORD arg1, DWORD arg2, bool alpha) {
  Combiner c{GL_MODULATE, 1, {GL_PREVIOUS, GL_PREVIOUS, GL_PREVIOUS}, {0, 0, 0}};
  GLint srcOp = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
  c.op[0] = c.op[1] = c.op[2] = srcOp;
  auto args = [&] {
    ArgumentOf(arg1, alpha, c.src[0], c.op[0]);
    ArgumentOf(arg2, alpha, c.src[1], c.op[1]);
  };
  switch (textureOp) {
    case D3DTOP_DISABLE:  // alpha only: the stage passes the current value on
      c.mode = GL_REPLACE;
      c.src[0] = GL_PREVIOUS;
      break;
    case D3DTOP_SELECTARG1:
      c.mode = GL_REPLACE;
      ArgumentOf(arg1, alpha, c.src[0], c.op[0]);
      break;
    case D3DTOP_SELECTARG2:
      c.mode = GL_REPLACE;
      ArgumentOf(arg2, alpha, c.src[0], c.op[0]);
      break;
    case D3DTOP_MODULATE2X: args(), c.scale = 2; break;
    case D3DTOP_MODULATE4X: args(), c.scale = 4; break;
    case D3DTOP_ADD: args(), c.mode = GL_ADD; break;
    case D3DTOP_ADDSIGNED: args(), c.mode = GL_ADD_SIGNED; break;
    case D3DTOP_ADDSIGNED2X: args(), c.mode = GL_ADD_SIGNED, c.scale = 2; break;
    case D3DTOP_SUBTRACT: args(), c.mode = GL_SUBTRACT; break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
      args();
      c.mode = GL_INTERPOLATE;
      c.src[2] = textureOp == D3DTOP_BLENDDIFFUSEALPHA ? GL_PRIMARY_COLOR
                 : textureOp == D3DTOP_BLENDTEXTUREALPHA ? GL_TEXTURE
                                                         : GL_PREVIOUS;
      c.op[2] = GL_SRC_ALPHA;
      break;
    default: args(); break;  // MODULATE, and operations the layer does not know
  }
  return c;
}

// The material colours (bits as in Shadow::materialKnown) a colour-material mode follows.
constexpr uint32_t kShininessKnown = 1u << 4;
uint32_t MaterialFollowing(GLenum mode) {
  switch (mode) {
    case GL_AMBIENT: return 1u << 0;
    case GL_DIFFUSE: return 1u << 1;
    case GL_AMBIENT_AND_DIFFUSE: return (1u << 0) | (1u << 1);
    case GL_SPECULAR: return 1u << 2;
    case GL_EMISSION: return 1u << 3;
    default: return 0;
  }
}

bool UsesFactor(const Combiner& c) {
  return c.src[0] == GL_CONSTANT || c.src[1] == GL_CONSTANT || c.src[2] == GL_CONSTANT;
}

}  // namespace


void Device::ActiveTexture(UINT unit) {
  if (gl_.activeTexture != unit) {
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    gl_.activeTexture = unit;
  }
}

void Device::ClientActiveTexture(UINT unit) {
  if (gl_.clientActiveTexture != unit) {
    gl.glClientActiveTexture(GL_TEXTURE0 + unit);
    gl_.clientActiveTexture = unit;
  }
}

// Every matrix load names its mode first, so the mode is switched only when it differs.
void Device::MatrixMode(GLenum mode) {
  if (gl_.matrixMode != mode) {
    gl.glMatrixMode(mode);
    gl_.matrixMode = mode;
  }
}

// World and view as one modelview load: every object's own world matrix costs this alone.
inline void Device::LoadModelview() {
  D3DMATRIX wv;
  Multiply(world_, view_, wv);
  MatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(&wv._11);
}

void Device::SetClientArray(GLenum array, int& shadow, bool on) {
  if (shadow != int(on)) {
    on ? gl.glEnableClientState(array) : gl.glDisableClientState(array);
    shadow = int(on);
  }
}

void Device::ApplyState() {
  if (uploadsPending_.load(std::memory_order_relaxed) && uploadsPending_.exchange(false)) {
    bool left = false;
    for (Texture* t : textures_)
      if (t) t->FlushPending(), left = left || t->HasPending();
    // A level still locked is sent at a later draw.
    if (left) uploadsPending_.store(true, std::memory_order_relaxed);
  }
  if (dirty_ & kScissor) Enable(GL_SCISSOR_TEST, gl_.scissor, false);
  if (dirty_ & kViewport) ApplyViewport();
  if (dirty_ & kProgram) ApplyProgram();
  if (dirty_ & kDepth) ApplyDepth();
  if (dirty_ & kBlend) ApplyBlend();
  if (dirty_ & kAlphaTest) ApplyAlphaTest();
  if (dirty_ & kRaster) ApplyRaster();
  if (dirty_ & kLighting) ApplyLighting();
  if (dirty_ & kMaterial) ApplyMaterial();
  if (dirty_ & kFog) ApplyFog();
  if (dirty_ & kPoint) ApplyPoint();
  // Lights and clip planes are given in world space: GL takes them through the view
  // matrix, so they come before the world-view matrix is loaded.
  if (dirty_ & kLights) ApplyLights();
  if (dirty_ & kClip) ApplyClip();
  if (dirty_ & (kTransform | kProjection)) ApplyTransform();
  if (dirty_ & kStages) ApplyStages();
  dirty_ &= kVertex;
}

void Device::ApplyViewport() {
  bool flipped = TargetFlipped();
  // Drawing into a texture keeps what it does not cover, which may so far be only in its CPU copy.
  if (flipped) renderTarget_->texture()->SyncGpu(renderTarget_->level());
  BindFramebuffer(flipped ? renderTarget_->texture()->Framebuffer(renderTarget_->level()) : backFramebuffer_);
  GLint vp[4] = {GLint(viewport_.X),
                 flipped ? GLint(viewport_.Y) : GLint(TargetHeight() - viewport_.Y - viewport_.Height),
                 GLint(viewport_.Width), GLint(viewport_.Height)};
  if (!std::equal(vp, vp + 4, gl_.viewport)) {
    gl.glViewport(vp[0], vp[1], vp[2], vp[3]);
    std::copy(vp, vp + 4, gl_.viewport);
  }
  if (gl_.depthRange[0] != viewport_.MinZ || gl_.depthRange[1] != viewport_.MaxZ) {
    gl.glDepthRange(viewport_.MinZ, viewport_.MaxZ);
    gl_.depthRange[0] = viewport_.MinZ;
    gl_.depthRange[1] = viewport_.MaxZ;
  }
  UpdateTargetAdjust();
  dirty_ &= ~uint32_t(kViewport);
}

// The engine's clip space (depth 0..w, pixel centres on integers, rows top-down) to GL's:
// x += w / width, y = sign * (y - w / height), z = 2z - w. The sign turns the image over for
// texture targets, whose rows GL stores bottom-up.
//
// The window's rows run bottom-up, and GL's rasteriser then gives a pixel whose centre lies
// exactly on an edge to the edge below it, where the engine's platform gives it to the edge
// above. Moving the image up by a fraction of a pixel, finer than anything visible but
// coarser than the rasteriser's sub-pixel grid, settles such pixels the platform's way.
constexpr float kWindowEdgeNudge = 1.0f / 64.0f;

void Device::UpdateTargetAdjust() {
  bool flipped = TargetFlipped();
  float sign = flipped ? -1.0f : 1.0f;
  adjust_[0] = 1.0f / float(viewport_.Width);
  adjust_[1] = -sign * (1.0f - (flipped ? 0.0f : 2.0f * kWindowEdgeNudge)) / float(viewport_.Height);
  adjust_[2] = sign;
  adjust_[3] = 2.0f;
}

void Device::ApplyDepth() {
  Enable(GL_DEPTH_TEST, gl_.depthTest, rs_[D3DRS_ZENABLE] != D3DZB_FALSE);
  int mask = rs_[D3DRS_ZWRITEENABLE] ? 1 : 0;
  if (gl_.depthMask != mask) gl.glDepthMask(GLboolean(mask)), gl_.depthMask = mask;
  GLenum func = CompareFunc(rs_[D3DRS_ZFUNC]);
  if (gl_.depthFunc != func) gl.glDepthFunc(func), gl_.depthFunc = func;
}

void Device::ApplyBlend() {
  Enable(GL_BLEND, gl_.blend, rs_[D3DRS_ALPHABLENDENABLE] != 0);
  GLenum src = BlendFactor(rs_[D3DRS_SRCBLEND]), dst = BlendFactor(rs_[D3DRS_DESTBLEND]);
  if (gl_.srcBlend != src || gl_.dstBlend != dst) {
    gl.glBlendFunc(src, dst);
    gl_.srcBlend = src;
    gl_.dstBlend = dst;
  }
  GLenum eq = BlendEquation(rs_[D3DRS_BLENDOP]);
  if (gl_.blendEq != eq) gl.glBlendEquation(eq), gl_.blendEq = eq;
}

void Device::ApplyAlphaTest() {
  Enable(GL_ALPHA_TEST, gl_.alphaTest, rs_[D3DRS_ALPHATESTENABLE] != 0);
  GLenum func = CompareFunc(rs_[D3DRS_ALPHAFUNC]);
  float ref = float(rs_[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
  if (gl_.alphaFunc != func || gl_.alphaRef != ref) {
    gl.glAlphaFunc(func, ref);
    gl_.alphaFunc = func;
    gl_.alphaRef = ref;
  }
}

void Device::ApplyRaster() {
  DWORD cull = rs_[D3DRS_CULLMODE];
  Enable(GL_CULL_FACE, gl_.cull, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
    // GL culls back faces; the front is the winding the engine keeps, mirrored when the
    // target is stored upside down.
    bool keepClockwise = cull == D3DCULL_CCW;
    if (TargetFlipped()) keepClockwise = !keepClockwise;
    GLenum front = keepClockwise ? GL_CW : GL_CCW;
    if (gl_.frontFace != front) gl.glFrontFace(front), gl_.frontFace = front;
  }
  GLenum fill = rs_[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT
                : rs_[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                           : GL_FILL;
  if (gl_.polygonMode != fill) gl.glPolygonMode(GL_FRONT_AND_BACK, fill), gl_.polygonMode = fill;
  GLenum shade = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH;
  if (gl_.shadeModel != shade) gl.glShadeModel(shade), gl_.shadeModel = shade;
  Enable(GL_DITHER, gl_.dither, rs_[D3DRS_DITHERENABLE] != 0);
  Enable(GL_MULTISAMPLE, gl_.multisample, rs_[D3DRS_MULTISAMPLEANTIALIAS] != 0);
  int mask = int(rs_[D3DRS_COLORWRITEENABLE] & 0xF);
  if (gl_.colorMask != mask) {
    gl.glColorMask(GLboolean(mask & 4), GLboolean(mask & 2), GLboolean(mask & 1), GLboolean(mask & 8));
    gl_.colorMask = mask;
  }
}

void Device::ApplyLighting() {
  bool lit = rs_[D3DRS_LIGHTING] != 0 && !layout_.pretransformed;
  Enable(GL_LIGHTING, gl_.lighting, lit);
  if (lit && materialDeferred_) dirty_ |= kMaterial, materialDeferred_ = false;
  Enable(GL_NORMALIZE, gl_.normalize, rs_[D3DRS_NORMALIZENORMALS] != 0);
  float ambient[4];
  ColourOf(rs_[D3DRS_AMBIENT], ambient);
  if (!std::equal(ambient, ambient + 4, gl_.ambient)) {
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    std::copy(ambient, ambient + 4, gl_.ambient);
  }
  int local = rs_[D3DRS_LOCALVIEWER] ? 1 : 0;
  if (gl_.localViewer != local) gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, local), gl_.localViewer = local;

  // Which material colours follow the vertex colour. GL follows one colour (diffuse and
  // ambient together at most), and only the first vertex colour.
  GLenum mode = 0;
  if (lit && rs_[D3DRS_COLORVERTEX] && layout_.diffuse >= 0) {
    bool diffuse = rs_[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool ambientToo = rs_[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    if (diffuse && ambientToo)
      mode = GL_AMBIENT_AND_DIFFUSE;
    else if (diffuse)
      mode = GL_DIFFUSE;
    else if (ambientToo)
      mode = GL_AMBIENT;
    else if (rs_[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1 && rs_[D3DRS_SPECULARENABLE])
      mode = GL_SPECULAR;
    else if (rs_[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1)
      mode = GL_EMISSION;
  }
  if (mode != gl_.colorMaterialMode || gl_.colorMaterial != int(mode != 0)) {
    // The colour followed so far overwrote the material: set it again.
    if (gl_.colorMaterial == 1) dirty_ |= kMaterial;
    if (mode) gl.glColorMaterial(GL_FRONT_AND_BACK, mode);
    Enable(GL_COLOR_MATERIAL, gl_.colorMaterial, mode != 0);
    gl_.colorMaterialMode = mode;
    gl_.materialKnown &= ~MaterialFollowing(mode);
    if (dirty_ & kMaterial) ApplyMaterial();
  }
  // Unlit vertices add their specular colour when asked to.
  Enable(GL_COLOR_SUM, gl_.colorSum, !lit && rs_[D3DRS_SPECULARENABLE] && layout_.specular >= 0);
}

// Objects drawn one after another often share their material, or differ in a colour or
// two, and a lighting or specular change marks the material dirty as well: only the
// values GL does not hold already are sent.
void Device::ApplyMaterial() {
  dirty_ &= ~uint32_t(kMaterial);
  // Unlit draws (sprites, text, effects between lit objects) read no material.
  if (gl_.lighting != 1) {
    materialDeferred_ = true;
    return;
  }
  const D3DMATERIAL9& m = material_;
  static const float kBlack[4] = {0, 0, 0, 0};
  static constexpr GLenum kNames[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
  const float* colours[4] = {&m.Ambient.r, &m.Diffuse.r, rs_[D3DRS_SPECULARENABLE] ? &m.Specular.r : kBlack,
                             &m.Emissive.r};
  for (int i = 0; i < 4; ++i) {
    const uint32_t bit = 1u << i;
    if ((gl_.materialKnown & bit) && std::memcmp(gl_.material[i], colours[i], sizeof gl_.material[i]) == 0) continue;
    gl.glMaterialfv(GL_FRONT_AND_BACK, kNames[i], colours[i]);
    std::memcpy(gl_.material[i], colours[i], sizeof gl_.material[i]);
    gl_.materialKnown |= bit;
  }
  const float power = std::clamp(m.Power, 0.0f, 128.0f);
  if (!(gl_.materialKnown & kShininessKnown) || std::memcmp(&gl_.shininess, &power, sizeof power) != 0) {
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, power);
    gl_.shininess = power;
    gl_.materialKnown |= kShininessKnown;
  }
  // The colours that follow the vertex colour are overwritten by the next draw.
  if (gl_.colorMaterial == 1) gl_.materialKnown &= ~MaterialFollowing(gl_.colorMaterialMode);
}

void Device::ApplyLights() {
  bool any = false;
  for (int i = 0; i < 8; ++i) {
    Enable(GLenum(GL_LIGHT0 + i), gl_.light[i], lightOn_[i]);
    any = any || lightOn_[i];
  }
  if (!any) return;
  MatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(&view_._11);
  for (int i = 0; i < 8; ++i) {
    if (!lightOn_[i]) continue;
    const D3DLIGHT9& l = lights_[i];
    GLenum id = GLenum(GL_LIGHT0 + i);
    gl.glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
    gl.glLightfv(id, GL_SPECULAR, &l.Specular.r);
    gl.glLightfv(id, GL_AMBIENT, &l.Ambient.r);
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
      float dir[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
      gl.glLightfv(id, GL_POSITION, dir);
      gl.glLightf(id, GL_CONSTANT_ATTENUATION, 1);
      gl.glLightf(id, GL_LINEAR_ATTENUATION, 0);
      gl.glLightf(id, GL_QUADRATIC_ATTENUATION, 0);
      gl.glLightf(id, GL_SPOT_CUTOFF, 180);
    } else {
      float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
      gl.glLightfv(id, GL_POSITION, pos);
      // The platform treats an all-zero attenuation as none.
      bool none = l.Attenuation0 == 0 && l.Attenuation1 == 0 && l.Attenuation2 == 0;
      gl.glLightf(id, GL_CONSTANT_ATTENUATION, none ? 1 : l.Attenuation0);
      gl.glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
      gl.glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
      if (l.Type == D3DLIGHT_SPOT) {
        float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        gl.glLightfv(id, GL_SPOT_DIRECTION, dir);
        gl.glLightf(id, GL_SPOT_CUTOFF, std::clamp(l.Phi * 0.5f * 57.29578f, 0.0f, 90.0f));
        gl.glLightf(id, GL_SPOT_EXPONENT, std::clamp(l.Falloff, 0.0f, 128.0f));
      } else {
        gl.glLightf(id, GL_SPOT_CUTOFF, 180);
      }
    }
  }
  dirty_ |= kTransform;
}

void Device::ApplyFog() {
  DWORD mode = rs_[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs_[D3DRS_FOGTABLEMODE] : rs_[D3DRS_FOGVERTEXMODE];
  bool on = rs_[D3DRS_FOGENABLE] && mode != D3DFOG_NONE && !layout_.pretransformed && !vertexShader_;
  Enable(GL_FOG, gl_.fog, on);
  if (!on) return;
  GLenum glMode = mode == D3DFOG_EXP ? GL_EXP : mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR;
  if (gl_.fogMode != glMode) gl.glFogi(GL_FOG_MODE, GLint(glMode)), gl_.fogMode = glMode;
  float start = BitsFloat(rs_[D3DRS_FOGSTART]), end = BitsFloat(rs_[D3DRS_FOGEND]);
  float density = BitsFloat(rs_[D3DRS_FOGDENSITY]);
  if (gl_.fogStart != start) gl.glFogf(GL_FOG_START, start), gl_.fogStart = start;
  if (gl_.fogEnd != end) gl.glFogf(GL_FOG_END, end), gl_.fogEnd = end;
  if (gl_.fogDensity != density) gl.glFogf(GL_FOG_DENSITY, density), gl_.fogDensity = density;
  float colour[4];
  ColourOf(rs_[D3DRS_FOGCOLOR], colour);
  if (!std::equal(colour, colour + 4, gl_.fogColor)) {
    gl.glFogfv(GL_FOG_COLOR, colour);
    std::copy(colour, colour + 4, gl_.fogColor);
  }
}

void Device::ApplyPoint() {
  Enable(GL_POINT_SPRITE, gl_.pointSprite, rs_[D3DRS_POINTSPRITEENABLE] != 0);
  // Sprite coordinates start at the sprite's top row, which GL stores last in a texture target.
  GLint origin = TargetFlipped() ? GL_LOWER_LEFT : GL_UPPER_LEFT;
  if (gl_.spriteOrigin != origin) gl.glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, origin), gl_.spriteOrigin = origin;
  float size = BitsFloat(rs_[D3DRS_POINTSIZE]);
  float lo = BitsFloat(rs_[D3DRS_POINTSIZE_MIN]), hi = BitsFloat(rs_[D3DRS_POINTSIZE_MAX]);
  float a = BitsFloat(rs_[D3DRS_POINTSCALE_A]), b = BitsFloat(rs_[D3DRS_POINTSCALE_B]);
  float c = BitsFloat(rs_[D3DRS_POINTSCALE_C]);
  bool scale = rs_[D3DRS_POINTSCALEENABLE] != 0;
  float h = float(viewport_.Height);
  if (layout_.psize >= 0 && !vertexShader_ && !layout_.pretransformed) {
    // Sizes per vertex go through the point-size program.
    arb::ProgramLocalParameter4f(GL_VERTEX_PROGRAM_ARB, 0, h, a, b, c);
    arb::ProgramLocalParameter4f(GL_VERTEX_PROGRAM_ARB, 1, lo, hi, scale ? 1.0f : 0.0f, 1.0f);
  } else {
    // The platform's size is height * size * sqrt(1 / (A + B d + C d^2)); GL's has no height.
    float k = scale ? 1.0f / (h * h) : 1.0f;
    float atten[3] = {scale ? a * k : 1.0f, scale ? b * k : 0.0f, scale ? c * k : 0.0f};
    gl.glPointSize(std::clamp(size, lo, hi));
    gl.glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, atten);
    gl.glPointParameterf(GL_POINT_SIZE_MIN, lo);
    gl.glPointParameterf(GL_POINT_SIZE_MAX, hi);
  }
}

void Device::ApplyClip() {
  // GL clips with user planes only on the fixed-function transform.
  bool fixed = !programDraw_;
  bool any = false;
  for (int i = 0; i < maxClipPlanes_; ++i) {
    bool on = fixed && (rs_[D3DRS_CLIPPLANEENABLE] >> i) & 1;
    Enable(GLenum(GL_CLIP_PLANE0 + i), gl_.clipPlane[i], on);
    any = any || on;
  }
  if (!any) return;
  MatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(&view_._11);
  for (int i = 0; i < maxClipPlanes_; ++i) {
    if (!((rs_[D3DRS_CLIPPLANEENABLE] >> i) & 1)) continue;
    double plane[4] = {clipPlanes_[i][0], clipPlanes_[i][1], clipPlanes_[i][2], clipPlanes_[i][3]};
    gl.glClipPlane(GLenum(GL_CLIP_PLANE0 + i), plane);
  }
  dirty_ |= kTransform;
}

void Device::ApplyTransform() {
  if (dirty_ & kProjection) {
    D3DMATRIX p;
    const float sx = adjust_[0], sy = adjust_[1], sign = adjust_[2];
    for (int i = 0; i < 4; ++i) {
      const float* r = proj_.m[i];
      p.m[i][0] = r[0] + r[3] * sx;
      p.m[i][1] = sign * r[1] + r[3] * sy;
      p.m[i][2] = 2 * r[2] - r[3];
      p.m[i][3] = r[3];
    }
    MatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(&p._11);
  }
  if (dirty_ & kTransform) LoadModelview();
}

void Device::ApplyProgram() {
  GLuint vp = 0;
  if (vertexShader_)
    vp = vertexShader_->program();
  else if (layout_.pretransformed)
    vp = screenProgram_;
  else if (layout_.psize >= 0)
    vp = pointSizeProgram_;
  bool wasProgram = programDraw_;
  programDraw_ = vp != 0;
  if (wasProgram != programDraw_) dirty_ |= kClip;
  Enable(GL_VERTEX_PROGRAM_ARB, gl_.vertexProgram, vp != 0);
  Enable(GL_VERTEX_PROGRAM_POINT_SIZE_ARB, gl_.vertexProgramPointSize, vp == pointSizeProgram_ && vp != 0);
  if (vp && gl_.vertexProgramName != vp) {
    arb::BindProgram(GL_VERTEX_PROGRAM_ARB, vp);
    gl_.vertexProgramName = vp;
  }
  if (vp == screenProgram_ && vp) {
    // Screen pixels to the engine's clip space, then to GL's (see UpdateTargetAdjust).
    float vx = float(viewport_.X), vy = float(viewport_.Y);
    float vw = float(viewport_.Width), vh = float(viewport_.Height);
    float sign = adjust_[2];
    float n = viewport_.MinZ, f = viewport_.MaxZ;
    float sz = f > n ? 2.0f / (f - n) : 2.0f, oz = f > n ? -2.0f * n / (f - n) - 1.0f : -1.0f;
    arb::ProgramLocalParameter4f(GL_VERTEX_PROGRAM_ARB, 0, 2.0f / vw, -2.0f * sign / vh,
                                 (1.0f - 2.0f * vx) / vw - 1.0f,
                                 sign * (1.0f + (2.0f * vy - 1.0f + (sign > 0 ? 2.0f * kWindowEdgeNudge : 0.0f)) / vh));
    arb::ProgramLocalParameter4f(GL_VERTEX_PROGRAM_ARB, 1, sz, oz, 1.0f, 0.0f);
  } else if (vertexShader_ && !std::equal(adjust_, adjust_ + 4, vertexShader_->adjust)) {
    arb::ProgramLocalParameter4fv(GL_VERTEX_PROGRAM_ARB, GLuint(VertexAdjustLocal()), adjust_);
    std::copy(adjust_, adjust_ + 4, vertexShader_->adjust);
  } else if (vp == pointSizeProgram_) {
    dirty_ |= kPoint;
  }
  GLuint fp = pixelShader_ ? pixelShader_->program() : 0;
  Enable(GL_FRAGMENT_PROGRAM_ARB, gl_.fragmentProgram, fp != 0);
  if (fp && gl_.fragmentProgramName != fp) {
    arb::BindProgram(GL_FRAGMENT_PROGRAM_ARB, fp);
    gl_.fragmentProgramName = fp;
  }
}

void Device::ApplyStages() {
  UINT active = 0;
  while (active < 8 && tss_[active][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++active;
  for (UINT s = 0; s < 8; ++s)
    if (stageDirty_ & (1u << s)) ApplyStage(s, s < active);
  stageDirty_ = 0;
}

void Device::ApplyStage(UINT s, bool active) {
  Shadow::Unit& u = gl_.unit[s];
  Texture* t = textures_[s];
  // A pixel program samples every stage that has a texture; the combiners run the
  // stages up to the first disabled one.
  bool enable = pixelShader_ ? t != nullptr : active;
  if (!enable) {
    if (u.enabled != 0) {
      ActiveTexture(s);
      gl.glDisable(GL_TEXTURE_2D);
      u.enabled = 0;
    }
    return;
  }
  ActiveTexture(s);
  if (u.enabled != 1) gl.glEnable(GL_TEXTURE_2D), u.enabled = 1;
  GLuint name = t ? t->name() : blackTexture_;
  if (u.texture != name) gl.glBindTexture(GL_TEXTURE_2D, name), u.texture = name;

  // Sampler states: GL keeps them with the texture, so they are set again whenever the
  // texture on this stage last saw other values.
  if (t) {
    const DWORD* sm = samp_[s];
    SamplerParams& sp = t->sampler();
    GLint mag = sm[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
    bool minLinear = sm[D3DSAMP_MINFILTER] != D3DTEXF_POINT && sm[D3DSAMP_MINFILTER] != D3DTEXF_NONE;
    GLint min;
    switch (sm[D3DSAMP_MIPFILTER]) {
      case D3DTEXF_POINT: min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
      case D3DTEXF_LINEAR:
      case D3DTEXF_ANISOTROPIC: min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
      default: min = minLinear ? GL_LINEAR : GL_NEAREST; break;
    }
    auto wrap = [](DWORD a) -> GLint {
      switch (a) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
      }
    };
    GLint ws = wrap(sm[D3DSAMP_ADDRESSU]), wt = wrap(sm[D3DSAMP_ADDRESSV]);
    if (sp.magFilter != mag) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag), sp.magFilter = mag;
    if (sp.minFilter != min) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min), sp.minFilter = min;
    if (sp.wrapS != ws) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, ws), sp.wrapS = ws;
    if (sp.wrapT != wt) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wt), sp.wrapT = wt;
    float bias = BitsFloat(sm[D3DSAMP_MIPMAPLODBIAS]);
    if (u.lodBias != bias) {
      gl.glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, bias);
      u.lodBias = bias;
    }
  }

  int replace = rs_[D3DRS_POINTSPRITEENABLE] ? 1 : 0;
  if (u.coordReplace != replace) gl.glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, replace), u.coordReplace = replace;

  // Texture-coordinate transform of the stage.
  DWORD ttff = tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
  int identity = ttff == D3DTTFF_DISABLE ? 1 : 0;
  if (!identity || u.texMatrixIdentity != 1) {
    MatrixMode(GL_TEXTURE);
    if (identity) {
      gl.glLoadIdentity();
    } else {
      // The platform extends (u, v) with 1 and uses the third row as the offset; GL
      // extends with (0, 1) and uses the fourth.
      D3DMATRIX m = texTransform_[s];
      bool twoCoords = (s < 8 && layout_.texSize[tss_[s][D3DTSS_TEXCOORDINDEX] & 7] == 2);
      if (twoCoords) {
        for (int j = 0; j < 4; ++j) m.m[3][j] = m.m[2][j], m.m[2][j] = 0;
      }
      if (ttff < D3DTTFF_COUNT4 && !(tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED))
        for (int i = 0; i < 4; ++i) m.m[i][3] = i == 3 ? 1.0f : 0.0f;
      gl.glLoadMatrixf(&m._11);
    }
    u.texMatrixIdentity = identity;
  }

  if (pixelShader_) return;
  Combiner rgb = CombinerOf(tss_[s][D3DTSS_COLOROP], tss_[s][D3DTSS_COLORARG1], tss_[s][D3DTSS_COLORARG2], false);
  Combiner alpha = CombinerOf(tss_[s][D3DTSS_ALPHAOP], tss_[s][D3DTSS_ALPHAARG1], tss_[s][D3DTSS_ALPHAARG2], true);
  if (u.combineRgb == -1) gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  if (u.combineRgb != rgb.mode) gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgb.mode), u.combineRgb = rgb.mode;
  if (u.combineAlpha != alpha.mode)
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alpha.mode), u.combineAlpha = alpha.mode;
  if (u.scaleRgb != rgb.scale) gl.glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, rgb.scale), u.scaleRgb = rgb.scale;
  if (u.scaleAlpha != alpha.scale) gl.glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, alpha.scale), u.scaleAlpha = alpha.scale;
  static const GLenum kSrcRgb[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
  static const GLenum kOpRgb[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
  static const GLenum kSrcAlpha[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
  static const GLenum kOpAlpha[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
  int argsRgb = rgb.mode == GL_REPLACE ? 1 : rgb.mode == GL_INTERPOLATE ? 3 : 2;
  int argsAlpha = alpha.mode == GL_REPLACE ? 1 : alpha.mode == GL_INTERPOLATE ? 3 : 2;
  for (int i = 0; i < argsRgb; ++i) {
    if (u.srcRgb[i] != rgb.src[i]) gl.glTexEnvi(GL_TEXTURE_ENV, kSrcRgb[i], rgb.src[i]), u.srcRgb[i] = rgb.src[i];
    if (u.opRgb[i] != rgb.op[i]) gl.glTexEnvi(GL_TEXTURE_ENV, kOpRgb[i], rgb.op[i]), u.opRgb[i] = rgb.op[i];
  }
  for (int i = 0; i < argsAlpha; ++i) {
    if (u.srcAlpha[i] != alpha.src[i])
      gl.glTexEnvi(GL_TEXTURE_ENV, kSrcAlpha[i], alpha.src[i]), u.srcAlpha[i] = alpha.src[i];
    if (u.opAlpha[i] != alpha.op[i]) gl.glTexEnvi(GL_TEXTURE_ENV, kOpAlpha[i], alpha.op[i]), u.opAlpha[i] = alpha.op[i];
  }
  if ((UsesFactor(rgb) || UsesFactor(alpha)) && u.envColor != rs_[D3DRS_TEXTUREFACTOR]) {
    float c[4];
    ColourOf(rs_[D3DRS_TEXTUREFACTOR], c);
    gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    u.envColor = rs_[D3DRS_TEXTUREFACTOR];
  }
}

// ---------------------------------------------------------------- vertex arrays and draws

void Device::ApplyVertexArrays(INT base) {
  if (vertexShader_) {
    for (int i = 0; i < 8; ++i) {
      if (gl_.texArray[i] == 0) continue;  // off already: no unit switch
      ClientActiveTexture(UINT(i));
      SetClientArray(GL_TEXTURE_COORD_ARRAY, gl_.texArray[i], false);
    }
    SetClientArray(GL_VERTEX_ARRAY, gl_.vertexArray, false);
    SetClientArray(GL_NORMAL_ARRAY, gl_.normalArray, false);
    SetClientArray(GL_COLOR_ARRAY, gl_.colorArray, false);
    SetClientArray(GL_SECONDARY_COLOR_ARRAY, gl_.secondaryArray, false);
    SetClientArray(GL_FOG_COORD_ARRAY, gl_.fogArray, false);
    uint32_t want = 0;
    if (declaration_) {
      for (const auto& e : declaration_->elements()) {
        const Stream& st = streams_[e.Stream];
        if (!st.buffer) continue;
        int attr = -1;
        for (const auto& in : vertexShader_->inputs())
          if (in.usage == e.Usage && in.usageIndex == e.UsageIndex) attr = in.attribute;
        if (attr < 0 || attr >= 16) continue;
        GLint size;
        GLenum type;
        GLboolean norm = GL_FALSE;
        switch (e.Type) {
          case D3DDECLTYPE_FLOAT1: size = 1, type = GL_FLOAT; break;
          case D3DDECLTYPE_FLOAT2: size = 2, type = GL_FLOAT; break;
          case D3DDECLTYPE_FLOAT3: size = 3, type = GL_FLOAT; break;
          case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA, type = GL_UNSIGNED_BYTE, norm = GL_TRUE; break;
          case D3DDECLTYPE_UBYTE4: size = 4, type = GL_UNSIGNED_BYTE; break;
          case D3DDECLTYPE_UBYTE4N: size = 4, type = GL_UNSIGNED_BYTE, norm = GL_TRUE; break;
          case D3DDECLTYPE_SHORT2: size = 2, type = GL_SHORT; break;
          case D3DDECLTYPE_SHORT4: size = 4, type = GL_SHORT; break;
          default: size = 4, type = GL_FLOAT; break;
        }
        BindArrayBuffer(st.buffer->name());
        gl.glVertexAttribPointer(GLuint(attr), size, type, norm, GLsizei(st.stride),
                                 reinterpret_cast<const void*>(uintptr_t(st.offset + e.Offset) +
                                                               uintptr_t(INT64(base) * st.stride)));
        want |= 1u << attr;
      }
    }
    for (int a = 0; a < 16; ++a) {
      uint32_t bit = 1u << a;
      if ((want & bit) != (gl_.attribArrays & bit))
        (want & bit) ? gl.glEnableVertexAttribArray(GLuint(a)) : gl.glDisableVertexAttribArray(GLuint(a));
    }
    gl_.attribArrays = want;
    return;
  }
  for (int a = 0; a < 16; ++a)
    if (gl_.attribArrays & (1u << a)) gl.glDisableVertexAttribArray(GLuint(a));
  gl_.attribArrays = 0;

  const Stream& st = streams_[0];
  const VertexLayout& l = layout_;
  if (!st.buffer) return;
  BindArrayBuffer(st.buffer->name());
  GLsizei stride = GLsizei(st.stride);
  const uintptr_t origin = uintptr_t(st.offset) + uintptr_t(INT64(base) * st.stride);
  auto at = [&](int offset) { return reinterpret_cast<const void*>(origin + uintptr_t(offset)); };
  SetClientArray(GL_VERTEX_ARRAY, gl_.vertexArray, true);
  gl.glVertexPointer(l.pretransformed ? 4 : 3, GL_FLOAT, stride, at(0));
  SetClientArray(GL_NORMAL_ARRAY, gl_.normalArray, l.normal >= 0);
  if (l.normal >= 0)
    gl.glNormalPointer(GL_FLOAT, stride, at(l.normal));
  else
    gl.glNormal3f(0, 0, 0);
  SetClientArray(GL_COLOR_ARRAY, gl_.colorArray, l.diffuse >= 0);
  if (l.diffuse >= 0)
    gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(l.diffuse));
  else
    gl.glColor4f(1, 1, 1, 1);
  SetClientArray(GL_SECONDARY_COLOR_ARRAY, gl_.secondaryArray, l.specular >= 0);
  if (l.specular >= 0)
    gl.glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(l.specular));
  else
    gl.glSecondaryColor3f(0, 0, 0);
  SetClientArray(GL_FOG_COORD_ARRAY, gl_.fogArray, l.psize >= 0);
  if (l.psize >= 0) gl.glFogCoordPointer(GL_FLOAT, stride, at(l.psize));
  // The client unit is switched only to a unit whose array is turned on or off or takes a
  // pointer; the unit left active goes first, so that one unit in use costs no switch.
  auto texCoords = [&](UINT s) {
    UINT set = tss_[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    bool has = set < l.texSets;
    if (has || gl_.texArray[s] != 0) {
      ClientActiveTexture(s);
      SetClientArray(GL_TEXTURE_COORD_ARRAY, gl_.texArray[s], has);
    }
    if (has)
      gl.glTexCoordPointer(l.texSize[set], GL_FLOAT, stride, at(l.texOffset[set]));
    else
      gl.glMultiTexCoord4f(GL_TEXTURE0 + s, 0, 0, 0, 1);
  };
  const UINT first = gl_.clientActiveTexture < 8 ? gl_.clientActiveTexture : 0;
  texCoords(first);
  for (UINT s = 0; s < 8; ++s)
    if (s != first) texCoords(s);
}

namespace {
// GL mode and vertices per primitive (count = primitives * per + extra), by primitive type.
struct PrimitiveKind {
  GLenum mode;
  UINT per, extra;
};
constexpr PrimitiveKind kPrimitiveKinds[7] = {
    {0, 0, 0},          {GL_POINTS, 1, 0},         {GL_LINES, 2, 0},       {GL_LINE_STRIP, 1, 1},
    {GL_TRIANGLES, 3, 0}, {GL_TRIANGLE_STRIP, 1, 2}, {GL_TRIANGLE_FAN, 1, 2},
};
}  // namespace

inline bool Device::DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum& mode, GLsizei& count) {
  // Unsigned wrap-around folds the zero cases into the upper bounds.
  if (UINT(type) - 1u >= 6u || primitiveCount - 1u >= caps_.MaxPrimitiveCount) return false;
  const PrimitiveKind& kind = kPrimitiveKinds[type];
  mode = kind.mode;
  count = GLsizei(primitiveCount * kind.per + kind.extra);
  if (!streams_[0].buffer || streams_[0].stride == 0) return false;
  MakeCurrentForDraw();
  // Textures written on other threads cannot mark the state dirty; their flag is read here.
  // Between two objects usually only the world matrix moved: that is one modelview load,
  // made here without the walk over every state group.
  if (uploadsPending_.load(std::memory_order_relaxed)) {
    ApplyState();
  } else if (uint32_t dirty = dirty_ & ~uint32_t(kVertex)) {
    if (dirty == kTransform) {
      LoadModelview();
      dirty_ &= kVertex;
    } else {
      ApplyState();
    }
  }
  return true;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  GLenum mode;
  GLsizei count;
  if (!DrawCommon(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  const Stream& st = streams_[0];
  if (st.offset + (uint64_t(startVertex) + UINT(count)) * st.stride > st.buffer->size()) return D3DERR_INVALIDCALL;
  if ((dirty_ & kVertex) || pointerBase_ != 0) {
    ApplyVertexArrays(0);
    pointerBase_ = 0;
    dirty_ &= ~uint32_t(kVertex);
  }
  gl.glDrawArrays(mode, GLint(startVertex), count);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
  GLenum mode;
  GLsizei count;
  if (!indices_ || !DrawCommon(type, primitiveCount, mode, count)) return D3DERR_INVALIDCALL;
  if (uint64_t(startIndex) + UINT(count) > indices_->indexCount()) return D3DERR_INVALIDCALL;
  // With base-vertex draws the pointers stay put; without, they move to the base vertex.
  INT pointerBase = baseVertexDraws_ ? 0 : baseVertex;
  if ((dirty_ & kVertex) || pointerBase_ != pointerBase) {
    ApplyVertexArrays(pointerBase);
    pointerBase_ = pointerBase;
    dirty_ &= ~uint32_t(kVertex);
  }
  BindElementBuffer(indices_->name());
  const void* first = reinterpret_cast<const void*>(uintptr_t(startIndex) * indices_->indexSize());
  if (baseVertexDraws_ && baseVertex != 0)
    gl.glDrawElementsBaseVertex(mode, count, indices_->glType(), first, baseVertex);
  else
    gl.glDrawElements(mode, count, indices_->glType(), first);
  return D3D_OK;
}

}  // namespace plat::d3d
