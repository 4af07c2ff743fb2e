/*
 * Plays a clip by driving the library's texture renderer and the media interfaces it hands out.
 * Load takes those interfaces, Play runs the clip and joins the updater, and the ticks that follow
 * report stream errors, fetch frames and handle the end by looping or firing the event. Ticks and
 * Render share one frame gate, so whichever comes first in a render frame does the fetching. When
 * the library cannot be loaded the pointers stay null, and the methods check for that before using
 * them.
 */
#include "render/VideoRenderer.h"

#include <dlfcn.h>

#include <algorithm>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/ObjectIds.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/FrameCounter.h"
#include "render/RE_BufferParams.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"

namespace {

// Until a source is set, Updater() answers null and a playing clip gets no ticks, so it neither
// loops nor fires its end event.
VideoUpdaterSource g_updaterSource = nullptr;

IUpdater* Updater() { return g_updaterSource ? g_updaterSource() : nullptr; }

// Events a tick reads at most; the graph keeps no more than this either.
constexpr int kMaxEventsPerTick = 16;

// Takes the pointer by reference to null the caller's own variable; a second Drop then does
// nothing.
template <class I>
void Drop(I*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

void SetVideoUpdaterSource(VideoUpdaterSource source) { g_updaterSource = source; }

namespace {
// The guard of the steps that run every frame: the message, with the clip's name, is
// made only when the step fails, so a steady frame builds no text.
template <class Fn>
void GuardedClip(const char* step, const std::string& clip, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    EngineError(step + clip, "mhl");
  }
}
}  // namespace

// The null carrier means no other object's end releases the renderer; its owner has to.
VideoRendererClass::VideoRendererClass(IDirect3D9* d3dObject, IDirect3DDevice9* device) : ClamClass(nullptr) {
  visible_ = 1;
  InitTextureRenderer(d3dObject, device);
  endEvent_ = nullptr;
  loop_ = 0;
}

// Neither branch calls AddRef, so a caller gains no reference of its own from these two queries.
HRESULT VideoRendererClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ITeskVideoRenderer) {
    *out = static_cast<ITeskVideoRenderer*>(this);
    return S_OK;
  }
  if (iid == IID_IUpdatableInterface) {
    *out = static_cast<IUpdatableInterface*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void VideoRendererClass::InitTextureRenderer(IDirect3D9* d3dObject, IDirect3DDevice9* device) {
  // Opened once for the run and never closed: renderers made later share it.
  static void* module = nullptr;
  const std::string library = kCinemuxLibraryName;
  // A failed open leaves module null, so the next renderer tries again. RTLD_NOW makes unresolved
  // functions fail here and not at some later call.
  if (!module) module = dlopen((plat::ProgramFolderNative() + "/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    EngineError("VideoRendererClass.InitTextureRenderer: LoadLibrary(" + library + ")", "mhl");
    return;
  }
  const std::string exportName = kCinemuxFactoryName;
  auto factory = reinterpret_cast<TeskCreateTexRenFunc>(dlsym(module, exportName.c_str()));
  if (!factory) {
    EngineError("VideoRendererClass.InitTextureRenderer: GetProcAddress(hinst," + exportName + ")", "mhl");
    return;
  }
  texRen_ = factory();
  if (!texRen_) {
    EngineError("VideoRendererClass.InitTextureRenderer: " + exportName + " returned no texture renderer", "mhl");
    return;
  }
  // This reference is ours and goes back in Free.
  texRen_->AddRef();
  CheckDXResult(texRen_->Init(d3dObject, device), "VideoRendererClass.InitTextureRenderer: TexRen.Init", "mhl");
  CreateRenderObject();
  if (TextureManager && renderObject_) {
    // The node is named after this object and not after a file: no clip is loaded yet, and the
    // same node serves each clip loaded later.
    TextureManager->AddTexture(ObjToHex(this) + ".avi", nullptr, quadTexture_);
    renderObject_->GetMaterial(0)->SetStageTexture(0, quadTexture_);
  }
}

void VideoRendererClass::CreateRenderObject() {
  auto* ro = new TRenderObject;
  ro->CreateWithGeometry(D3DPOOL_MANAGED, 0x2002A, 0, RO_SCREENQUADSTRIP, 0, 0, D3DUSAGE_WRITEONLY);
  ROMaterialClass* group = ro->GetMaterial(0);
  group->SetTwoSided();
  ro->SetName(fileName_);
  // Four strip vertices make two triangles.
  group->SetPrimitiveCount(2);
  // Technique 60 rebuilds the stages, so the point filters and the bias come after it.
  if (group->GetTechnique() != 60) group->SetTechnique(60);
  if (TexturePropertiesClass* stage = group->GetTextureProp(0)) {
    stage->SetMipBias(-20.0f);
    stage->SetFilters(1, 1, 0);
  }
  renderObject_ = ro;
  // Needs renderObject_ set, or it returns at once. The rectangle starts as all -1, so the zeros
  // count as a change and the buffer gets a first, zero-area quad.
  SetRect(0, 0, 0, 0);
}

void VideoRendererClass::ReleaseMedia() {
  Drop(control_);
  Drop(position_);
  Drop(event_);
  Drop(seeking_);
}

void VideoRendererClass::Load(const std::u16string& wideName) {
  const std::string name = plat::Utf16ToCp1251(wideName);
  if (!plat::FileExists(name)) {
    EngineError("VideoRendererClass.Load: not FileExists(" + name + ")", "mhl");
    return;
  }
  fileName_ = name;
  if (!texRen_) return;
  Guarded(("VideoRendererClass.Load: TexRen.Load AV " + name).c_str(), "mhl", [&] {
    const std::u16string resolved = plat::Utf8ToUtf16(plat::ResolvePath(name));
    HRESULT hr = texRen_->Load(resolved.c_str());
    CheckDXResult(hr, "VideoRendererClass.Load: TexRen.Load(" + name + ")", loadFlags_);
    // Leaves only the lambda: the former clip's interfaces stay held, and the Render and Stop
    // below still run.
    if (FAILED(hr)) return;
    // Stop works through control_ and position_, so it must come before ReleaseMedia drops them.
    Stop();
    ReleaseMedia();
    // Each getter's pointer gets a reference of our own, which ReleaseMedia gives back.
    if ((control_ = texRen_->GetMediaControl())) control_->AddRef();
    if ((position_ = texRen_->GetMediaPosition())) position_->AddRef();
    if ((event_ = texRen_->GetMediaEvent())) event_->AddRef();
    if ((seeking_ = texRen_->GetMediaSeeking())) seeking_->AddRef();
    // An accepted format stays in force, so the interface is left on the last one of the list that
    // it took. The capabilities returned are not used here.
    if (seeking_) {
      for (const GUID* format : {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_FRAME, &TIME_FORMAT_BYTE, &TIME_FORMAT_FIELD,
                                 &TIME_FORMAT_NONE})
        CheckSeeking(*format);
    }
  });
  // Calls the library directly and not through TakeFrame, so takenFrame_ is untouched and a later
  // fetch in this render frame still goes through.
  Guarded("VideoRendererClass.Load: TexRen.Render AV (possible invalid video res)", "mhl", [&] { texRen_->Render(); });
  Stop();
}

DWORD VideoRendererClass::CheckSeeking(const GUID& format) {
  if (seeking_->SetTimeFormat(&format) != S_OK) return 0;
  DWORD caps = 0;
  CheckDXResult(seeking_->GetCapabilities(&caps), "fMediaSeeking.GetCapabilities", "mhl");
  return caps;
}

void VideoRendererClass::UpdateState() {
  if (!control_) return;
  OAFilterState state = mediaState_;
  // Waits one millisecond at most for a state change to settle; a failed query keeps the last
  // known state.
  if (SUCCEEDED(control_->GetState(1, &state))) mediaState_ = state;
}

void VideoRendererClass::Play() {
  if (!control_) return;
  Guarded(("VideoRendererClass.Play: " + fileName_).c_str(), "mhl", [&] {
    control_->Run();
    // Playing starts from the beginning each time, so Play after Pause restarts the clip and does
    // not resume it.
    SetPosition(0);
    StartTicking();
  });
}

void VideoRendererClass::Stop() {
  Guarded("VideoRendererClass.Stop", "mhl", [&] {
    if (control_) {
      UpdateState();
      if (mediaState_ == State_Stopped) return;
      control_->StopWhenReady();
      SetPosition(0);
      // The event also fires when a clip is stopped early, including by Load replacing one that is
      // not stopped.
      FireEndEvent();
    }
    StopTicking();
  });
}

void VideoRendererClass::Pause() {
  if (control_) control_->Pause();
}

double VideoRendererClass::GetPosition() {
  REFTIME t = 0;
  if (position_) position_->get_CurrentPosition(&t);
  return t;
}

void VideoRendererClass::SetPosition(double seconds) {
  if (!position_) return;
  // Only the upper end is limited: asking for 12.5 in a clip of 10 seconds gives 10.
  position_->put_CurrentPosition(std::min(seconds, GetDuration()));
}

double VideoRendererClass::GetDuration() {
  REFTIME t = 0;
  // The stop time serves as the length; without a clip it is 0.
  if (position_) position_->get_StopTime(&t);
  return t;
}

void VideoRendererClass::SetEndEvent(IEngineObject* event) {
  if (endEvent_) Unlink(endEvent_);
  endEvent_ = nullptr;
  if (!event) return;
  IClipEndEvent* e = nullptr;
  if (SUCCEEDED(event->QueryInterface(IID_IClipEndEvent, reinterpret_cast<void**>(&e))) && e) {
    endEvent_ = e;
    // The event is held without a reference. The link is what lets Message clear the pointer.
    Link(endEvent_);
  }
}

void VideoRendererClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // Both sides go through GetSelf, as sender and endEvent_ may be different interface pointers to
  // one object. Once cleared, a clip's end fires nothing.
  if (code == 1 && endEvent_ && sender && sender->GetSelf() == endEvent_->GetSelf()) endEvent_ = nullptr;
  ClamClass::Message(sender, code, param);
}

void VideoRendererClass::FireEndEvent() {
  if (endEvent_) endEvent_->Event();
  // When this is reached from _Tick, UpdaterClass is in the middle of a walk and only empties our
  // entry.
  StopTicking();
}

void VideoRendererClass::StartTicking() {
  IUpdater* updater = Updater();
  if (updater && !updater->HasClient(this)) updater->AddClient(this);
}

void VideoRendererClass::StopTicking() {
  IUpdater* updater = Updater();
  if (updater && updater->HasClient(this)) updater->RemoveClient(this);
}

void VideoRendererClass::TakeFrame() {
  if (!texRen_) return;
  const uint64_t frame = RenderFrameCounter().GetFrame();
  // A slow frame of 60 ms brings three 20 ms ticks but one fetch. The mark starts at UINT64_MAX,
  // so frame 0 is not taken for one already fetched.
  if (frame == takenFrame_) return;
  takenFrame_ = frame;
  texRen_->Render();
}

void VideoRendererClass::ReportStreamErrors() {
  if (!event_) return;
  int32_t code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The zero timeout keeps GetEvent from waiting. The limit is tested first, so no event is taken
  // from the queue and then left unhandled.
  for (int i = 0; i < kMaxEventsPerTick && event_->GetEvent(&code, &p1, &p2, 0) == S_OK; ++i) {
    // Each event taken must have its parameters freed, also those skipped below. For EC_ERRORABORT
    // p1 is a plain HRESULT, so it can still be read afterwards.
    event_->FreeEventParams(code, p1, p2);
    if (code != EC_ERRORABORT) continue;
    const std::string line = "VideoRendererClass: " + fileName_ + ": " + DXErrorText(HRESULT(p1));
    WriteErrLog(line);
    if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  }
}

void VideoRendererClass::_Tick(float) {
  GuardedClip("VideoRendererClass._Tick: ", fileName_, [&] {
    ReportStreamErrors();
    if (!position_) return;
    UpdateState();
    if (mediaState_ == State_Running) TakeFrame();
    // The tolerance absorbs rounding: at 9.99995 of 10 seconds, 0.00005 is left and the clip
    // counts as ended. With neither loop nor event nothing happens, and the ticks go on until
    // Stop.
    if (GetDuration() - GetPosition() < 0.0001) {
      if (loop_) {
        SetPosition(0);
        Play();
      } else if (endEvent_) {
        FireEndEvent();
      }
    }
  });
}

void VideoRendererClass::Render() {
  if (!texRen_ || !visible_) return;
  GuardedClip("VideoRendererClass.Render: ", fileName_, [&] {
    // Fetches the frame if no tick has done so yet. A hidden renderer returns above, but its ticks
    // still refresh the texture for materials that show it.
    TakeFrame();
    if (renderObject_) renderObject_->Draw();
  });
}

void VideoRendererClass::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!renderObject_) return;
  Guarded("VideoRendererClass.SetRect", "mhl", [&] {
    // The node holds the texture; our reference from GetTexture goes back at once.
    IDirect3DTexture9* texture = texRen_ ? texRen_->GetTexture() : nullptr;
    const bool sameTexture = texture == quadTextureSet_;
    if (texture && !sameTexture && quadTexture_) quadTexture_->SetTexture(texture);
    // After the Release quadTextureSet_ is kept for comparison only and owns no reference.
    if (texture) {
      quadTextureSet_ = texture;
      texture->Release();
    }
    if (sameTexture && rect_[0] == x && rect_[1] == y && rect_[2] == width && rect_[3] == height) return;
    rect_[0] = x;
    rect_[1] = y;
    rect_[2] = width;
    rect_[3] = height;
    void* data = nullptr;
    if (FAILED(renderObject_->LockVB(data, 0, 4, D3DLOCK_NOOVERWRITE)) || !data) return;
    const DWORD stride = renderObject_->GetVB()->GetStride();
    auto* v = static_cast<uint8_t*>(data);
    const float fx = float(x), fy = float(y), fw = float(width), fh = float(height);
    // Strip order is bottom left, top left, bottom right, top right. For 10, 20, 100, 50 that is
    // (10,70), (10,20), (110,70), (110,20), as screen y grows downwards. The last argument is 0 on
    // the bottom edge and 1 on the top.
    SetVertexScreen(v, 0x80FFFFFF, fx, fy + fh, 0.9f, 1.0f, 0.0f, 0.0f);
    SetVertexScreen(v + stride, 0x80FFFFFF, fx, fy, 0.9f, 1.0f, 0.0f, 1.0f);
    SetVertexScreen(v + 2 * stride, 0x80FFFFFF, fx + fw, fy + fh, 0.9f, 1.0f, 1.0f, 0.0f);
    SetVertexScreen(v + 3 * stride, 0x80FFFFFF, fx + fw, fy, 0.9f, 1.0f, 1.0f, 1.0f);
    renderObject_->UnlockVB();
    ++quadWrites_;
  });
}

IDirect3DTexture9* VideoRendererClass::GetTexture() { return texRen_ ? texRen_->GetTexture() : nullptr; }

void VideoRendererClass::Free() {
  // Ticks and the event go first, so nothing calls in or is fired during the teardown. The graph
  // is then stopped directly, because our own Stop would also rewind the clip.
  StopTicking();
  SetEndEvent(nullptr);
  if (control_) control_->Stop();  // the library's graph outlives us: it need not decode on
  ReleaseMedia();
  if (renderObject_) renderObject_->Free();
  renderObject_ = nullptr;
  // The library's renderer is never freed (it lives as long as the process); our
  // reference goes back.
  if (texRen_) texRen_->Release();
  texRen_ = nullptr;
  ClamClass::Free();
}
