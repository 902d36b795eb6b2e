// The processing orchestrator of the editing core: the editing state of every
// loaded photo (one PicProParam per source file), the one worker thread on
// which every engine call and remote processing call of the editor runs, and
// the three chains it runs: the preview of a photo, the single export of a
// photo and the batch export of all photos.
//
// Hand-off: the GUI thread writes the photo (or the export folder), stores the
// task code last and waits in the busy dialog (ProgressWidget); the worker
// takes the code by an atomic exchange every 100 ms (woken at once when a task
// is stored), runs it and ends exactly that wait. No lock guards the photos: the GUI thread does not touch them
// while it waits.
#pragma once

#include "ChainImage.h"
#include "PicProParam.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class BeautyFaceWidget;
class QWidget;

enum PicProTask : int {
  PicProTask_none = 0,
  PicProTask_loadBeautyFace = 1,  // load the engine
  PicProTask_pro = 2,             // preview or single export of the current photo
  PicProTask_multiExport = 3,     // batch export of every photo into the export folder
};

class PicPro : public QObject {
  Q_OBJECT

 public:
  // The photos by source file path, in QString order (UTF-16 code units, case
  // sensitive), which is also the batch order.
  using PicProParamMap = std::map<QString, PicProParam>;

  // The process-wide orchestrator, created idle on first use.
  static PicPro* instance();

  // Starts the worker once; later calls do nothing. mainWindow (may be null)
  // is disabled during a batch export, through queued calls.
  void start(QWidget* mainWindow);
  bool isRunning() const { return m_isRunning.load(); }

  // Has the worker load the engine and waits ("请稍后，正在加载模型").
  void loadBeautyFace();
  // Has the worker process p (preview, or single export when p's export flag
  // is set) and waits over parent ("请稍后，正在处理").
  void onCmd(PicProParam* p, QWidget* parent);
  // Asks for the export folder; when one is chosen, has the worker export
  // every photo into it and waits. window (may be null) is the main window:
  // the folder dialog and the busy dialog stand over it, and it stays
  // disabled while the batch runs; the busy dialog does not block it, so
  // that a request to close it reaches it (see stopBatch).
  // False when the folder dialog was cancelled (nothing ran).
  bool onMultiExport(QWidget* window = nullptr);
  // Whether onMultiExport is waiting for a batch. GUI thread.
  bool batchRunning() const { return m_batchRunning; }
  // Asks the running batch to stop: photos being written are finished, no
  // further photo is started. GUI thread.
  void stopBatch() { m_stopBatch = true; }
  // Photos of the last batch whose file could not be written; each is named
  // in the log with the reason.
  int lastBatchFailures() const { return m_batchFailures; }

  // Stores task for the worker without waiting and returns the number of the
  // busy dialog's wait the worker ends when the task is done (the caller then
  // waits in ProgressWidget::show). The photo or folder must be set before.
  quint64 post(PicProTask task);

  // Runs the chain for p chosen by its export flag and the running task.
  // Worker only.
  void pro(PicProParam* p);

  PicProParamMap* getPicProParam() { return &m_picProParams; }
  // Stores a copy under p's source file path, replacing an entry there.
  void addPicProParam(PicProParam p);
  bool isLoad(const QString& src) const;
  // The photo of src, null when it is not loaded.
  PicProParam* getPicProParamBySrcFile(QString src);
  // Erases src's entry when present; always clears the current photo.
  void delPicPro(QString src);
  void clearPicPro();

  // Applies p's settings of region (its record and the photo-wide records) to
  // every photo the user has not changed or has restored; nothing for a null
  // photo or region -1.
  void copyPicProParamToAll(PicProParam* p, int region);
  // Puts p back to the default settings, even when it was changed.
  void restoreProParam(PicProParam* p);
  void restoreProParamToAll();

  // Body shaping of the preview file and of the export file; skipped (true)
  // below degree 11.
  bool proBodyShaping(PicProParam* p, QString& err);
  bool multiproBodyShaping(PicProParam* p, QString& err);
  // Body shaping by the remote server: posts in as a two-part form ("file":
  // the file's bytes as "image.jpg", "json": {"degree", "roi"}) and replaces
  // out by the picture that comes back. The degree is the panel's value / 100
  // (in single precision, widened), roi 0 arms, 1 legs, 2 whole body. On
  // failure returns false with err = "美体:" + the reason, and out keeps its
  // content, also when the answer is not a picture. Uses no member.
  static bool bodyShapingAPI(const QString& in, const QString& out, double degree, int roi, int timeoutMs,
                             QString& err);

  void setBeautyFaceWidget(BeautyFaceWidget* w) { m_beautyFaceWidget = w; }
  void saveDefParam() {}

  QString exportDir() const { return m_exportDir; }
  void setExportDir(const QString& dir) { m_exportDir = dir; }
  PicProParam* currentPicProParam() const { return m_curPicProParam; }
  void setCurrentPicProParam(PicProParam* p) { m_curPicProParam = p; }

 signals:
  void sigLoadLibComplete();
  void sigProcessComplete();
  // After each photo of a batch: cur counts from 1, total is the number of
  // photos.
  void sigMultiProcessPic(int cur, int total);

 private:
  PicPro();
  ~PicPro() override;

  void picProThreadMain(QWidget* mainWindow);
  void multiExport(QWidget* mainWindow);
  // The stages of the full-size chains: person recognition (batch only), the
  // engine's passes (face pass, basic colour, highlight and shadow), then the
  // rest (black and white, colour balance, writing the export file, body
  // shaping).
  void recognise(PicProParam* p);
  // False when the source could not be read: nothing was made for the
  // export file, and the chain stops there.
  bool exportPasses(PicProParam* p, ChainImage& img);
  // True when the export file holds the result; otherwise p's error text
  // names the file and the reason, and one log line says the same.
  bool finishExport(PicProParam* p, ChainImage& img);
  static void exportFailed(PicProParam* p, const QString& reason);
  void endWait();
  bool bodyShaping(PicProParam* p, const QString& in, const QString& out, QString& err);

  std::atomic<bool> m_isRunning{false};
  std::shared_ptr<std::thread> m_thread;
  std::atomic<int> m_task{PicProTask_none};
  std::atomic<quint64> m_wait{0};  // the busy dialog's wait the current task ends
  // Wakes the worker from its pause between cycles when a task is stored.
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  int m_runningTask = PicProTask_none;  // worker only: the task of this cycle
  BeautyFaceWidget* m_beautyFaceWidget = nullptr;
  bool m_batchRunning = false;  // GUI thread
  std::atomic<bool> m_stopBatch{false};
  std::atomic<int> m_batchFailures{0};
  QString m_exportDir;
  QString m_lastExportDir;  // the last folder chosen for a batch
  PicProParam* m_curPicProParam = nullptr;
  PicProParamMap m_picProParams;
};
