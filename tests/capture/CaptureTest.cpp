// Frame capture without a device: the BMP encoder, file names, the pacing on a manual
// clock with recording writers, the settings checks, and the writer threads on a texture
// of the test's own (whose lock can be slow or refused, and whose every lock shows a new
// frame).
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/win/clock.h"
#include "scene/Capture.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A picture read back by the image decoder: 0xRRGGBB words, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

bool Decode(const std::string& bytes, Picture& p) {
  int comp = 0;
  stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &p.width,
                                       &p.height, &comp, 3);
  if (!rgb) return false;
  p.pixels.clear();
  for (int i = 0; i < p.width * p.height; ++i)
    p.pixels.push_back(uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
  stbi_image_free(rgb);
  return true;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- a texture level of the test's own -------------------------------------------------

class FakeSurface : public IDirect3DSurface9 {
 public:
  explicit FakeSurface(D3DSURFACE_DESC desc) : desc_(desc) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    *desc = desc_;
    return D3D_OK;
  }
  // A plain surface of the given pixels (screenshots read it through a lock).
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
    if (pixels.empty()) return D3DERR_INVALIDCALL;
    locked->pBits = pixels.data();
    locked->Pitch = int32_t(desc_.Width * 4);
    return D3D_OK;
  }
  HRESULT UnlockRect() override { return D3D_OK; }
  HRESULT GetDC(HDC*) override { return E_NOTIMPL; }
  HRESULT ReleaseDC(HDC) override { return E_NOTIMPL; }
  std::vector<uint32_t> pixels;

 private:
  D3DSURFACE_DESC desc_;
};

// Every read-only lock shows a new frame: all its pixels hold the frame's number.
class FrameTexture : public IDirect3DTexture9 {
 public:
  FrameTexture(UINT w, UINT h) : desc_{D3DFMT_X8R8G8B8, D3DRTYPE_SURFACE, 0, D3DPOOL_DEFAULT, 0, 0, w, h}, surface_(desc_) {
    pixels_.resize(size_t(w) * h);
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC* desc) override {
    *desc = desc_;
    return D3D_OK;
  }
  HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9** surface) override {
    *surface = &surface_;
    return D3D_OK;
  }
  HRESULT LockRect(UINT, D3DLOCKED_RECT* locked, const RECT*, DWORD flags) override {
    if (!(flags & D3DLOCK_READONLY) || refuse.load()) return D3DERR_INVALIDCALL;
    if (lockedNow.exchange(true)) {
      doubleLocks++;
      return D3DERR_INVALIDCALL;
    }
    const uint32_t frame = ++frames;
    std::fill(pixels_.begin(), pixels_.end(), frame);
    if (slowMs) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    locked->pBits = pixels_.data();
    locked->Pitch = int32_t(desc_.Width * 4);
    return D3D_OK;
  }
  HRESULT UnlockRect(UINT) override {
    lockedNow = false;
    return D3D_OK;
  }

  std::atomic<int> refs{1};
  std::atomic<uint32_t> frames{0};
  std::atomic<bool> refuse{false};
  std::atomic<bool> lockedNow{false};
  std::atomic<int> doubleLocks{0};
  int slowMs = 0;

 private:
  D3DSURFACE_DESC desc_;
  FakeSurface surface_;
  std::vector<uint32_t> pixels_;
};

class FixedRandom : public IMathRandom {
 public:
  double Real() override { return 0.5; }
  int32_t Whole(int32_t n) override { return n > 42 ? 42 : 0; }
};

// --- the fixture: a Lua "ini" table, an error sink, folders of the test's own ----------

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    SetIni("10", "1");
  }
  void TearDown() override {
    delete capture_;
    capture_ = nullptr;
    plat::SetClock(nullptr);
    delete LuaMachine;
    LuaMachine = nullptr;
  }
  void SetIni(const std::string& fps, const std::string& devices, const std::string& init = "1") {
    LuaMachine->RunCommand("ini = {capture_fps = " + LuaQuote(fps) + ", capture_num_devices = " + LuaQuote(devices) +
                           ", capture_init = " + LuaQuote(init) + ", capture_path_0 = " +
                           LuaQuote(Base(0)) + ", capture_path_1 = " + LuaQuote(Base(1)) +
                           ", capture_path_2 = " + LuaQuote(Base(2)) + "}");
  }
  std::string Base(int device) const { return (dir_ / ("out" + std::to_string(device))).string() + "/"; }
  CaptureClass* Make(IDirect3DTexture9* texture = nullptr) {
    capture_ = CaptureClass::Create(texture ? texture : &texture_, &log_);
    return capture_;
  }
  // Caller-driven pacing whose writers only note the device they were given.
  void Record(bool release) {
    capture_->SetPacedByCaller(true);
    capture_->SetDispatcher([this, release](int device) {
      given_.push_back(device);
      if (release) capture_->ReleaseDevice(device);
    });
  }
  // Passes of the pacing thread for `ms` of the manual clock: the first with nothing
  // elapsed, then one every 30 ms; the main thread has copied a frame.
  void Pace(plat::ManualClock& clock, int ms) {
    capture_->NoteCopyResult(D3D_OK);
    int64_t last = clock.Counter();
    capture_->PacingStep(0);
    for (int t = 30; t <= ms; t += 30) {
      clock.AdvanceMs(30);
      capture_->PacingStep(clock.Counter() - last);
      last = clock.Counter();
    }
  }

  TempDir dir_;
  RecordingSink sink_;
  FastLogClass log_{"capture_test_log.txt"};
  FrameTexture texture_{5, 3};
  CaptureClass* capture_ = nullptr;
  std::vector<int> given_;
};

// ---------------------------------------------------------------- the encoder

// Rows of 3 x width bytes that are no multiple of 4 are padded; the top row stays on top.
TEST(CaptureBmp, EncodedPicturesReadBackWithTheirPixelsAndSizes) {
  for (UINT width : {3u, 1366u, 4u}) {
    SCOPED_TRACE(width);
    const UINT height = 2;
    const size_t pitch = size_t(width) * 4 + 8;  // rows farther apart than they are long
    std::vector<uint8_t> bits(pitch * height, 0xEE);
    std::vector<uint32_t> expected;
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) {
        const uint32_t c = (y == 0 ? 0xFF0000u : 0x0000FFu) | ((x * 7) & 0xFF) << 8;
        std::memcpy(&bits[y * pitch + x * 4], &c, 4);  // B, G, R, A in memory
        expected.push_back(c & 0xFFFFFF);
      }
    std::string file = "stale bytes of a larger earlier image, which must not remain at all";
    file.append(size_t(width) * 10, 'x');
    ASSERT_TRUE(plat::d3dx::EncodeBmp24(bits.data(), pitch, D3DFMT_X8R8G8B8, width, height, file));
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(file.size(), 54 + row * height);
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 34), row * height);
    Picture p;
    ASSERT_TRUE(Decode(file, p));
    EXPECT_EQ(p.width, int(width));
    EXPECT_EQ(p.height, int(height));
    EXPECT_EQ(p.pixels, expected);
  }
}

// ---------------------------------------------------------------- names

TEST(CaptureNames, FrameNumbersHaveAtLeastSixDigits) {
  const struct {
    uint32_t number;
    const char* name;
  } cases[] = {{7, "run/000007.bmp"}, {123456, "run/123456.bmp"}, {1234567, "run/1234567.bmp"}, {0, "run/000000.bmp"}};
  for (const auto& c : cases) EXPECT_EQ(CaptureClass::FrameFileName("run/", c.number), c.name);
}

TEST(CaptureNames, TheManualClockShowsTheLocalTimeItWasGivenMovingWithTheCounter) {
  plat::ManualClock clock;
  clock.SetLocalTimeAtStart(1709802301042000);  // 2024-03-07 09:05:01.042, a Thursday
  clock.AdvanceMs(1000);
  const SYSTEMTIME t = clock.LocalTime();
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wDay, 7);
  EXPECT_EQ(t.wDayOfWeek, 4);
  EXPECT_EQ(t.wHour, 9);
  EXPECT_EQ(t.wMinute, 5);
  EXPECT_EQ(t.wSecond, 2);
  EXPECT_EQ(t.wMilliseconds, 42);
}

// A screenshot needs no capture object and no capture settings; its name carries the day
// without a leading zero, the month, then the minutes after the hour.
TEST_F(CaptureTest, AScreenshotAtAFixedTimeAndSeedSavesTheFrameWithoutCaptureSettings) {
  LuaMachine->RunCommand("ini = nil");
  plat::ManualClock clock;
  clock.SetLocalTimeAtStart(1709802301042000);
  plat::SetClock(&clock);
  FixedRandom random;
  SetMathRandom(&random);
  FakeSurface frame({D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM, 0, 0, 3, 2});
  frame.pixels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.str());
  const bool copyOff = CaptureClass::Screenshot(&frame);
  fs::current_path(saved);
  SetMathRandom(nullptr);
  EXPECT_FALSE(copyOff);
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  ASSERT_EQ(FilesIn(dir_ / "screenshots"), std::vector<std::string>{"Vantrel_7-03-24_09-05-01-042_42.bmp"});
  Picture p;
  ASSERT_TRUE(Decode(ReadAll(dir_ / "screenshots" / "Vantrel_7-03-24_09-05-01-042_42.bmp"), p));
  EXPECT_EQ(p.pixels, (std::vector<uint32_t>{0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203}));
  // capture_init "0" asks the caller to switch the capture copy off.
  LuaMachine->RunCommand("ini = {capture_init = '0'}");
  fs::current_path(dir_.str());
  EXPECT_TRUE(CaptureClass::Screenshot(&frame));
  fs::current_path(saved);
}

// ---------------------------------------------------------------- settings

TEST_F(CaptureTest, UnusableSettingsAreReportedNamingTheKeyAndMakeNoCapture) {
  const struct {
    const char* fps;
    const char* devices;
    const char* path0;  // nullptr: the fixture's
    const char* text;
  } cases[] = {
      {"0", "1", nullptr, "CaptureClass.Init: ini[\"capture_fps\"]=0: the frames per second must be above 0"},
      {"-5", "1", nullptr, "CaptureClass.Init: ini[\"capture_fps\"]=-5: the frames per second must be above 0"},
      {"x", "1", nullptr, "Exception tesks2i: _str=x: CaptureClass.Init: ini[\"capture_fps\"]"},
      {"", "1", nullptr, "tesks2i: _str=\"\": CaptureClass.Init: ini[\"capture_fps\"]"},
      {"10", "4", nullptr, "CaptureClass.Init: ini[\"capture_num_devices\"]=4: the device count must be 1 to 3"},
      {"10", "0", nullptr, "CaptureClass.Init: ini[\"capture_num_devices\"]=0: the device count must be 1 to 3"},
      {"10", "1", "", "CaptureClass.Init: CapturePaths[0]=\"\": ini[\"capture_path_0\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sink_.boxes.clear();
    sink_.events.clear();
    SetIni(c.fps, c.devices);
    if (c.path0) LuaMachine->RunCommand(std::string("ini.capture_path_0 = ") + LuaQuote(c.path0));
    EXPECT_EQ(Make(), nullptr);
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0].text, c.text);
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 0) << "the game goes on";
  }
  // Mended settings make one after all.
  SetIni("25", "3");
  ASSERT_NE(Make(), nullptr);
  EXPECT_EQ(capture_->Fps(), 25);
  EXPECT_EQ(capture_->DeviceCount(), 3);
  EXPECT_EQ(texture_.refs.load(), 2) << "the capture keeps a reference of its own";
  delete capture_;
  capture_ = nullptr;
  EXPECT_EQ(texture_.refs.load(), 1);
}

TEST_F(CaptureTest, OnlyOneCaptureAtATime) {
  ASSERT_NE(Make(), nullptr);
  EXPECT_EQ(CaptureClass::Create(&texture_, nullptr), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "Only one copy of CaptureClass may exists at time");
}

TEST_F(CaptureTest, CaptureInitZeroMakesStartAndStopDoNothing) {
  SetIni("10", "1", "0");
  ASSERT_NE(Make(), nullptr);
  EXPECT_FALSE(capture_->Start());
  EXPECT_FALSE(capture_->Capturing());
  EXPECT_FALSE(fs::exists(Base(0)));
  EXPECT_TRUE(log_.Lines().empty());
  SetIni("10", "1", "1");
  ASSERT_TRUE(capture_->Start());
  SetIni("10", "1", "0");
  capture_->Stop();
  EXPECT_TRUE(capture_->Capturing());
  SetIni("10", "1", "1");
  capture_->Stop();
  EXPECT_FALSE(capture_->Capturing());
}

// ---------------------------------------------------------------- pacing on a manual clock

TEST_F(CaptureTest, TenFramesASecondForTwoSecondsGiveTwentyFrames) {
  plat::ManualClock clock;
  clock.AdvanceMs(5000);
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  Record(true);
  ASSERT_TRUE(capture_->Start());
  Pace(clock, 2000);
  capture_->Stop();
  EXPECT_EQ(given_.size(), 20u);
  EXPECT_EQ(capture_->SkippedFrames(), 0u);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CAPTURE: TIMER(BEGIN): 5000000");
  // No file was written by the recording writers: 0 frames over 1.98 s.
  EXPECT_EQ(lines[1], "CAPTURE: TIMER(END): 6980000, TotalFrames: 0, SkippedFramesNum: 0, average fps: 0");
}

TEST_F(CaptureTest, FramesGoToTheFirstFreeDeviceInOrderAndAreSkippedWhenAllAreBusy) {
  SetIni("10", "3");
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  Record(false);  // a writer given a frame stays busy
  ASSERT_TRUE(capture_->Start());
  Pace(clock, 570);  // due at 30, 120, 210, 300, 420, 510 ms
  EXPECT_EQ(given_, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(capture_->SkippedFrames(), 3u);
  capture_->ReleaseDevice(1);
  Pace(clock, 120);
  EXPECT_EQ(given_, (std::vector<int>{0, 1, 2, 1}));
  capture_->Stop();
}

TEST_F(CaptureTest, OneBusyDeviceSkipsTheFramesThatComeDue) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  Record(false);
  ASSERT_TRUE(capture_->Start());
  Pace(clock, 1000);
  EXPECT_EQ(given_, std::vector<int>{0});
  EXPECT_EQ(capture_->SkippedFrames(), 9u);
  capture_->Stop();
}

// Until the main thread has copied a frame in this run, the texture holds nothing of it.
TEST_F(CaptureTest, FramesDueBeforeTheRunsFirstCopyAreSkipped) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  Record(true);
  ASSERT_TRUE(capture_->Start());
  capture_->PacingStep(0);
  capture_->PacingStep(30000);
  EXPECT_TRUE(given_.empty());
  EXPECT_EQ(capture_->SkippedFrames(), 1u);
  capture_->NoteCopyResult(D3D_OK);
  capture_->PacingStep(100000);
  EXPECT_EQ(given_, std::vector<int>{0});
  capture_->Stop();
  capture_->NoteCopyResult(D3D_OK);  // copies between runs do not count for the next
  ASSERT_TRUE(capture_->Start());
  capture_->PacingStep(0);
  capture_->PacingStep(100000);
  EXPECT_EQ(given_, std::vector<int>{0});
  capture_->Stop();
}

// A zero-length run divides nothing by zero.
TEST_F(CaptureTest, AZeroLengthRunPrintsZeroFramesASecond) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  Record(true);
  ASSERT_TRUE(capture_->Start());
  capture_->Stop();
  ASSERT_EQ(log_.Lines().size(), 2u);
  EXPECT_EQ(log_.Lines()[1], "CAPTURE: TIMER(END): 0, TotalFrames: 0, SkippedFramesNum: 0, average fps: 0");
}

// ---------------------------------------------------------------- the writer

TEST_F(CaptureTest, WrittenFramesAreWholePicturesNumberedOnAcrossRuns) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  capture_->SetPacedByCaller(true);
  capture_->SetDispatcher([this](int device) { capture_->WriteFrame(device); });
  ASSERT_TRUE(capture_->Start());
  const std::string first = capture_->Folder(0);
  // A longer file of an earlier run under the same name is replaced, not overwritten in part.
  {
    std::ofstream(first + "000000.bmp", std::ios::binary) << std::string(4000, 'z');
  }
  Pace(clock, 270);  // due at 30, 120, 210 ms
  capture_->Stop();
  clock.AdvanceMs(1000);
  ASSERT_TRUE(capture_->Start());
  const std::string second = capture_->Folder(0);
  EXPECT_NE(second, first);
  Pace(clock, 120);
  capture_->Stop();
  EXPECT_EQ(FilesIn(first), (std::vector<std::string>{"000000.bmp", "000001.bmp", "000002.bmp"}));
  EXPECT_EQ(FilesIn(second), (std::vector<std::string>{"000003.bmp", "000004.bmp"}));
  for (const auto& [folder, name, frame] : std::vector<std::tuple<std::string, std::string, uint32_t>>{
           {first, "000000.bmp", 1}, {first, "000002.bmp", 3}, {second, "000004.bmp", 5}}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadAll(folder + name);
    EXPECT_EQ(bytes.size(), 54u + 16u * 3u);  // rows of 15 bytes padded to 16
    Picture p;
    ASSERT_TRUE(Decode(bytes, p));
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(p.pixels, std::vector<uint32_t>(15, frame));
  }
  EXPECT_EQ(log_.Lines().back().rfind("CAPTURE: TIMER(END): ", 0), 0u);
  EXPECT_NE(log_.Lines().back().find("TotalFrames: 5, "), std::string::npos) << log_.Lines().back();
}

TEST_F(CaptureTest, ARefusedLockSkipsTheFrameAndARefusedCopyWhileAWriterReadsIsCounted) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  ASSERT_NE(Make(), nullptr);
  capture_->SetPacedByCaller(true);
  capture_->SetDispatcher([this](int device) { capture_->WriteFrame(device); });
  ASSERT_TRUE(capture_->Start());
  texture_.refuse = true;
  Pace(clock, 100);
  EXPECT_EQ(capture_->SkippedFrames(), 1u);
  EXPECT_EQ(capture_->FrameCounter(), 0u) << "a skipped frame takes no number";
  EXPECT_FALSE(capture_->DeviceBusy(0));
  // A failed copy with no writer reading is logged once in a run.
  capture_->NoteCopyResult(D3DERR_INVALIDCALL);
  capture_->NoteCopyResult(D3DERR_INVALIDCALL);
  capture_->Stop();
  const auto lines = log_.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("capture texture failed") != std::string::npos; }),
            1);
}

// The writer's fault is recorded on its own thread and reported (fatal) by the main
// thread's next frame, once; no partial file is left.
TEST_F(CaptureTest, AFolderThatCannotBeWrittenIsReportedByTheMainThreadWithoutAPartialFile) {
  ASSERT_NE(Make(), nullptr);
  capture_->SetPacedByCaller(true);
  ASSERT_TRUE(capture_->Start());
  capture_->NoteCopyResult(D3D_OK);  // the main thread presented a frame
  std::string folder = capture_->Folder(0);
  folder.pop_back();
  const bool superuser = geteuid() == 0;
  if (superuser) {
    // Permissions do not stop the superuser: the folder becomes a file.
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  // The standing writer of device 0 takes the frame on its own thread.
  capture_->PacingStep(0);
  capture_->PacingStep(30000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((capture_->DeviceBusy(0) || capture_->FrameCounter() == 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(capture_->DeviceBusy(0));
  EXPECT_TRUE(sink_.boxes.empty()) << "nothing is reported off the main thread";
  capture_->ReportFaults();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text.rfind("CAPTURE AV0: ", 0), 0u) << sink_.boxes[0].text;
  EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 1) << "fatal";
  capture_->ReportFaults();
  EXPECT_EQ(sink_.boxes.size(), 1u) << "reported once";
  capture_->Stop();
  if (!superuser) {
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(FilesIn(folder).empty());
  }
}

// ---------------------------------------------------------------- threads on the real clock

// One device and a writer slower than the frame rate: frames are skipped, but every file
// is a whole picture of its own frame and the numbers run without a gap.
TEST_F(CaptureTest, ASlowWriterAtSixtyFramesASecondWritesNoImageTwiceAndLosesNoNumber) {
  SetIni("60", "1");
  texture_.slowMs = 40;
  ASSERT_NE(Make(), nullptr);
  ASSERT_TRUE(capture_->Start());
  capture_->NoteCopyResult(D3D_OK);  // the main thread presented a frame
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((capture_->FrameCounter() < 4 || capture_->SkippedFrames() < 1) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  capture_->Stop();
  const std::string folder = capture_->Folder(0);
  delete capture_;
  capture_ = nullptr;
  EXPECT_EQ(texture_.doubleLocks.load(), 0);
  EXPECT_GE(texture_.frames.load(), 4u);
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_GE(files.size(), 4u);
  std::set<uint32_t> frames;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], CaptureClass::FrameFileName("", uint32_t(i)));
    Picture p;
    ASSERT_TRUE(Decode(ReadAll(folder + files[i]), p)) << files[i];
    ASSERT_EQ(p.pixels.size(), 15u);
    EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), p.pixels[0]), 15) << "one frame per file";
    EXPECT_TRUE(frames.insert(p.pixels[0]).second) << "frame " << p.pixels[0] << " written twice";
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

// Ending the capture in the middle of a run waits for the pacing thread and every writer;
// the texture's reference goes last.
TEST_F(CaptureTest, EndingMidCaptureJoinsEveryThread) {
  SetIni("100", "3");
  texture_.slowMs = 20;
  ASSERT_NE(Make(), nullptr);
  ASSERT_TRUE(capture_->Start());
  capture_->NoteCopyResult(D3D_OK);  // the main thread presented a frame
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(capture_->DeviceBusy(0) || capture_->FrameCounter() > 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  delete capture_;
  capture_ = nullptr;
  EXPECT_FALSE(texture_.lockedNow.load());
  EXPECT_EQ(texture_.refs.load(), 1);
  const uint32_t frames = texture_.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(texture_.frames.load(), frames) << "nothing reads the texture any more";
}

}  // namespace
