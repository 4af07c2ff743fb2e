#pragma once
// The OpenGL implementation of the device objects. Internal to the graphics layer: the
// engine sees only the interfaces of d3d9.h.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/d3d/arbprogram.h"
#include "platform/d3d/formats.h"
#include "platform/d3d/gltable.h"
#include "platform/d3d/shadercode.h"

namespace plat::d3d {

class Device;
class Texture;

template <class I>
class RefCounted : public I {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ULONG refCount() const { return refs_; }

 protected:
  std::atomic<ULONG> refs_{1};
};

// Takes a reference on what is bound and drops the one on what it replaces, as the
// platform's bindings do: a bound object stays alive while bound, so a freed and re-made
// object at the same address is never taken for the bound one.
template <class T>
void Rebind(T*& slot, T* object) {
  if (slot == object) return;
  if (object) object->AddRef();
  T* old = slot;
  slot = object;
  if (old) old->Release();
}

// A resource keeps its device alive and tells it when it goes, so the device never
// keeps a binding to a freed object.
template <class I>
class Resource : public RefCounted<I> {
 public:
  explicit Resource(Device* device);
  ~Resource() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;

 protected:
  Device* device_;
};

// The memory behind a vertex or an index buffer: the CPU copy that locks hand out, and
// the GL buffer that receives the written range when the last lock ends.
class BufferStore {
 public:
  BufferStore(Device* device, GLenum target) : device_(device), target_(target) {}
  ~BufferStore();
  BufferStore(const BufferStore&) = delete;
  BufferStore& operator=(const BufferStore&) = delete;
  bool Init(UINT size, bool dynamic);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  GLuint name() const { return name_; }

 private:
  void Bind();

  Device* device_;
  GLenum target_;
  std::vector<uint8_t> data_;
  GLuint name_ = 0;
  int locks_ = 0;
  UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, const D3DVERTEXBUFFER_DESC& desc);
  bool Init() { return store_.Init(desc_.Size, (desc_.Usage & D3DUSAGE_DYNAMIC) != 0); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return store_.Lock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return store_.Unlock(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  GLuint name() const { return store_.name(); }
  UINT size() const { return desc_.Size; }

 private:
  D3DVERTEXBUFFER_DESC desc_;
  BufferStore store_;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, const D3DINDEXBUFFER_DESC& desc);
  bool Init() { return store_.Init(desc_.Size, (desc_.Usage & D3DUSAGE_DYNAMIC) != 0); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return store_.Lock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return store_.Unlock(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  GLuint name() const { return store_.name(); }
  UINT size() const { return desc_.Size; }
  UINT indexSize() const { return wide_ ? 4 : 2; }
  GLenum glType() const { return wide_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
  // Whole indices the buffer holds, so that a draw's range check is one compare.
  UINT indexCount() const { return indexCount_; }

 private:
  D3DINDEXBUFFER_DESC desc_;
  bool wide_;
  UINT indexCount_;
  BufferStore store_;
};

// A surface is the back buffer, the depth buffer, one level of a texture or a plain
// system-memory image. Surfaces of the device and of a texture share their owner's count.
class Surface final : public IDirect3DSurface9 {
 public:
  enum class Kind { BackBuffer, DepthStencil, TextureLevel, Plain };
  Surface(Kind kind, Device* device, Texture* texture, UINT level, const D3DSURFACE_DESC& desc);
  ~Surface() override;

  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;

  Kind kind() const { return kind_; }
  Texture* texture() const { return texture_; }
  UINT level() const { return level_; }
  const D3DSURFACE_DESC& desc() const { return desc_; }
  std::vector<uint8_t>& pixels() { return pixels_; }
  UINT pitch() const;

 private:
  Kind kind_;
  Device* device_;
  Texture* texture_;
  UINT level_;
  D3DSURFACE_DESC desc_;
  std::vector<uint8_t> pixels_;  // plain surfaces only
  std::unique_ptr<HDC__> dc_;    // lent out between GetDC and ReleaseDC
  std::atomic<ULONG> refs_{1};   // plain surfaces only
};

// Sampler values as last given to one GL texture object (GL keeps them per texture).
struct SamplerParams {
  GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1, maxLevel = -1;
};

class Texture final : public Resource<IDirect3DTexture9> {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
          D3DPOOL pool);
  ~Texture() override;
  bool Init();

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return levels_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  GLuint name() const { return name_; }
  bool isRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
  UINT levelWidth(UINT level) const { return std::max(1u, width_ >> level); }
  UINT levelHeight(UINT level) const { return std::max(1u, height_ >> level); }
  const FormatInfo& format() const { return format_; }
  // The framebuffer object drawing into `level` (made on first use, with its own depth).
  GLuint Framebuffer(UINT level);
  SamplerParams& sampler() { return sampler_; }
  // Device thread: uploads levels unlocked on other threads since the last draw.
  void FlushPending();
  bool HasPending() const { return pending_.load(std::memory_order_acquire); }
  // Device thread: the CPU copy of a render-target level takes the GPU's pixels, so that a
  // read-only lock from any thread sees them. False while the level is locked.
  bool RefreshCopy(UINT level);
  // Device thread: the bound read framebuffer (the window's, rows bottom-up) read straight
  // into the CPU copy of a render-target level, top row first; the GPU's copy of the level
  // takes those pixels only when something next draws with, into or from it. `flipRow` is
  // the caller's scratch row, used when the driver cannot return the rows top-down. False
  // while the level is locked (nothing changes then).
  bool ReadWindowInto(UINT level, bool rowsInverted, std::vector<uint8_t>& flipRow);
  // Device thread: a GPU copy replaced the whole level, so its CPU copy no longer leads.
  void GpuOverwrote(UINT level);
  // Device thread: the GPU's pixels of a level whose CPU copy leads are brought up to date.
  void SyncGpu(UINT level);

 private:
  bool EnsurePixels(UINT level);
  void Upload(UINT level);
  void ReadBack(UINT level);

  struct Level {
    std::vector<uint8_t> pixels;  // CPU copy, made by the first lock
    std::unique_ptr<Surface> surface;
    GLuint framebuffer = 0;
    GLuint depth = 0;
    bool locked = false;
    bool readOnly = false;
    RECT lockRect{};
    bool pending = false;  // written (or, for a render target, read from the window), not yet sent to GL
    RECT pendingRect{};
  };
  UINT width_, height_, levels_;
  DWORD usage_;
  const FormatInfo& format_;
  D3DPOOL pool_;
  GLuint name_ = 0;
  std::vector<Level> level_;
  SamplerParams sampler_;
  std::mutex mutex_;  // lock state and CPU copies
  std::atomic<bool> pending_{false};
};

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
 public:
  explicit VertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements) : elements_(std::move(elements)) {}
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }  // without the end one

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};

class VertexShader final : public RefCounted<IDirect3DVertexShader9> {
 public:
  VertexShader(Device* device, GLuint program, std::vector<ShaderInput> inputs);
  ~VertexShader() override;
  GLuint program() const { return program_; }
  const std::vector<ShaderInput>& inputs() const { return inputs_; }
  // Target adjustment last loaded into the program's local parameter (see Device).
  float adjust[4] = {0, 0, 0, 0};

 private:
  Device* device_;
  GLuint program_;
  std::vector<ShaderInput> inputs_;
};

class PixelShader final : public RefCounted<IDirect3DPixelShader9> {
 public:
  PixelShader(Device* device, GLuint program);
  ~PixelShader() override;
  GLuint program() const { return program_; }

 private:
  Device* device_;
  GLuint program_;
};


class Direct3D;

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  Device(Direct3D* d3d, SDL_Window* window, const D3DPRESENT_PARAMETERS& params, UINT adapter);
  ~Device() override;
  // Creates the GL context; D3D_OK or the reason it failed.
  HRESULT Init();

  // Bound objects hold the device through their own reference; once nothing else does,
  // the bindings are let go so that the device and they can end.
  ULONG Release() override;
  // A reference taken only while the device is not already ending (false when it is).
  bool AddRefIfAlive();
  // The program's end (Direct3DEndDevices): the bindings, the layer's GL objects, the frame
  // fences and the context go now, whoever still holds the device.
  void End();

  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* source, const RECT* dest, PlatformWindow* window, const void* dirty) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* shared) override;

  HRESULT GetBackBuffer(UINT swapChain, UINT index, DWORD type, IDirect3DSurface9** surface) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;

  HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT reg, const float* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT reg, const int* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT reg, const BOOL* data, UINT count) override;
  HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT reg, const float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT reg, const int* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT reg, const BOOL* data, UINT count) override;

  // Called by resources.
  void Forget(const void* resource);
  // Makes the device's context current, asking SDL which one is: for calls that may follow
  // GL work done outside this layer (a frame's clear and present, resource work).
  void MakeCurrent();
  // The same on the draw path, from this layer's own record of what it made current.
  inline void MakeCurrentForDraw();
  // The thread the device was created on, the only one that talks to GL.
  bool OnGlThread() const { return std::this_thread::get_id() == glThread_; }
  // Binds a texture on unit 0 for an upload; the shadow learns of it.
  void BindForUpload(GLuint texture);
  void BindArrayBuffer(GLuint buffer);
  void BindElementBuffer(GLuint buffer) {
    if (gl_.elementBuffer != buffer) {
      gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      gl_.elementBuffer = buffer;
    }
  }
  // A texture written on another thread waits for the next draw to reach GL. Checking one
  // flag per draw instead of every bound texture keeps that wait off the draw's path.
  void UploadsPending() { uploadsPending_.store(true, std::memory_order_release); }
  void BindFramebuffer(GLuint framebuffer);
  // A resource bound another framebuffer: the render target is bound again before drawing.
  void FramebufferDisturbed() { dirty_ |= kViewport; }
  // GL names about to be deleted: the shadow must not believe them bound any more.
  void DroppedGlTexture(GLuint name);
  void DroppedGlBuffer(GLuint name);
  void DroppedGlFramebuffer(GLuint name);
  GLuint CompileProgram(GLenum target, const std::string& text, std::string* error);
  // The last GL program error text (for the shader assembler's messages).
  const std::string& lastProgramError() const { return lastProgramError_; }

 private:
  friend class Direct3D;
  enum Dirty : uint32_t {
    kDepth = 1u << 0,
    kBlend = 1u << 1,
    kAlphaTest = 1u << 2,
    kRaster = 1u << 3,
    kLighting = 1u << 4,
    kFog = 1u << 5,
    kPoint = 1u << 6,
    kClip = 1u << 7,
    kTransform = 1u << 8,  // the modelview matrix (world and view)
    kLights = 1u << 9,
    kMaterial = 1u << 10,
    kVertex = 1u << 11,
    kViewport = 1u << 12,
    kStages = 1u << 13,
    kTexFactor = 1u << 14,
    kProgram = 1u << 15,
    kProjection = 1u << 16,  // the projection matrix (projection and target adjustment)
    kScissor = 1u << 17,     // a clear left the scissor test on
    kAll = 0xFFFFFFFFu,
  };

  struct Stream {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0, stride = 0;
  };

  // What GL currently holds, so that no state is sent twice.
  struct Shadow {
    int depthTest = -1, depthMask = -1, blend = -1, alphaTest = -1, cull = -1, lighting = -1, fog = -1;
    int dither = -1, normalize = -1, colorMaterial = -1, colorSum = -1, pointSprite = -1, multisample = -1;
    int scissor = -1, localViewer = -1, vertexProgram = -1, fragmentProgram = -1, vertexProgramPointSize = -1;
    GLenum depthFunc = 0, srcBlend = 0, dstBlend = 0, blendEq = 0, frontFace = 0, polygonMode = 0, shadeModel = 0;
    GLenum alphaFunc = 0, fogMode = 0, colorMaterialMode = 0;
    float alphaRef = -1, fogStart = -1, fogEnd = -1, fogDensity = -1;
    float fogColor[4] = {-1, -1, -1, -1};
    float ambient[4] = {-1, -1, -1, -1};
    // Material colours (ambient, diffuse, specular, emission) and power as last sent; a bit
    // of materialKnown per value. A colour that follows the vertex colour is not known.
    float material[4][4] = {};
    float shininess = 0;
    uint32_t materialKnown = 0;
    int colorMask = -1;
    GLint spriteOrigin = -1;
    GLuint arrayBuffer = ~0u, elementBuffer = ~0u, framebuffer = ~0u, vertexProgramName = ~0u,
           fragmentProgramName = ~0u;
    int clipPlane[6] = {-1, -1, -1, -1, -1, -1};
    int light[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    GLuint activeTexture = ~0u, clientActiveTexture = ~0u;
    GLenum matrixMode = 0;
    GLint viewport[4] = {-1, -1, -1, -1};
    GLint scissorBox[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1, -1};
    struct Unit {
      int enabled = -1;
      GLuint texture = ~0u;
      GLint combineRgb = -1, combineAlpha = -1, scaleRgb = -1, scaleAlpha = -1;
      GLint srcRgb[3] = {-1, -1, -1}, opRgb[3] = {-1, -1, -1}, srcAlpha[3] = {-1, -1, -1},
            opAlpha[3] = {-1, -1, -1};
      float lodBias = -1e30f;
      int coordReplace = -1;
      int texMatrixIdentity = -1;
      DWORD envColor = 0;
    } unit[8];
    // Client arrays.
    int vertexArray = -1, normalArray = -1, colorArray = -1, secondaryArray = -1, fogArray = -1;
    int texArray[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t attribArrays = 0;
  };

  // What only the device's bindings keep alive holds all the device's references.
  bool HeldOnlyByItsBindings() const;
  void ReleaseBindings();

  void SetDefaultStates();
  void ApplyState();
  void ApplyDepth();
  void ApplyBlend();
  void ApplyAlphaTest();
  void ApplyRaster();
  void ApplyLighting();
  void ApplyLights();
  void ApplyMaterial();
  void ApplyFog();
  void ApplyPoint();
  void ApplyClip();
  void ApplyTransform();
  inline void LoadModelview();
  void ApplyViewport();
  void ApplyStages();
  void ApplyStage(UINT stage, bool active);
  void ApplySamplers();
  void ApplyProgram();
  void ApplyVertexArrays(INT baseVertexForPointers);
  bool DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum& mode, GLsizei& count);

  void Enable(GLenum cap, int& shadow, bool on) {
    if (shadow != int(on)) {
      on ? gl.glEnable(cap) : gl.glDisable(cap);
      shadow = int(on);
    }
  }
  void ActiveTexture(UINT unit);
  void MatrixMode(GLenum mode);
  void ClientActiveTexture(UINT unit);
  void SetClientArray(GLenum array, int& shadow, bool on);
  void UpdateTargetAdjust();
  bool TargetFlipped() const { return renderTarget_ != backBuffer_.get(); }
  UINT TargetWidth() const;
  UINT TargetHeight() const;
  void ResetViewportToTarget();
  void ResolveBackBuffer();
  // After the swap: a fence for this frame, and a wait for the one of two frames before.
  void BoundFramesInFlight();
  void DeleteFrameFences();
  // Deletes the layer's own GL objects and the context (bindings already let go).
  void ReleaseContext();

  Direct3D* d3d_;
  SDL_Window* window_;
  Uint32 windowId_;  // asked of SDL whether the window still exists: ids are never reused
  SDL_GLContext context_ = nullptr;
  std::thread::id glThread_ = std::this_thread::get_id();
  D3DPRESENT_PARAMETERS params_;
  UINT adapter_;
  D3DCAPS9 caps_{};
  bool baseVertexDraws_ = false;
  bool packInvert_ = false;          // reads can return the window's rows top row first
  std::vector<uint8_t> flipRow_;     // one row, for turning a read upside down without it
  // A swap may return before the frame is drawn (an offscreen pbuffer, a software
  // rasteriser), and a driver that queues frames keeps each one's memory until it is drawn.
  // The fences of the last two frames presented, older first; without sync objects each
  // present finishes its frame.
  bool syncObjects_ = false;
  GLsync frameFences_[2] = {nullptr, nullptr};
  std::string lastProgramError_;

  std::unique_ptr<Surface> backBuffer_;
  std::unique_ptr<Surface> depthSurface_;
  Surface* renderTarget_ = nullptr;
  bool inScene_ = false;

  // Engine-visible state.
  DWORD rs_[kD3DRenderStateCount] = {};
  DWORD tss_[8][kD3DStageStateCount] = {};
  DWORD samp_[8][kD3DSamplerStateCount] = {};
  Texture* textures_[8] = {};
  D3DMATRIX world_{}, view_{}, proj_{};
  D3DMATRIX texTransform_[8] = {};
  D3DVIEWPORT9 viewport_{};
  D3DMATERIAL9 material_{};
  D3DLIGHT9 lights_[8] = {};
  bool lightOn_[8] = {};
  float clipPlanes_[6][4] = {};
  DWORD fvf_ = 0;
  VertexLayout layout_;
  VertexDeclaration* declaration_ = nullptr;
  Stream streams_[16];
  IndexBuffer* indices_ = nullptr;
  VertexShader* vertexShader_ = nullptr;
  PixelShader* pixelShader_ = nullptr;

  // Derived and GL-side state.
  uint32_t dirty_ = kAll;
  uint32_t stageDirty_ = 0xFF;
  bool programDraw_ = false;       // a program of ours or the engine's transforms vertices
  bool materialDeferred_ = false;  // a material set while unlit, sent when lighting is on
  GLuint screenProgram_ = 0;       // pre-transformed vertices
  GLuint pointSizeProgram_ = 0;    // per-vertex point sizes
  GLuint blackTexture_ = 0;        // what a stage without texture samples
  GLuint backFramebuffer_ = 0;     // multisampled back buffer, when the window has no samples
  GLuint backRenderbuffers_[2] = {0, 0};
  float adjust_[4] = {0, 0, 1, 0};  // clip-space x/y offset and y sign of the current target
  int pointerBase_ = -1;           // base vertex the client pointers were last set for
  std::atomic<bool> uploadsPending_{true};  // some texture may hold levels not yet sent to GL
  bool releasingBindings_ = false;
  GLint maxClipPlanes_ = 6;
  Shadow gl_;
};

class Direct3D final : public RefCounted<IDirect3D9> {
 public:
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, PlatformWindow* focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;
};

// What the GL implementation answers, read once per process (from a device's context or
// a short-lived hidden one).
struct GlFacts {
  std::string renderer, vendor, version;
  GLint maxTextureSize = 0, maxSamples = 0, maxLights = 0, maxClipPlanes = 0, maxTextureUnits = 0;
  GLint maxFragmentInstructions = 0, maxVertexEnv = 0;
  float maxPointSize = 1;
};
const GlFacts& Facts();
void FillFactsFromCurrentContext();

// Every context switch this layer makes goes through SwitchContext, which keeps a record per
// thread of the context it made current; NoteCurrentContext updates the record after SDL
// switched as a side effect (a context created or deleted) or after SDL was asked.
bool SwitchContext(SDL_Window* window, SDL_GLContext context);
void NoteCurrentContext(SDL_GLContext context);
SDL_GLContext LayerCurrentContext();
void FillCaps(const GlFacts& facts, UINT adapter, D3DCAPS9& caps);
D3DFORMAT FormatOfSdlPixelFormat(uint32_t sdlFormat);

template <class I>
Resource<I>::Resource(Device* device) : device_(device) {
  device_->AddRef();
}
template <class I>
Resource<I>::~Resource() {
  device_->Forget(this);
  device_->Release();
}
template <class I>
HRESULT Resource<I>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

}  // namespace plat::d3d
