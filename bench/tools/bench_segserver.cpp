// The segmentation service on a 12-megapixel group photo of three persons
// (three copies of the test portrait side by side, a JPEG file as the program
// sends it), on one core: the process is pinned to one processor before the
// first benchmark, so the face search's threads share it.
//
// Request: one whole POST /process (decode, faces, GrabCut, masks scaled back,
// files encoded and written, reply), timed on the wall clock; the counter
// "cpu_ms" is the processor time of all the process's threads per request
// (less moved by other work on a shared machine), "vs_decode" the request's
// processor time over that of OpenCV decoding the same file in the same run.
// Faces and Persons time the two middle steps alone.
#include "PersonSegmenter.h"
#include "SegmentServer.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "group_picture.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sched.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Fixture {
  void* factory = nullptr;
  QTemporaryDir dir;
  std::string photoPath;
  cv::Mat photo;  // BGRA, as the service decodes it
  Fixture() {
    std::string p = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    int w = 0, h = 0, c = 0;
    unsigned char* px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
    // Three portraits of 1333 x 1333 pixels side by side on a 4000 x 3000 canvas.
    const zorv::test::GroupPicture g = zorv::test::groupPicture(px, w, h, 4000, 3000, 3, 1, 112, 112, 0);
    std::free(px);
    const cv::Mat bgra(g.h, g.w, CV_8UC4, const_cast<uint8_t*>(g.px.data()));
    photoPath = dir.filePath("group.jpg").toStdString();
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::imwrite(photoPath, bgr, {cv::IMWRITE_JPEG_QUALITY, 95});
    unsigned char* decoded = f_QJ_ImgBase_ImageLoad(photoPath.data(), &w, &h, &c);
    photo = cv::Mat(h, w, CV_8UC4, decoded).clone();
    std::free(decoded);
    factory = KW_AIFactoryAPI_Initialize(ZORV_MODEL_DIR, 0);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void Request(benchmark::State& state) {
  Fixture& f = fixture();
  halvo::segserver::SegmentServer server(f.factory, f.dir.filePath("out"));
  halvo::httpcore::Request request;
  request.method = "POST";
  request.target = "/process";
  request.body = "{\"image_data\": \"" + QByteArray::fromStdString(f.photoPath) + "\"}";
  double ours = 0, decode = 0;
  int persons = 0;
  for (auto _ : state) {
    const double t0 = processSeconds();
    const halvo::httpcore::Response r = server.handle(request);
    const double t1 = processSeconds();
    benchmark::DoNotOptimize(cv::imread(f.photoPath, cv::IMREAD_UNCHANGED).data);
    const double t2 = processSeconds();
    ours += t1 - t0;
    decode += t2 - t1;
    persons = r.status == 200 ? int(r.body.count("rc_top")) : -1;
  }
  state.counters["persons"] = persons;
  state.counters["cpu_ms"] = 1e3 * ours / double(state.iterations());
  state.counters["vs_decode"] = decode > 0 ? ours / decode : 0;
}

void Faces(benchmark::State& state) {
  Fixture& f = fixture();
  size_t faces = 0;
  for (auto _ : state) faces = halvo::segserver::findFaces(f.factory, f.photo).size();
  state.counters["faces"] = double(faces);
}

void Persons(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<halvo::segserver::Face> faces = halvo::segserver::findFaces(f.factory, f.photo);
  size_t persons = 0;
  for (auto _ : state) persons = halvo::segserver::segmentPersons(f.photo, faces).size();
  state.counters["persons"] = double(persons);
}

}  // namespace

BENCHMARK(Request)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Faces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Persons)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // One core: the processor this process runs on now.
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
