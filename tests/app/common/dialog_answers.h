// Answers to the program's file dialogs in the tests, whenever the dialog
// shows (it runs its own modal loop).
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

// Runs answer on the next file dialog once it is the active modal widget.
inline void onNextFileDialog(std::function<void(QFileDialog*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    answer(dialog);
  });
  timer->start(20);
}

// Answers the next folder dialog: chooses dir, or cancels for an empty dir.
inline void answerFolderDialog(const QString& dir) {
  onNextFileDialog([dir](QFileDialog* dialog) {
    if (dir.isEmpty()) {
      dialog->reject();
      return;
    }
    // The folder's absolute path typed into the name field: the answer does
    // not depend on when the dialog's file model has loaded the folder.
    dialog->setDirectory(dir);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setText(dir);
    else
      dialog->selectFile(dir);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// Where the next file dialog starts: its folder and the file it proposes
// (empty when it proposes none); the dialog is then cancelled.
struct DialogStart {
  QString folder;
  QString file;
};
inline void inspectNextFileDialog(DialogStart* start) {
  onNextFileDialog([start](QFileDialog* dialog) {
    start->folder = dialog->directory().absolutePath();
    const QStringList files = dialog->selectedFiles();
    start->file = files.isEmpty() ? QString() : files.first();
    dialog->reject();
  });
}
