// The filter graph on FFmpeg: one file source decoded on a streaming thread and paced
// by the program clock, one video renderer fed bottom-up RGB24 frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/video/dshow.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"

namespace {

// Frame sizes a clip may have; anything larger is refused rather than allocated.
constexpr int kMaxDimension = 4096;
// Events kept for the reader; older ones give way to newer ones.
constexpr size_t kMaxEvents = 16;
// How often a waiting streaming thread looks at the (possibly injected) clock again.
constexpr auto kClockPoll = std::chrono::milliseconds(2);

// Compares the text, not the pointers. A null on either side matches nothing, so FindPin with a
// null name ends as "not found".
bool SameName(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  return std::u16string_view(a) == std::u16string_view(b);
}

// A view of one decoded frame, not a copy: data_ points into the source's buffer, which the next
// DecodeNext overwrites. A receiver must copy whatever it keeps before DoRenderSample returns. The
// graph has one Sample and refills its fields for each frame.
class Sample final : public IMediaSample {
 public:
  HRESULT GetPointer(BYTE** data) override {
    if (!data) return E_POINTER;
    *data = data_;
    return S_OK;
  }
  LONG GetActualDataLength() override { return length_; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!start || !end) return E_POINTER;
    *start = start_;
    *end = end_;
    return S_OK;
  }
  BYTE* data_ = nullptr;
  LONG length_ = 0;
  REFERENCE_TIME start_ = 0, end_ = 0;
};

class FilterGraph;

// The pin is a member of its SourceFilter and has no counter of its own. Its references are
// counted on the owner, so holding the pin keeps the whole filter, and thus the pin, alive.
class OutputPin final : public IPin {
 public:
  explicit OutputPin(IBaseFilter* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IPin || iid == IID_IUnknown) {
      *out = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  IBaseFilter* owner_;
};

// The demuxer and decoder of one file. All of it runs on one thread at a time: the
// connecting thread until the graph first starts, the streaming thread after.
class SourceFilter final : public IBaseFilter {
 public:
  SourceFilter() : pin_(this) {}

  HRESULT Open(const std::string& path) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
      // A failed avformat_open_input has already freed its context, so there is nothing left for
      // the destructor to close.
      format_ = nullptr;
      if (rc == AVERROR(ENOENT)) return VFW_E_NOT_FOUND;
      if (rc == AVERROR_INVALIDDATA) return VFW_E_UNKNOWN_FILE_TYPE;
      return VFW_E_INVALID_FILE_FORMAT;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return VFW_E_INVALID_FILE_FORMAT;
    // Negative when the file has no video stream. Opening still succeeds then, and Prepare is
    // where such a file is turned down.
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return S_OK;
  }

  // Opens the decoder and the converter; fills the media type offered to the renderer.
  HRESULT Prepare(CMediaType& type) {
    if (!format_) return VFW_E_NOT_CONNECTED;
    if (stream_ < 0) return VFW_E_CANNOT_RENDER;  // no video stream (an audio-only file)
    AVStream* st = format_->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return VFW_E_UNSUPPORTED_STREAM;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return E_OUTOFMEMORY;
    if (avcodec_parameters_to_context(codec_, st->codecpar) < 0 || avcodec_open2(codec_, codec, nullptr) < 0)
      return VFW_E_UNSUPPORTED_STREAM;
    width_ = codec_->width;
    height_ = codec_->height;
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxDimension || height_ > kMaxDimension)
      return VFW_E_INVALID_FILE_FORMAT;
    // Rows are padded to a multiple of 4 bytes, as bitmaps require: a width of 5 needs 15 bytes
    // and gets 16, a width of 8 needs 24 and stays at 24.
    pitch_ = (width_ * 3 + 3) & ~3;
    // Sized once for the whole clip. The dimension limit keeps the size within a LONG: 4096 by
    // 4096 takes 12288 * 4096 = 50331648 bytes.
    buffer_.assign(size_t(pitch_) * size_t(height_), 0);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return E_OUTOFMEMORY;

    timeBase_ = av_q2d(st->time_base);
    // The average rate comes first, then the container's base rate. With neither, a frame counts
    // as 0.04 s, that is 25 a second.
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    frameTime_ = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    // Streams need not begin at timestamp 0. DecodeNext subtracts this start and Seek adds it
    // back, so positions in the graph count from 0.
    startTime_ = st->start_time != AV_NOPTS_VALUE ? double(st->start_time) * timeBase_ : 0.0;
    // The video stream's own length is preferred to the container's, which covers all streams and
    // is given in AV_TIME_BASE units. An unknown length becomes 0.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      duration_ = double(st->duration) * timeBase_;
    else if (format_->duration > 0)
      duration_ = double(format_->duration) / AV_TIME_BASE;
    else
      duration_ = 0.0;

    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER& v = type.format;
    v = VIDEOINFOHEADER{};
    v.rcSource = {0, 0, width_, height_};
    v.rcTarget = v.rcSource;
    // Seconds to 100 ns units: 0.04 s becomes 400000.
    v.AvgTimePerFrame = REFERENCE_TIME(frameTime_ * 1e7);
    v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v.bmiHeader.biWidth = width_;
    // A positive height declares bottom-up rows, so it has to agree with the order in which
    // Convert writes them.
    v.bmiHeader.biHeight = height_;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biSizeImage = DWORD(buffer_.size());
    return S_OK;
  }

  // Also runs after a failed Open or a Prepare that stopped halfway: the FFmpeg free functions
  // used here accept null.
  ~SourceFilter() override {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
  }

  // 1 a frame (converted into the buffer, its time in `pts`), 0 the end of the stream,
  // a failed result code otherwise.
  HRESULT DecodeNext(double& pts) {
    // Asks the decoder for a frame first and feeds it a packet only when it wants more input. One
    // packet may yield no frame or several, so packets and frames are not paired.
    for (;;) {
      int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame_->pts;
        // A frame without any timestamp is placed one frame time after the previous one. With a
        // start of 1.0 s, a stamp worth 3.5 s gives 2.5.
        pts = ts == AV_NOPTS_VALUE ? lastPts_ + frameTime_ : double(ts) * timeBase_ - startTime_;
        lastPts_ = pts;
        HRESULT hr = Convert();
        av_frame_unref(frame_);
        return FAILED(hr) ? hr : 1;
      }
      if (rc == AVERROR_EOF) return 0;
      if (rc != AVERROR(EAGAIN)) return VFW_E_INVALID_FILE_FORMAT;
      if (draining_) return 0;
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        // The null packet sent next puts the decoder into draining mode, in which it hands out the
        // frames it still held back. The loop then collects them until the decoder reports the
        // end.
        draining_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) return VFW_E_INVALID_FILE_FORMAT;
      if (packet_->stream_index == stream_) {
        rc = avcodec_send_packet(codec_, packet_);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
          av_packet_unref(packet_);
          return VFW_E_INVALID_FILE_FORMAT;
        }
      }
      // Every packet read is released here, including those of other streams, before the next
      // av_read_frame reuses the structure.
      av_packet_unref(packet_);
    }
  }

  // Lands on a key frame at or before the target, so the first frames decoded afterwards may be
  // too early; Stream drops those. For 2 s with a start of 1 s and a time base of 1/90000, the
  // timestamp sought is 270000.
  void Seek(double seconds) {
    const int64_t ts = int64_t((seconds + startTime_) / timeBase_);
    av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    // Frames buffered from the old position must go, or they would come out after the seek. The
    // flush also ends draining mode, which lets a clip that reached its end be decoded again.
    avcodec_flush_buffers(codec_);
    draining_ = false;
    // One frame before the target, so that a first frame without a timestamp comes out exactly at
    // `seconds`.
    lastPts_ = seconds - frameTime_;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IBaseFilter || iid == IID_IUnknown) {
      *out = static_cast<IBaseFilter*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT FindPin(const char16_t* id, IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!SameName(id, u"Output")) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    // Counts the pin just handed out, since the pin's Release lands on this same counter.
    AddRef();
    return S_OK;
  }

  // Adds no reference; Render uses it only to compare addresses.
  OutputPin* Pin() { return &pin_; }
  double Duration() const { return duration_; }
  double FrameTime() const { return frameTime_; }
  double LastPts() const { return lastPts_; }
  BYTE* Buffer() { return buffer_.data(); }
  LONG BufferSize() const { return LONG(buffer_.size()); }

 private:
  HRESULT Convert() {
    // The buffer and the renderer's media type were fixed in Prepare, so a picture that changes
    // size in mid-stream cannot be delivered.
    if (frame_->width != width_ || frame_->height != height_) return VFW_E_INVALID_FILE_FORMAT;
    // The exact path: the fast converters leave the last pixels of a row whose width is
    // not a multiple of 8 unwritten.
    constexpr int kFlags = SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
    // Keeps the existing converter while the parameters stay the same and builds another when the
    // decoder's pixel format changes.
    sws_ = sws_getCachedContext(sws_, width_, height_, AVPixelFormat(frame_->format), width_, height_,
                                AV_PIX_FMT_BGR24, kFlags, nullptr, nullptr, nullptr);
    if (!sws_) return VFW_E_UNSUPPORTED_STREAM;
    // Bottom-up rows: the last row of the buffer is the picture's top row.
    uint8_t* dst[4] = {buffer_.data() + size_t(height_ - 1) * size_t(pitch_), nullptr, nullptr, nullptr};
    // The negative stride makes the converter walk upwards from the last row. With 3 rows of 16
    // bytes it writes at offsets 32, 16 and 0.
    int dstStride[4] = {-pitch_, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, height_, dst, dstStride);
    return S_OK;
  }

  // Starts at 1, which is the creator's reference.
  std::atomic<ULONG> refs_{1};
  OutputPin pin_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0, pitch_ = 0;
  std::vector<BYTE> buffer_;
  double timeBase_ = 1.0, frameTime_ = 0.04, startTime_ = 0.0, duration_ = 0.0, lastPts_ = 0.0;
  bool draining_ = false;
};

// Control calls change the state under m_ and notify cv_; the streaming thread reads that state,
// and decodes and renders with the lock released. The calls have an order: AddFilter and
// AddSourceFilter, either first, then Render, and only then Run, Pause or a change of position.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaPosition,
                          public IMediaSeeking,
                          public IMediaEventEx {
 public:
  // The flag is set under the lock so that the thread cannot miss it between its check and its
  // wait. The join has to come before the releases, because the thread uses both the source and
  // the renderer.
  ~FilterGraph() override {
    {
      std::lock_guard<std::mutex> lk(m_);
      quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (source_) source_->Release();
    if (renderer_) renderer_->Release();
  }

  // IUnknown: one counter for every face of the graph.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Each interface is a separate base with its own address, hence the casts. IUnknown is
    // answered with the IGraphBuilder face each time, so two such pointers to one graph compare
    // equal.
    if (iid == IID_IGraphBuilder || iid == IID_IUnknown)
      *out = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl)
      *out = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaPosition)
      *out = static_cast<IMediaPosition*>(this);
    else if (iid == IID_IMediaSeeking)
      *out = static_cast<IMediaSeeking*>(this);
    else if (iid == IID_IMediaEventEx)
      *out = static_cast<IMediaEventEx*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, const char16_t*) override {
    if (!filter) return E_POINTER;
    // Stream calls DoRenderSample directly, so only filters built on CBaseVideoRenderer can be
    // taken.
    auto* renderer = dynamic_cast<CBaseVideoRenderer*>(filter);
    if (!renderer) return E_NOINTERFACE;
    if (renderer_) return VFW_E_ALREADY_CONNECTED;
    renderer_ = renderer;
    renderer_->AddRef();
    return S_OK;
  }

  HRESULT AddSourceFilter(const char16_t* fileName, const char16_t*, IBaseFilter** filter) override {
    if (!fileName || !filter) return E_POINTER;
    *filter = nullptr;
    if (source_) return VFW_E_ALREADY_CONNECTED;
    auto* source = new SourceFilter;
    HRESULT hr = source->Open(plat::Utf16ToUtf8(fileName));
    if (FAILED(hr)) {
      source->Release();
      return hr;
    }
    source_ = source;
    // The graph keeps the reference the filter was created with; this second one belongs to the
    // caller.
    source_->AddRef();
    *filter = source;
    return S_OK;
  }

  HRESULT Render(IPin* pin) override {
    if (!pin) return E_POINTER;
    if (!source_ || pin != source_->Pin()) return VFW_E_NOT_FOUND;
    if (!renderer_) return VFW_E_CANNOT_RENDER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    CMediaType type;
    // Needs no lock: Run and Pause start the streaming thread only once connected_ is set, so
    // nothing else is decoding yet.
    HRESULT hr = source_->Prepare(type);
    if (FAILED(hr)) return hr;
    hr = renderer_->CheckMediaType(&type);
    if (FAILED(hr)) return VFW_E_TYPE_NOT_ACCEPTED;
    hr = renderer_->SetMediaType(&type);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lk(m_);
    connected_ = true;
    // Unless put_StopTime lowers it, the clip plays to its full length.
    stop_ = source_->Duration();
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    std::lock_guard<std::mutex> lk(m_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    // Running again while already running must leave runStart_ alone, or the position would fall
    // back to base_.
    if (state_ != State_Running) {
      runStart_ = Now();
      state_ = State_Running;
    }
    StartThreadLocked();
    cv_.notify_all();
    return S_OK;
  }
  HRESULT Pause() override {
    std::lock_guard<std::mutex> lk(m_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    // Must come before the state changes, because PositionLocked adds the elapsed time only while
    // running. Started at position 2.0 on clock second 100 and paused at 103, the graph keeps 5.0.
    if (state_ == State_Running) base_ = PositionLocked();
    if (state_ == State_Stopped) cue_ = true;  // a paused graph shows its current frame
    state_ = State_Paused;
    StartThreadLocked();
    cv_.notify_all();
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lk(m_);
    // The position is kept, not rewound, so a later Run goes on from here. The streaming thread
    // stays alive and waits.
    if (state_ == State_Running) base_ = PositionLocked();
    state_ = State_Stopped;
    cue_ = false;
    cv_.notify_all();
    return S_OK;
  }
  HRESULT StopWhenReady() override { return Stop(); }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> lk(m_);
    *state = state_;
    return S_OK;
  }

  // IMediaPosition
  HRESULT get_Duration(REFTIME* length) override {
    if (!length) return E_POINTER;
    std::lock_guard<std::mutex> lk(m_);
    *length = source_ ? source_->Duration() : 0.0;
    return S_OK;
  }
  HRESULT put_CurrentPosition(REFTIME time) override {
    std::lock_guard<std::mutex> lk(m_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    if (!(time >= 0.0)) time = 0.0;  // NaN too
    // base_ and runStart_ change together; the running position is computed from the pair.
    base_ = std::min(time, stop_);
    runStart_ = Now();
    // The decoder is not touched here, since it belongs to the streaming thread. The flag waits
    // for that thread, even if the thread has yet to be started.
    seek_ = true;
    // The only place that clears the flag: after the end, Run alone shows nothing more until a
    // position is set.
    ended_ = false;
    cv_.notify_all();
    return S_OK;
  }
  HRESULT get_CurrentPosition(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> lk(m_);
    *time = PositionLocked();
    return S_OK;
  }
  HRESULT get_StopTime(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> lk(m_);
    *time = stop_;
    return S_OK;
  }
  HRESULT put_StopTime(REFTIME time) override {
    std::lock_guard<std::mutex> lk(m_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    if (!(time >= 0.0)) return E_INVALIDARG;
    // Settles the time played under the old stop time before that changes. With a stop at 10 and
    // 12 s elapsed the position is 10; raising the stop to 20 without this step would make it jump
    // to 12.
    if (state_ == State_Running) {
      base_ = PositionLocked();
      runStart_ = Now();
    }
    stop_ = std::min(time, source_->Duration());
    base_ = std::min(base_, stop_);
    return S_OK;
  }

  // IMediaSeeking: media time (100 ns units) only.
  HRESULT GetCapabilities(DWORD* capabilities) override {
    if (!capabilities) return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  HRESULT IsFormatSupported(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  HRESULT SetTimeFormat(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }
  HRESULT GetTimeFormat(GUID* format) override {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    REFTIME d = 0;
    HRESULT hr = get_Duration(&d);
    // Seconds are rounded to the nearest 100 ns unit: 1.5 becomes 15000000.
    if (SUCCEEDED(hr)) *duration = LONGLONG(std::llround(d * 1e7));
    return hr;
  }
  HRESULT GetCurrentPosition(LONGLONG* position) override {
    REFTIME p = 0;
    HRESULT hr = get_CurrentPosition(&p);
    if (SUCCEEDED(hr)) *position = LONGLONG(std::llround(p * 1e7));
    return hr;
  }

  // IMediaEventEx
  HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock<std::mutex> lk(m_);
    // The condition is needed because cv_ also carries the notifications of control calls, which
    // bring no event. A timeout of zero or less only looks.
    if (events_.empty() && msTimeout > 0)
      cv_.wait_for(lk, std::chrono::milliseconds(msTimeout), [&] { return !events_.empty(); });
    if (events_.empty()) return E_ABORT;
    *code = events_.front().code;
    *param1 = events_.front().param;
    *param2 = 0;
    events_.pop_front();
    return S_OK;
  }
  // Event parameters are plain numbers, so there is nothing to free.
  HRESULT FreeEventParams(int32_t, LONG_PTR, LONG_PTR) override { return S_OK; }

 private:
  struct Event {
    int32_t code;
    LONG_PTR param;
  };

  // Clock time in seconds. Only differences between two readings mean anything, because the
  // counter's start is arbitrary.
  static double Now() {
    plat::IClock& c = plat::Clock();
    return double(c.Counter()) / double(c.CounterFrequency());
  }

  // Call with m_ held. With base_ 2.0, runStart_ 100 and the clock at 103 the result is 5.0; once
  // the clock runs past the stop time, the stop time is returned.
  double PositionLocked() const {
    double p = base_;
    if (state_ == State_Running) p += Now() - runStart_;
    return std::clamp(p, 0.0, stop_);
  }

  void PostLocked(int32_t code, LONG_PTR param) {
    // When 16 events are waiting, the oldest makes room for the new one.
    if (events_.size() >= kMaxEvents) events_.pop_front();
    events_.push_back({code, param});
    cv_.notify_all();
  }

  void StartThreadLocked() {
    // One thread serves the graph until its destructor: Stream returns only on quit_, so the
    // thread stays joinable and is not started twice.
    if (!thread_.joinable()) thread_ = std::thread([this] { Stream(); });
  }

  // The streaming thread. It neither shows nor logs: a failure is posted as an event and
  // ends the clip (the position goes to the stop time).
  void Stream() {
    std::unique_lock<std::mutex> lk(m_);
    bool have = false;       // a decoded frame waits in the source's buffer
    double pts = 0.0;
    double skipBefore = -1;  // after a seek: frames before the target are decoded, not shown
    // Each pass decides afresh from the shared state. Whatever released the lock goes back to the
    // top, because a control call may have changed things meanwhile.
    while (!quit_) {
      if (seek_) {
        // Cleared before unlocking, so a further seek that arrives during this one sets it again
        // and is served on the next pass. The target is copied for the same reason.
        seek_ = false;
        const double target = base_;
        lk.unlock();
        source_->Seek(target);
        lk.lock();
        have = false;
        // Half a frame of tolerance absorbs timestamp rounding. For a target of 2.0 and frames of
        // 0.04 s the limit is 1.98: the frame at 1.96 is dropped, the one at 2.00 shown.
        skipBefore = target - source_->FrameTime() * 0.5;
        // A running or paused graph shows the frame at the new position at once. A stopped one
        // shows it only if a cue was already pending.
        cue_ = state_ != State_Stopped || cue_;
        continue;
      }
      const bool wanted = state_ == State_Running || cue_;
      if (!wanted || ended_) {
        // Woken by any notification, or by none; the loop checks the state again either way.
        cv_.wait(lk);
        continue;
      }
      if (!have) {
        // Decoding can take long, so control calls must be able to get the lock meanwhile.
        lk.unlock();
        HRESULT hr = source_->DecodeNext(pts);
        lk.lock();
        // The result belongs to the position before the seek. Dropping it also keeps an end or
        // error found there from being posted.
        if (seek_ || quit_) continue;
        if (hr == 1) {
          have = true;
          if (pts < skipBefore) have = false;
          continue;
        }
        ended_ = true;
        cue_ = false;
        // A stream that stops well short of its stated length was cut off.
        if (hr == 0 && source_->LastPts() + source_->FrameTime() * 1.5 < source_->Duration())
          hr = VFW_E_FILE_TOO_SHORT;
        if (FAILED(hr)) {
          base_ = stop_;
          runStart_ = Now();
          PostLocked(EC_ERRORABORT, LONG_PTR(hr));
        } else {
          PostLocked(EC_COMPLETE, 0);
        }
        continue;
      }
      // A cued frame is shown without regard to the clock, any other once its time has come, with
      // a small margin for rounding. Late frames are shown too, not skipped.
      if (cue_ || pts <= PositionLocked() + 1e-6) {
        cue_ = false;
        skipBefore = -1;
        have = false;
        sample_.data_ = source_->Buffer();
        sample_.length_ = source_->BufferSize();
        sample_.start_ = REFERENCE_TIME(pts * 1e7);
        sample_.end_ = REFERENCE_TIME((pts + source_->FrameTime()) * 1e7);
        CBaseVideoRenderer* renderer = renderer_;
        // m_ is not recursive, so it must be free if the renderer calls back into the graph. The
        // buffer stays unchanged during the call, as this same thread does the decoding.
        lk.unlock();
        renderer->DoRenderSample(&sample_);
        lk.lock();
        continue;
      }
      // The frame is not due yet. A control call ends the wait early, so a pause or seek takes
      // effect without waiting for the frame's time.
      cv_.wait_for(lk, kClockPoll);
    }
  }

  std::atomic<ULONG> refs_{1};
  // The graph holds one reference to each of the two filters and gives them up in its destructor,
  // after the thread has ended.
  CBaseVideoRenderer* renderer_ = nullptr;
  SourceFilter* source_ = nullptr;
  Sample sample_;

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  bool connected_ = false;
  bool quit_ = false;
  bool seek_ = false;
  // Asks for one frame to be shown whatever the clock says; cleared when it is shown, at the end
  // of the stream, or by Stop.
  bool cue_ = false;
  bool ended_ = false;
  FILTER_STATE state_ = State_Stopped;
  double base_ = 0.0;      // position when the graph last started, paused or sought
  double runStart_ = 0.0;  // clock seconds at that moment
  // Stays between 0 and the source's duration, and base_ is kept no greater than it.
  double stop_ = 0.0;
  std::deque<Event> events_;
};

}  // namespace

// The renderer offers no pins by name; the graph joins it to the source directly in Render.
HRESULT CBaseVideoRenderer::FindPin(const char16_t*, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IUnknown) {
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The graph starts with a count of 1, which is the caller's reference; the last Release deletes
// it.
HRESULT CreateFilterGraph(IGraphBuilder** graph) {
  if (!graph) return E_POINTER;
  // FFmpeg's own messages would go to stderr from any thread; failures come back as codes.
  static const bool quiet = [] {
    // Runs once per process, when the first graph is created, even if several threads get here
    // together: C++ guards the initialization of a function's static.
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  *graph = new FilterGraph;
  return S_OK;
}
