// Timed runs of the editing core with the stand-in models: a preview of a
// 12 MP photo from the command to the new preview image (its 2000 x 3000 work
// copy, typical settings, every colour step on), each step of that chain on
// its own, the JPEG decoding and encoding and the engine calls in memory that
// the steps are made of, and a batch export of ten 12 MP photos. The remote
// steps (black and white, body shaping) go to loopback peers that answer at
// once with a picture of the photo's size, so their figures are the client's
// own cost (upload, decoding and re-encoding the answer), not a server's.
//
//   bench_app_processing --benchmark_counters_tabular=true
#include "BeautyAlgorthm.h"
#include "bench_app_setup.h"
#include "LoopbackHttpServer.h"
#include "PicPro.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "Utils.h"
#include "ZorvAI.h"
#include "ZorvBase.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr QSize kSource(3000, 4000);    // 12 MP
constexpr QSize kWorkCopy(2000, 3000);  // the preview's work copy
constexpr int kBatchPhotos = 10;

QByteArray jpeg(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 90);
  return bytes;
}

struct Env {
  QString photos;  // the ten sources
  QString out;     // batch export folder
  QImage portrait;
  LoopbackHttpServer blackwhite, shaping, segmentation;
  QByteArray previewReply, sourceReply;  // pictures of the work copy's and the source's size

  Env() {
    photos = QDir::tempPath() + "/bench_photos";
    out = QDir::tempPath() + "/bench_out";
    QDir().mkpath(photos);
    QDir().mkpath(out);
    portrait = QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png")).convertToFormat(QImage::Format_RGB32);
    const QImage source = portrait.scaled(kSource, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage work = portrait.scaled(kWorkCopy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Every other photo mirrored, so that consecutive photos differ.
    const QImage mirroredSource = source.mirrored(true, false), mirroredWork = work.mirrored(true, false);
    for (int i = 0; i < kBatchPhotos; ++i) {
      const QString name = QString("photo%1").arg(i);
      (i % 2 ? mirroredSource : source).save(photos + "/" + name + ".jpg", "JPG", 90);
      (i % 2 ? mirroredWork : work).save(Utils::tempDir() + "/" + name + "_work.jpg", "JPG", 90);
      PicProParam p;
      p.setSrcFile(photos + "/" + name + ".jpg");
      p.setScaleFile(Utils::tempDir() + "/" + name + "_work.jpg", 0);
      p.m_name = name;
      p.addRegion(QRect(), cv::Mat());
      typicalSettings(p);
      PicPro::instance()->addPicProParam(p);
    }
    previewReply = jpeg(work);
    sourceReply = jpeg(source);
    Setting* s = Setting::instance();
    s->m_basic_blackwhite_url = blackwhite.url("/blackwhite");
    s->m_body_shaping_url = shaping.url("/body");
    s->m_localProcessUrl = segmentation.url("/process");
    segmentation.setScenario(LoopbackHttpServer::Scenario::reply("{\"region\": []}"));
    replyWith(previewReply);
  }

  void replyWith(const QByteArray& picture) {
    blackwhite.setScenario(LoopbackHttpServer::Scenario::reply("{\"image\": \"" + picture.toBase64() + "\"}"));
    shaping.setScenario(LoopbackHttpServer::Scenario::reply(picture));
  }

  PicProParam* previewPhoto(int i = 0) {
    return PicPro::instance()->getPicProParamBySrcFile(photos + QString("/photo%1.jpg").arg(i));
  }
};

Env* g_env = nullptr;

// CPU seconds of the whole process (every thread: the worker, the engine's
// and the batch's helpers, the loopback peers), which a loaded machine
// changes far less than the wall-clock time.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The time from the command to the new preview image, through the worker
// (woken as the task is stored) and the busy dialog (ended by the worker's
// queued report). Argument 0:
// the same photo again with a face value changed each time (the face pass
// runs; the photo's faces are known from the previous preview); 1: another
// photo each time (its faces are searched); 2: the same photo with a colour
// slider moved each time (the preview starts from the kept face pass).
void BM_PreviewCommand(benchmark::State& state) {
  g_env->replyWith(g_env->previewReply);
  const int kind = int(state.range(0));
  PicProParam* p = g_env->previewPhoto();
  PicPro::instance()->onCmd(p, nullptr);  // the photo has been previewed once
  const double cpu = processCpuSeconds();
  int i = 0;
  for (auto _ : state) {
    ++i;
    if (kind == 0) p->geRegionBeautyParamApi(0)->bigeyeRatio = 20 + i % 2;
    if (kind == 1) p = g_env->previewPhoto(i % 2);
    if (kind == 2) p->m_baseProcessParam.lightness = 10 + i % 2;
    PicPro::instance()->onCmd(p, nullptr);
  }
  state.counters["process_cpu_s"] = (processCpuSeconds() - cpu) / double(state.iterations());
  static const char* const labels[] = {"same photo, face value", "another photo", "same photo, colour slider"};
  state.SetLabel(labels[kind]);
  if (!p->m_errMsg.isEmpty()) state.SkipWithError(p->m_errMsg.toStdString().c_str());
}
BENCHMARK(BM_PreviewCommand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One step of the preview chain on its own (on the calling thread).
void BM_PreviewStep(benchmark::State& state) {
  g_env->replyWith(g_env->previewReply);
  PicProParam* p = g_env->previewPhoto();
  BeautyAlgorthm* f = BeautyAlgorthm::instance();
  QString err;
  f->proFaceBeautyApi(p, 0, err);  // the processed preview file exists
  static const char* const names[] = {
      "face pass",      "basic colour",          "highlight/shadow", "black and white (remote)",
      "colour balance", "body shaping (remote)", "preview image"};
  const int step = int(state.range(0));
  state.SetLabel(names[step]);
  for (auto _ : state) {
    switch (step) {
      case 0:
        f->forgetFacePass();  // the pass itself, not its kept result
        f->proFaceBeautyApi(p, 0, err);
        break;
      case 1:
        f->proBaseProcessApi(p, err);
        break;
      case 2:
        f->proBasicShadowHighlight(p, err);
        break;
      case 3:
        f->proBasicBlackwhite(p, err);
        break;
      case 4:
        f->proBasicColorBalance(p, err);
        break;
      case 5:
        PicPro::instance()->proBodyShaping(p, err);
        break;
      case 6:
        p->createProImage();
        break;
    }
  }
}
BENCHMARK(BM_PreviewStep)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One step of the full-size chain of a batch photo on its own, on the 12 MP
// export file.
void BM_ExportStep(benchmark::State& state) {
  g_env->replyWith(g_env->sourceReply);
  PicProParam p = *g_env->previewPhoto();
  p.m_exportFile = g_env->out + "/export_step.jpg";
  BeautyAlgorthm* f = BeautyAlgorthm::instance();
  QString err;
  f->multiFaceBeautyPic(&p, err);  // the export file exists
  static const char* const names[] = {"face pass",        "basic colour",
                                      "highlight/shadow", "black and white (remote)",
                                      "colour balance",   "body shaping (remote)"};
  const int step = int(state.range(0));
  state.SetLabel(names[step]);
  for (auto _ : state) {
    switch (step) {
      case 0:
        f->multiFaceBeautyPic(&p, err);
        break;
      case 1:
        f->multiProBaseProcessApi(&p, err);
        break;
      case 2:
        f->multiProBasicShadowHighlight(&p, err);
        break;
      case 3:
        f->multiProBasicBlackwhite(&p, err);
        break;
      case 4:
        f->multiProBasicColorBalance(&p, err);
        break;
      case 5:
        PicPro::instance()->multiproBodyShaping(&p, err);
        break;
    }
  }
}
BENCHMARK(BM_ExportStep)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// JPEG decoding and encoding (quality 95) through the image base library, at
// preview and at source size: what every step pays once.
void BM_JpegDecode(benchmark::State& state) {
  const QString file = state.range(0) ? g_env->photos + "/photo0.jpg" : Utils::tempDir() + "/photo0_work.jpg";
  std::string path = Utils::getGBKStr(file);
  for (auto _ : state) {
    int w = 0, h = 0, c = 0;
    unsigned char* px = f_QJ_ImgBase_ImageLoad(path.data(), &w, &h, &c);
    benchmark::DoNotOptimize(px);
    std::free(px);
  }
  state.SetLabel(state.range(0) ? "3000 x 4000" : "2000 x 3000");
}
BENCHMARK(BM_JpegDecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_JpegEncode(benchmark::State& state) {
  const QSize size = state.range(0) ? kSource : kWorkCopy;
  const QImage img = g_env->portrait.scaled(size).convertToFormat(QImage::Format_ARGB32);
  const std::string path = Utils::getGBKStr(Utils::tempDir() + "/bench_encode.jpg");
  for (auto _ : state) f_QJ_ImgBase_ImageSave(path.c_str(), size.width(), size.height(), img.constBits());
  state.SetLabel(state.range(0) ? "3000 x 4000" : "2000 x 3000");
}
BENCHMARK(BM_JpegEncode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The typical face and skin values in the engine's order.
std::array<int32_t, 24> typicalFaceValues() {
  PicProParam p;
  p.addRegion(QRect(), cv::Mat());
  typicalSettings(p);
  return beautyValues(*p.geRegionBeautyParamApi(0));
}

// The engine and the work copy's pixels for calls in memory.
struct InMemory {
  void* handle = const_cast<void*>(BeautyAlgorthm::instance()->handle());
  QImage img = g_env->portrait.scaled(kWorkCopy).convertToFormat(QImage::Format_ARGB32);
  int w = img.width(), h = img.height();

  int facePass(const std::array<int32_t, 24>& values) {
    ZorvParams params;
    std::memcpy(&params, values.data(), sizeof(params));
    return ZorvColor_ProcessFromBuffer(handle, img.bits(), w, h, w * 4, nullptr, w, h, w * 4, params);
  }
};

// The engine calls alone, in memory, on the work copy's pixels.
void BM_EngineCall(benchmark::State& state) {
  InMemory m;
  const std::array<int32_t, 24> values = typicalFaceValues();
  const int w = m.w, h = m.h;
  static const char* const names[] = {"face and skin pass", "basic colour", "highlight/shadow", "colour balance",
                                      "basic colour without auto colour"};
  const int call = int(state.range(0));
  state.SetLabel(names[call]);
  int rc = 0;
  for (auto _ : state) {
    unsigned char* px = m.img.bits();
    void* handle = m.handle;
    switch (call) {
      case 0:
        rc = m.facePass(values);
        break;
      case 1:
        rc = ZorvColor_BasicProcessFromBuffer(handle, px, w, h, w * 4, 10, 10, 10, 10, 30);
        break;
      case 2:
        rc = ZorvColor_BasicShadowHighlightFromBuffer(handle, px, w, h, w * 4, -20, 20);
        break;
      case 3:
        rc = ZorvColor_BasicColorBalanceFromBuffer(handle, px, w, h, w * 4, 10, -5, 10, 1, true);
        break;
      case 4:
        rc = ZorvColor_BasicProcessFromBuffer(handle, px, w, h, w * 4, 10, 10, 10, 10, 0);
        break;
    }
  }
  state.counters["status"] = rc;  // non-zero: the engine refused (e.g. a pass not built yet)
}
BENCHMARK(BM_EngineCall)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The face and skin pass in memory with one typical value at a time (the
// others 0), to see which effect the pass's time goes to; -1 is all values 0.
void BM_FacePassEffect(benchmark::State& state) {
  InMemory m;
  const std::array<int32_t, 24> typical = typicalFaceValues();
  const int k = int(state.range(0));
  std::array<int32_t, 24> v{};
  if (k >= 0) v[size_t(k)] = typical[size_t(k)];
  state.SetLabel(k >= 0 ? kBeautyParamFields[size_t(k)].name : "all 0");
  for (auto _ : state) m.facePass(v);
}
BENCHMARK(BM_FacePassEffect)
    ->Arg(-1)
    ->Apply([](benchmark::internal::Benchmark* b) {
      const std::array<int32_t, 24> typical = typicalFaceValues();
      for (int k = 0; k < 24; ++k)
        if (typical[size_t(k)] != 0) b->Arg(k);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Ten 12 MP photos exported by the worker, as the batch does it.
void BM_BatchExport(benchmark::State& state) {
  g_env->replyWith(g_env->sourceReply);
  PicPro* pro = PicPro::instance();
  pro->setExportDir(g_env->out);
  double seconds = 0;
  const double cpu = processCpuSeconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pro->post(PicProTask_multiExport);
    ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["photos_per_minute"] = double(kBatchPhotos) * double(state.iterations()) * 60.0 / seconds;
  state.counters["process_cpu_s_per_photo"] =
      (processCpuSeconds() - cpu) / (double(kBatchPhotos) * double(state.iterations()));
}
BENCHMARK(BM_BatchExport)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = benchAppSetUp();
  QApplication app(argc, argv);
  PicPro::instance()->start(nullptr);
  PicPro::instance()->loadBeautyFace();
  if (!BeautyAlgorthm::instance()->handle()) {
    std::fprintf(stderr, "the engine did not load from %s/resource\n", self.c_str());
    return 1;
  }
  auto env = std::make_unique<Env>();
  g_env = env.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_env = nullptr;
  return 0;
}
