// The program's memory over a working session, in a process of its own: the
// main window takes in a folder of 50 photos of 12 MP (thumbnails, work
// copies), ten of them are previewed with typical settings, then all 50 are
// exported five times in a row. The counters are the resident memory after
// each stage and the peak during each batch, in MB; the session should stay
// under 800 MB and not grow from batch to batch.
//
//   bench_app_session_memory [--benchmark_counters_tabular=true]
//   HALVO_SESSION_PHOTOS=12 bench_app_session_memory   (a shorter session)
#include "LoopbackHttpServer.h"
#include "bench_app_setup.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "Utils.h"
#include "mainWidget.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QTransform>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr QSize kSource(3000, 4000);  // 12 MP
constexpr int kPreviews = 10;
constexpr int kBatches = 5;

int sessionPhotos() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("HALVO_SESSION_PHOTOS", &ok);
  return ok && n > 0 ? n : 50;
}

// A field of /proc/self/status in MB (VmRSS: resident now; VmHWM: peak).
double statusMb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// The resident memory once the worker has ended its task (it hands the
// memory its task left free back to the system then).
double settledRssMb() {
  QEventLoop idle;
  QTimer::singleShot(500, &idle, &QEventLoop::quit);
  idle.exec();
  return statusMb("VmRSS:");
}

// Starts a new peak (the kernel's high-water mark of this process).
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// 50 different photos: the test portrait turned, mirrored and tinted.
QString writePhotos(int count) {
  const QString dir = QDir::tempPath() + "/session_photos";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const QImage portrait = QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png")).convertToFormat(QImage::Format_RGB32);
  for (int i = 0; i < count; ++i) {
    QImage img = portrait.transformed(QTransform().rotate((i % 7) - 3), Qt::SmoothTransformation)
                     .scaled(kSource, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (i % 2) img = img.mirrored(true, false);
    for (int y = 0; y < img.height(); y += 97) {
      QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) row[x] = qRgb(qRed(row[x]), (qGreen(row[x]) + i) & 0xFF, qBlue(row[x]));
    }
    img.save(QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i, 2, 10, QLatin1Char('0')), "JPG", 90);
  }
  return dir;
}

void BM_SessionMemory(benchmark::State& state) {
  const int photos = sessionPhotos();
  const QString folder = writePhotos(photos);
  LoopbackHttpServer segmentation;  // person recognition finds nobody
  segmentation.setScenario(LoopbackHttpServer::Scenario::reply("{\"region\": []}"));
  Setting::instance()->m_localProcessUrl = segmentation.url("/process");
  const QString out = QDir::tempPath() + "/session_out";
  QDir().mkpath(out);

  for (auto _ : state) {
    mainWidget window;
    window.show();
    PicPro* pro = PicPro::instance();
    pro->start(&window);
    pro->loadBeautyFace();
    state.counters["rss_start_mb"] = statusMb("VmRSS:");

    window.stack()->setCurrentIndex(mainWidget::WorkPage);
    window.loadFolder(folder);
    state.counters["rss_after_intake_mb"] = settledRssMb();

    // Ten photos shown and previewed with typical settings, as the user
    // clicks through them.
    for (int i = 0; i < kPreviews && i < window.pictureList()->count(); ++i) {
      const QString key = window.pictureList()->item(i)->data(Qt::UserRole).toString();
      window.pictureList()->setCurrentRow(i);
      window.selectPic(key);
      PicProParam* p = pro->getPicProParamBySrcFile(key);
      typicalSettings(*p);
      p->m_blackWhite = {};  // no remote steps: the session's own memory
      p->m_bodyShaping[0] = kBodyShapingDefaultDegree;
      pro->onCmd(p, &window);
    }
    state.counters["rss_after_previews_mb"] = settledRssMb();

    double peak = 0;
    for (int b = 1; b <= kBatches; ++b) {
      resetPeak();
      pro->setExportDir(out);
      pro->post(PicProTask_multiExport);
      ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), nullptr);
      const double hwm = statusMb("VmHWM:"), rss = settledRssMb();
      state.counters["rss_after_batch" + std::to_string(b) + "_mb"] = rss;
      state.counters["peak_batch" + std::to_string(b) + "_mb"] = hwm;
      peak = std::max(peak, hwm);
      std::printf("batch %d: resident %.0f MB, peak %.0f MB, %d failed\n", b, rss, hwm, pro->lastBatchFailures());
      std::fflush(stdout);
    }
    state.counters["peak_mb"] = peak;
    state.counters["growth_per_batch_mb"] =
        (state.counters["rss_after_batch5_mb"] - state.counters["rss_after_batch2_mb"]) / 3.0;
    pro->clearPicPro();
  }
  state.counters["photos"] = photos;
}
BENCHMARK(BM_SessionMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchAppSetUp();
  QApplication app(argc, argv);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
