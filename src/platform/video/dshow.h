#pragma once
// Media playback shaped like the filter-graph model the engine's video code is written
// against, built on FFmpeg (libavformat, libavcodec, libswscale). A graph holds one file
// source and one video renderer; the source decodes on a streaming thread of its own,
// paced by presentation time on the program clock (plat::Clock), and hands every frame
// to the renderer as bottom-up RGB24 (bytes B, G, R; rows padded to 4 bytes). Connecting
// the source to the renderer (`Render`) runs on the calling thread, so a renderer that
// makes device textures in SetMediaType makes them there. Clips are video only: other
// streams of a file are skipped.
//
// Objects are reference counted; Create/Get/Query that hand out an interface add a
// reference the caller gives back with Release.
#include <cstdint>

#include "platform/win/types.h"

using REFERENCE_TIME = int64_t;  // 100 ns units
using REFTIME = double;          // seconds
using LONGLONG = int64_t;
using LONG_PTR = intptr_t;
using OAFilterState = int32_t;

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Failures of the media layer; the result-text table names each.
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x80040241u);
constexpr HRESULT VFW_E_FILE_TOO_SHORT = static_cast<HRESULT>(0x80040242u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);

// Event codes of IMediaEventEx.
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_ERRORABORT = 0x03;  // param1: the failure's result code

// Capability bits of IMediaSeeking.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;

// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B2-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868C0-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {36B73880-C2C8-11CF-8B46-00805F6CEF60}
constexpr GUID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
// {56A868A9-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86891-0AD4-11CE-B03A-0020AF0BA770}
constexpr GUID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {00000000-0000-0000-C000-000000000046}
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// {73646976-0000-0010-8000-00AA00389B71}
constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {E436EB7D-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {E436EB7E-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {05589F80-C356-11CE-BF01-00AA0055595A}
constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Time formats of IMediaSeeking; the graph accepts media time only.
// {7B785574-8C82-11CF-BC0C-00AA00AC74F6}
constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// {7B785570-8C82-11CF-BC0C-00AA00AC74F6}
constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// {7B785571-8C82-11CF-BC0C-00AA00AC74F6}
constexpr GUID TIME_FORMAT_BYTE = {0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// {7B785573-8C82-11CF-BC0C-00AA00AC74F6}
constexpr GUID TIME_FORMAT_FIELD = {0x7B785573, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
constexpr GUID TIME_FORMAT_NONE = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

struct MEDIA_RECT {
  LONG left, top, right, bottom;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
  MEDIA_RECT rcSource;
  MEDIA_RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

// The one media type the graph offers a renderer: a video format block of its own.
struct CMediaType {
  GUID majortype{};
  GUID subtype{};
  GUID formattype{};
  VIDEOINFOHEADER format{};
  const VIDEOINFOHEADER* Format() const { return &format; }
};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// One decoded frame as the renderer receives it; valid during DoRenderSample only.
class IMediaSample {
 public:
  virtual HRESULT GetPointer(BYTE** data) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;

 protected:
  ~IMediaSample() = default;
};

class IPin : public IUnknown {};

class IBaseFilter : public IUnknown {
 public:
  // Pins by name: a source has "Output", a renderer "In".
  virtual HRESULT FindPin(const char16_t* id, IPin** pin) = 0;
};

class IGraphBuilder : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  // Opens the file (a native path, UTF-16) and adds its source filter.
  virtual HRESULT AddSourceFilter(const char16_t* fileName, const char16_t* filterName, IBaseFilter** filter) = 0;
  // Connects an output pin to the graph's video renderer.
  virtual HRESULT Render(IPin* pin) = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT StopWhenReady() = 0;
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
};

class IMediaPosition : public IUnknown {
 public:
  virtual HRESULT get_Duration(REFTIME* length) = 0;
  // Clamped to [0, stop time].
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
  virtual HRESULT put_StopTime(REFTIME time) = 0;
};

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
};

class IMediaEventEx : public IUnknown {
 public:
  // The oldest waiting event; E_ABORT when none came within the time-out.
  virtual HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  virtual HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// The base of a video renderer filter. The graph calls CheckMediaType and SetMediaType
// while connecting (on the thread that called Render), DoRenderSample on the streaming
// thread. The subclass implements the IUnknown operations; NonDelegatingQueryInterface
// answers the filter's own interfaces.
class CBaseVideoRenderer : public IBaseFilter {
 public:
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

  HRESULT FindPin(const char16_t* id, IPin** pin) override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);

 protected:
  ~CBaseVideoRenderer() override = default;
};

// A new, empty filter graph; E_OUTOFMEMORY is the only failure.
HRESULT CreateFilterGraph(IGraphBuilder** graph);
