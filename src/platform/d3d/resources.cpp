// Buffers, textures, surfaces, declarations and shader objects of the device.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/d3d/gldevice.h"

namespace plat::d3d {
namespace {

// The layer's "video memory": a single resource larger than this is refused as the
// platform would refuse it, instead of asking the driver for gigabytes.
constexpr UINT kMaxResourceBytes = 1u << 30;

// Resolves a lock request in place, with size 0 meaning the rest of the buffer: total 100, offset
// 40, size 0 becomes size 60, while size 61 at that offset is refused.
bool ValidRange(UINT total, UINT& offset, UINT& size) {
  if (offset > total) return false;
  if (size == 0) size = total - offset;
  // Comparing against what is left after offset, which the first test keeps from going below zero,
  // avoids the unsigned wrap that offset + size could produce.
  return size <= total - offset;
}

}  // namespace

// ---------------------------------------------------------------- vertex and index buffers

BufferStore::~BufferStore() {
  // The name is still zero if Init ran out of memory before reaching GL. Otherwise the device
  // hears of the name before it is deleted, because GL may hand the same number out again for a
  // new buffer.
  if (name_) {
    device_->MakeCurrent();
    device_->DroppedGlBuffer(name_);
    gl.glDeleteBuffers(1, &name_);
  }
}

void BufferStore::Bind() {
  if (target_ == GL_ARRAY_BUFFER)
    device_->BindArrayBuffer(name_);
  else
    device_->BindElementBuffer(name_);
}

bool BufferStore::Init(UINT size, bool dynamic) {
  try {
    // The CPU copy comes first and is zero-filled, so glBufferData below starts the GL buffer with
    // the same bytes that a lock will show.
    data_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  device_->MakeCurrent();
  gl.glGenBuffers(1, &name_);
  Bind();
  gl.glBufferData(target_, size, data_.data(), dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  return gl.glGetError() == GL_NO_ERROR;
}

// Hands out a pointer into the CPU copy; GL is not touched until the last Unlock. Locks may nest,
// and they share one dirty range.
HRESULT BufferStore::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (!ValidRange(UINT(data_.size()), offset, size)) return D3DERR_INVALIDCALL;
  *data = data_.data() + offset;
  if (!(flags & D3DLOCK_READONLY)) {
    // An empty range means nothing is waiting, so this lock starts a new one. Otherwise the range
    // grows to cover both: locks of 0..16 and 64..80 leave 0..80. The gap is sent too, harmlessly,
    // since the CPU copy holds its current contents.
    if (dirtyBegin_ == dirtyEnd_) {
      dirtyBegin_ = offset;
      dirtyEnd_ = offset + size;
    } else {
      dirtyBegin_ = std::min(dirtyBegin_, offset);
      dirtyEnd_ = std::max(dirtyEnd_, offset + size);
    }
  }
  ++locks_;
  return D3D_OK;
}

HRESULT BufferStore::Unlock() {
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  // Only the unlock that brings the count to zero uploads, so an outer lock's writes go along with
  // the inner ones. If every lock was read-only the range is empty and no GL call is made.
  if (--locks_ > 0 || dirtyBegin_ == dirtyEnd_) return D3D_OK;
  device_->MakeCurrent();
  Bind();
  gl.glBufferSubData(target_, dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_);
  dirtyBegin_ = dirtyEnd_ = 0;
  return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, const D3DVERTEXBUFFER_DESC& desc)
    : Resource(device), desc_(desc), store_(device, GL_ARRAY_BUFFER) {}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// indexCount_ is computed from wide_, so wide_ has to be declared before it in the class. 100
// bytes give 50 indices of 16 bits or 25 of 32 bits; leftover bytes are not counted.
IndexBuffer::IndexBuffer(Device* device, const D3DINDEXBUFFER_DESC& desc)
    : Resource(device),
      desc_(desc),
      wide_(desc.Format == D3DFMT_INDEX32),
      indexCount_(desc.Size / (wide_ ? 4 : 2)),
      store_(device, GL_ELEMENT_ARRAY_BUFFER) {}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (length > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
  auto* vb = new VertexBuffer(this, {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf});
  if (!vb->Init()) {
    vb->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = vb;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (length > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
  auto* ib = new IndexBuffer(this, {format, D3DRTYPE_INDEXBUFFER, usage, pool, length});
  if (!ib->Init()) {
    ib->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = ib;
  return D3D_OK;
}

// ---------------------------------------------------------------- surfaces

Surface::Surface(Kind kind, Device* device, Texture* texture, UINT level, const D3DSURFACE_DESC& desc)
    : kind_(kind), device_(device), texture_(texture), level_(level), desc_(desc) {
  // A plain surface stands alone: it keeps the device alive and owns its pixels. The other kinds
  // take no reference here, since holding one on their own owner would keep that owner from ever
  // being freed.
  if (kind_ == Kind::Plain) {
    device_->AddRef();
    pixels_.assign(size_t(pitch()) * desc_.Height, 0);
  }
}

Surface::~Surface() {
  if (kind_ == Kind::Plain) device_->Release();
}

// Bytes per row, from the format table; a format the table does not know is taken as four bytes
// per pixel. LockRect uses the same fallback, and the two have to agree.
UINT Surface::pitch() const {
  const FormatInfo* f = FindFormat(desc_.Format);
  return f ? FormatPitch(*f, desc_.Width) : desc_.Width * 4;
}

// The device's and a texture's surfaces live as long as their owner and share its count.
ULONG Surface::AddRef() {
  switch (kind_) {
    case Kind::Plain: return ++refs_;
    case Kind::TextureLevel: return texture_->AddRef();
    default: return device_->AddRef();
  }
}

ULONG Surface::Release() {
  switch (kind_) {
    case Kind::Plain: {
      // The count is copied out first because refs_ is gone once the object has deleted itself.
      ULONG left = --refs_;
      if (left == 0) delete this;
      return left;
    }
    case Kind::TextureLevel: return texture_->Release();
    default: return device_->Release();
  }
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// A texture level passes the lock on to its texture, which tracks the lock and the upload. Plain
// surfaces give direct access to their own pixels, and the device's own surfaces cannot be locked
// at all.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  if (kind_ == Kind::TextureLevel) return texture_->LockRect(level_, locked, rect, flags);
  if (kind_ != Kind::Plain) return D3DERR_INVALIDCALL;
  UINT x = 0, y = 0;
  // No rectangle means the whole surface. Negative, empty and overhanging rectangles are refused
  // before the casts to unsigned, which would turn -1 into a huge offset.
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(desc_.Width) || rect->bottom > LONG(desc_.Height) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    x = UINT(rect->left);
    y = UINT(rect->top);
  }
  const FormatInfo* f = FindFormat(desc_.Format);
  locked->Pitch = int32_t(pitch());
  // The pointer is at the rectangle's top left corner, while the pitch stays that of the full row.
  // With a pitch of 256 and four bytes per pixel, x 3 and y 2 give offset 2 * 256 + 12 = 524.
  locked->pBits = pixels_.data() + size_t(y) * pitch() + x * (f ? f->bytesPerPixel : 4);
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (kind_ == Kind::TextureLevel) return texture_->UnlockRect(level_);
  return kind_ == Kind::Plain ? D3D_OK : D3DERR_INVALIDCALL;
}

// The context points straight into the locked pixels, so a texture level stays locked until
// ReleaseDC. The lock is a writing one, which means a render target's level gets no context:
// Texture::LockRect refuses it.
HRESULT Surface::GetDC(HDC* dc) {
  if (!dc) return D3DERR_INVALIDCALL;
  *dc = nullptr;
  // One context at a time: dc_ is set exactly while one is handed out. Only the two 32-bit formats
  // are accepted.
  if (dc_ || (desc_.Format != D3DFMT_X8R8G8B8 && desc_.Format != D3DFMT_A8R8G8B8)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT locked{};
  const HRESULT hr = LockRect(&locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  dc_ = std::make_unique<HDC__>();
  dc_->bits = static_cast<uint8_t*>(locked.pBits);
  dc_->pitch = locked.Pitch;
  dc_->width = int(desc_.Width);
  dc_->height = int(desc_.Height);
  *dc = dc_.get();
  return D3D_OK;
}

// Accepts only the handle GetDC gave out. The unlock then treats the whole level of a texture as
// changed, because GetDC locked it without a rectangle.
HRESULT Surface::ReleaseDC(HDC dc) {
  if (!dc_ || dc != dc_.get()) return D3DERR_INVALIDCALL;
  dc_.reset();
  return UnlockRect();
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* f = FindFormat(format);
  // Compressed formats are turned away because plain surfaces are stored and addressed in single
  // pixel rows, not in blocks.
  if (width == 0 || height == 0 || !f || f->compressed() || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  if (uint64_t(width) * height * f->bytesPerPixel > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
  D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, 0, pool, 0, 0, width, height};
  *surface = new Surface(Surface::Kind::Plain, this, nullptr, 0, d);
  return D3D_OK;
}

// ---------------------------------------------------------------- textures

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
                 D3DPOOL pool)
    : Resource(device), width_(width), height_(height), levels_(levels), usage_(usage), format_(format), pool_(pool) {}

Texture::~Texture() {
  device_->MakeCurrent();
  // Framebuffers are made on demand, so many levels may have none. The device is told to forget
  // the level's surface and the framebuffer name while both still exist; the surfaces themselves
  // go later, with level_.
  for (auto& l : level_) {
    if (l.framebuffer) {
      device_->Forget(l.surface.get());
      device_->DroppedGlFramebuffer(l.framebuffer);
      gl.glDeleteFramebuffers(1, &l.framebuffer);
    }
    if (l.depth) gl.glDeleteRenderbuffers(1, &l.depth);
  }
  if (name_) {
    device_->DroppedGlTexture(name_);
    gl.glDeleteTextures(1, &name_);
  }
}

bool Texture::Init() {
  // Zero levels asks for the full chain down to 1x1, counted by halving the larger side: 256x64
  // takes eight halvings and so gets nine levels.
  if (levels_ == 0) {
    levels_ = 1;
    for (UINT s = std::max(width_, height_); s > 1; s >>= 1) ++levels_;
  }
  level_.resize(levels_);
  device_->MakeCurrent();
  gl.glGenTextures(1, &name_);
  device_->BindForUpload(name_);
  // GL expects a chain down to 1x1 by default and treats a shorter one as incomplete when a
  // mipmapping filter is used, so the last level that exists has to be named.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
  // Compressed levels get their storage the same way; the driver keeps them compressed.
  for (UINT l = 0; l < levels_; ++l)
    gl.glTexImage2D(GL_TEXTURE_2D, GLint(l), format_.internalFormat, GLsizei(levelWidth(l)), GLsizei(levelHeight(l)), 0,
                 format_.glFormat, format_.glType, nullptr);
  for (UINT l = 0; l < levels_; ++l) {
    D3DSURFACE_DESC d{format_.format, D3DRTYPE_SURFACE, usage_, pool_, 0, 0, levelWidth(l), levelHeight(l)};
    level_[l].surface = std::make_unique<Surface>(Surface::Kind::TextureLevel, device_, this, l, d);
  }
  return gl.glGetError() == GL_NO_ERROR;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
  *desc = level_[level].surface->desc();
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= levels_) return D3DERR_INVALIDCALL;
  // The surface shares the texture's count, so the reference is taken on the texture. The caller's
  // Release on the surface gives it back through Surface::Release.
  AddRef();
  *surface = level_[level].surface.get();
  return D3D_OK;
}

// Locks and unlocks may come from other threads (the video decoder fills its texture on
// its own thread, frame-capture writers read theirs): they work on the CPU copy, and what
// needs the GL context waits for the device's thread, which uploads pending levels before
// it next draws.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= levels_) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> hold(mutex_);
  Level& l = level_[level];
  bool readOnly = (flags & D3DLOCK_READONLY) != 0;
  // A render target's pixels are the GPU's: they can be read, never written through a lock.
  if (l.locked || (isRenderTarget() && !readOnly)) return D3DERR_INVALIDCALL;
  UINT w = levelWidth(level), h = levelHeight(level);
  RECT r = rect ? *rect : RECT{0, 0, LONG(w), LONG(h)};
  if (r.left < 0 || r.top < 0 || r.right > LONG(w) || r.bottom > LONG(h) || r.left >= r.right || r.top >= r.bottom)
    return D3DERR_INVALIDCALL;
  if (format_.compressed()) {
    // Blocks are locked whole: the rectangle starts on a block and ends on one or at the edge.
    auto aligned = [](LONG v, UINT edge) { return v % 4 == 0 || UINT(v) == edge; };
    // Left and top must be multiples of 4. Right and bottom may also lie on the level's edge: in a
    // level 10 wide, 8 and 10 are accepted and 9 is not.
    if (r.left % 4 || r.top % 4 || !aligned(r.right, w) || !aligned(r.bottom, h)) return D3DERR_INVALIDCALL;
  }
  // The CPU copy is made at the first lock, so a texture that is never locked costs no memory
  // here.
  if (!EnsurePixels(level)) return D3DERR_OUTOFVIDEOMEMORY;
  // Off the device's thread a render target shows what was last copied into it. A CPU copy
  // read from the window leads the GPU's pixels, so it is what the GPU would return.
  if (isRenderTarget() && device_->OnGlThread() && !l.pending) ReadBack(level);
  UINT pitch = FormatPitch(format_, w);
  l.locked = true;
  l.readOnly = readOnly;
  l.lockRect = r;
  locked->Pitch = int32_t(pitch);
  // Compressed rows are rows of blocks: top 8 and left 4 skip two block rows and one block, which
  // is 2 * pitch + blockBytes.
  if (format_.compressed())
    locked->pBits = l.pixels.data() + size_t(r.top / 4) * pitch + size_t(r.left / 4) * format_.blockBytes;
  else
    locked->pBits = l.pixels.data() + size_t(r.top) * pitch + size_t(r.left) * format_.bytesPerPixel;
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (level >= levels_ || !level_[level].locked) return D3DERR_INVALIDCALL;
  Level& l = level_[level];
  l.locked = false;
  // A read-only lock changed nothing, so a pending rectangle from an earlier write is left as it
  // was.
  if (l.readOnly) return D3D_OK;
  const RECT& r = l.lockRect;
  // Writes not yet uploaded merge into one bounding rectangle: (0,0)-(16,16) and (32,8)-(48,24)
  // become (0,0)-(48,24). Replacing the old rectangle would lose the earlier write.
  if (l.pending) {
    l.pendingRect = {std::min(l.pendingRect.left, r.left), std::min(l.pendingRect.top, r.top),
                     std::max(l.pendingRect.right, r.right), std::max(l.pendingRect.bottom, r.bottom)};
  } else {
    l.pending = true;
    l.pendingRect = r;
  }
  // Without the GL context the level can only be marked. The texture's flag and the notice to the
  // device lead to FlushPending later.
  if (!device_->OnGlThread()) {
    pending_ = true;
    device_->UploadsPending();
    return D3D_OK;
  }
  Upload(level);
  return D3D_OK;
}

// Uploads what other threads and ReadWindowInto left waiting. The flag is tested before the mutex
// is taken, so a texture with nothing waiting costs no lock.
void Texture::FlushPending() {
  if (!pending_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  bool left = false;
  for (UINT level = 0; level < levels_; ++level) {
    if (!level_[level].pending) continue;
    // A level locked for reading can be sent, since nobody is changing it.
    if (level_[level].locked && !level_[level].readOnly)
      left = true;  // still being written: uploaded after its unlock
    else
      Upload(level);
  }
  // Stays set if a level was skipped, so that the next flush looks at it again.
  pending_ = left;
}

// Allocates the level's CPU copy once and keeps it; later calls leave its contents alone. Callers
// hold mutex_.
bool Texture::EnsurePixels(UINT level) {
  Level& l = level_[level];
  if (!l.pixels.empty()) return true;
  try {
    l.pixels.assign(FormatImageBytes(format_, levelWidth(level), levelHeight(level)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Sends the level's pending rectangle (a compressed level whole) to GL; device thread only.
void Texture::Upload(UINT level) {
  Level& l = level_[level];
  // Callers hold mutex_, so no unlock can add to the rectangle between clearing the flag and
  // sending the pixels.
  l.pending = false;
  const RECT& r = l.pendingRect;
  UINT w = levelWidth(level), h = levelHeight(level);
  device_->MakeCurrent();
  device_->BindForUpload(name_);
  if (format_.compressed()) {
    gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), GLenum(format_.internalFormat),
                              GLsizei(l.pixels.size()), l.pixels.data());
    return;
  }
  // The rectangle may be narrower than the rows in memory. For 32 pixels out of a 256 wide level,
  // GL would otherwise step 32 pixels per row and shear the image. The setting is global state, so
  // it goes back to 0 afterwards.
  gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(w));
  gl.glTexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top, format_.glFormat,
                  format_.glType, l.pixels.data() + (size_t(r.top) * w + size_t(r.left)) * format_.bytesPerPixel);
  gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Rows of a texture's framebuffer run top-down already (targets are drawn flipped).
void Texture::ReadBack(UINT level) {
  device_->MakeCurrent();
  // Always reads the whole level, into a copy the caller has already made with EnsurePixels. The
  // device is told afterwards that its framebuffer binding was changed.
  device_->BindFramebuffer(Framebuffer(level));
  gl.glReadPixels(0, 0, GLsizei(levelWidth(level)), GLsizei(levelHeight(level)), format_.glFormat, format_.glType,
               level_[level].pixels.data());
  device_->FramebufferDisturbed();
}

bool Texture::RefreshCopy(UINT level) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A locked level is refused because the holder of the lock has a pointer into the copy that
  // would be overwritten.
  if (level >= levels_ || level_[level].locked || !EnsurePixels(level)) return false;
  ReadBack(level);
  return true;
}

// Reads from whatever framebuffer is bound, so the caller must have the context current and the
// window bound. GL returns a window's rows bottom first: with rowsInverted the driver turns them
// over, otherwise the loop below does.
bool Texture::ReadWindowInto(UINT level, bool rowsInverted, std::vector<uint8_t>& flipRow) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (level >= levels_ || level_[level].locked || !EnsurePixels(level)) return false;
  Level& l = level_[level];
  UINT w = levelWidth(level), h = levelHeight(level);
  if (rowsInverted) gl.glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
  gl.glReadPixels(0, 0, GLsizei(w), GLsizei(h), format_.glFormat, format_.glType, l.pixels.data());
  if (rowsInverted) {
    gl.glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
  } else {
    UINT pitch = FormatPitch(format_, w);
    flipRow.resize(pitch);
    // Swaps rows from the outside in: with five rows, 0 and 4, then 1 and 3, while row 2 stays.
    // flipRow belongs to the caller, so its memory can be reused between calls.
    for (UINT y = 0; y < h / 2; ++y) {
      uint8_t* a = l.pixels.data() + size_t(y) * pitch;
      uint8_t* b = l.pixels.data() + size_t(h - 1 - y) * pitch;
      std::memcpy(flipRow.data(), a, pitch);
      std::memcpy(a, b, pitch);
      std::memcpy(b, flipRow.data(), pitch);
    }
  }
  // Most frames nothing samples the capture texture: the upload waits until something does.
  l.pending = true;
  l.pendingRect = RECT{0, 0, LONG(w), LONG(h)};
  pending_ = true;
  device_->UploadsPending();
  return true;
}

// Once the GPU has drawn over a level, a waiting upload would paint old pixels on top, so it is
// dropped. pending_ may stay set; the next flush then finds nothing and clears it.
void Texture::GpuOverwrote(UINT level) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (level < levels_) level_[level].pending = false;
}

void Texture::SyncGpu(UINT level) {
  if (!HasPending()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (level >= levels_) return;
  Level& l = level_[level];
  // Brings one level up to date, unless it is still being written; that one waits for its unlock.
  if (l.pending && (!l.locked || l.readOnly)) Upload(level);
}

// Built on first use and kept until the texture dies. A new framebuffer is left bound but a cached
// one is only returned, so callers must bind the result themselves, as ReadBack does.
GLuint Texture::Framebuffer(UINT level) {
  Level& l = level_[level];
  if (l.framebuffer) return l.framebuffer;
  gl.glGenFramebuffers(1, &l.framebuffer);
  device_->BindFramebuffer(l.framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name_, GLint(level));
  gl.glGenRenderbuffers(1, &l.depth);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, l.depth);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(levelWidth(level)),
                        GLsizei(levelHeight(level)));
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, l.depth);
  return l.framebuffer;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* f = FindFormat(format);
  if (width == 0 || height == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (!f) return D3DERR_WRONGTEXTUREFORMAT;
  if (GLint(width) > Facts().maxTextureSize || GLint(height) > Facts().maxTextureSize) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !f->renderable)) return D3DERR_INVALIDCALL;
  // Only the top level is measured; a full mip chain adds about a third.
  if (FormatImageBytes(*f, width, height) > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
  auto* t = new Texture(this, width, height, levels, usage, *f, pool);
  if (!t->Init()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = t;
  return D3D_OK;
}

// ---------------------------------------------------------------- declarations and shaders

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  // With no element array this only reports the size to allocate. The count includes the end
  // marker, so three elements report 4.
  if (!count) return D3DERR_INVALIDCALL;
  UINT needed = UINT(elements_.size()) + 1;
  if (elements) {
    if (*count < needed) return D3DERR_INVALIDCALL;
    std::copy(elements_.begin(), elements_.end(), elements);
    elements[needed - 1] = D3DDECL_END();
  }
  *count = needed;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  for (const D3DVERTEXELEMENT9* e = elements; !(e->Stream == 0xFF && e->Type == D3DDECLTYPE_UNUSED); ++e) {
    // The list carries no length, only its end marker, so the cap of 64 also stops a walk through
    // a list that lacks one.
    if (e->Stream >= 16 || e->Type > D3DDECLTYPE_UBYTE4N || list.size() >= 64) return D3DERR_INVALIDCALL;
    list.push_back(*e);
  }
  *out = new VertexDeclaration(std::move(list));
  return D3D_OK;
}

VertexShader::VertexShader(Device* device, GLuint program, std::vector<ShaderInput> inputs)
    : device_(device), program_(program), inputs_(std::move(inputs)) {
  device_->AddRef();
}

// The device's reference goes last, because releasing it may destroy the device that the steps
// before still use.
VertexShader::~VertexShader() {
  device_->Forget(this);
  device_->MakeCurrent();
  arb::DeletePrograms(1, &program_);
  device_->Release();
}

PixelShader::PixelShader(Device* device, GLuint program) : device_(device), program_(program) { device_->AddRef(); }

PixelShader::~PixelShader() {
  device_->Forget(this);
  device_->MakeCurrent();
  arb::DeletePrograms(1, &program_);
  device_->Release();
}

namespace {

// Vertex programs write clip-space positions the engine's way (depth 0..w, its pixel
// centres, its screen orientation); the layer appends the conversion to GL's clip space,
// fed by one local parameter the device keeps up to date.
constexpr int kAdjustLocal = 95;

bool PatchVertexProgram(std::string& text) {
  // Such a program leaves the position to GL's fixed transform and writes none itself, so there is
  // nothing to convert.
  if (text.find("ARB_position_invariant") != std::string::npos) return true;
  size_t header = text.find("!!ARBvp1.0");
  size_t end = text.rfind("END");
  if (header != 0 || end == std::string::npos) return false;
  std::string body = text.substr(10, end - 10);
  // The header's 10 characters and the final END are cut off, then each 15-character
  // result.position is redirected to a temporary. Suffixes survive: result.position.x becomes
  // vtl_pos.x. The search can resume at the same place because the replacement does not contain
  // the searched text.
  for (size_t at = 0; (at = body.find("result.position", at)) != std::string::npos;)
    body.replace(at, 15, "vtl_pos");
  // The new tail computes x + w * adj.x, y * adj.z + w * adj.y and z * adj.w - w. With adj.w at 2,
  // a depth of 0..w becomes -w..w: z = 0 gives -w and z = w gives w.
  text = "!!ARBvp1.0\nTEMP vtl_pos;\nPARAM vtl_adj = program.local[" + std::to_string(kAdjustLocal) + "];\n" +
         body +
         "\nMAD result.position.x, vtl_pos.w, vtl_adj.x, vtl_pos.x;\n"
         "MUL vtl_pos.y, vtl_pos.y, vtl_adj.z;\n"
         "MAD result.position.y, vtl_pos.w, vtl_adj.y, vtl_pos.y;\n"
         "MAD result.position.z, vtl_pos.z, vtl_adj.w, -vtl_pos.w;\n"
         "MOV result.position.w, vtl_pos.w;\nEND\n";
  return true;
}

}  // namespace

// Lets the code that sets the parameter use the same index as the appended program text.
int VertexAdjustLocal() { return kAdjustLocal; }

HRESULT Device::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  std::string text;
  std::vector<ShaderInput> inputs;
  // The patch has to come before compiling, since the program is compiled from the changed text.
  if (!ReadShaderCode(code, kVertexProgramTag, text, inputs) || !PatchVertexProgram(text)) return D3DERR_INVALIDCALL;
  MakeCurrent();
  GLuint program = CompileProgram(GL_VERTEX_PROGRAM_ARB, text, &lastProgramError_);
  if (!program) return D3DERR_INVALIDCALL;
  *shader = new VertexShader(this, program, std::move(inputs));
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  std::string text;
  std::vector<ShaderInput> inputs;
  if (!ReadShaderCode(code, kPixelProgramTag, text, inputs)) return D3DERR_INVALIDCALL;
  MakeCurrent();
  GLuint program = CompileProgram(GL_FRAGMENT_PROGRAM_ARB, text, &lastProgramError_);
  if (!program) return D3DERR_INVALIDCALL;
  *shader = new PixelShader(this, program);
  return D3D_OK;
}

// Returns a program the caller owns, or 0 with the reason in error. A failed program is deleted
// here, so the caller has nothing to clean up.
GLuint Device::CompileProgram(GLenum target, const std::string& text, std::string* error) {
  GLuint program = 0;
  arb::GenPrograms(1, &program);
  arb::BindProgram(target, program);
  // Clears errors left by earlier calls, which would otherwise be blamed on this program. GL can
  // hold several, hence the loop.
  while (gl.glGetError() != GL_NO_ERROR) {
  }
  arb::ProgramString(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
  GLint errorPos = -1;
  gl.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPos);
  // GL reports position -1 for a program it accepted; any other value is where parsing stopped.
  bool failed = gl.glGetError() != GL_NO_ERROR || errorPos != -1;
  // The binding changed behind the shadow's back.
  if (target == GL_VERTEX_PROGRAM_ARB)
    gl_.vertexProgramName = ~0u;
  else
    gl_.fragmentProgramName = ~0u;
  // Set on failure as well, because the bind above took place either way.
  dirty_ |= kProgram;
  if (failed) {
    if (error) {
      const char* msg = reinterpret_cast<const char*>(gl.glGetString(GL_PROGRAM_ERROR_STRING_ARB));
      *error = "line position " + std::to_string(errorPos) + ": " + (msg ? msg : "");
    }
    arb::DeletePrograms(1, &program);
    return 0;
  }
  if (error) error->clear();
  return program;
}

}  // namespace plat::d3d
