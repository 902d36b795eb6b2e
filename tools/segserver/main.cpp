// segment.exe: the local person-segmentation service of the halvo program.
//
//   segment.exe [--port <n>] [--out <folder>] [--models <folder>]
//
// It lives in segment/ under the program's folder. By default it listens on
// 127.0.0.1:12000, where the program asks for persons, writes the person
// files into the program's segment folder (the "segmentpath" setting of the
// program's halvo.ini, "./segment/out" when unset, relative to the program's
// folder) and finds faces with the models in the program's resource/model.
// Port 0 picks a free port; the first line printed names the address.
#include "SegmentServer.h"
#include "ZorvFactory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

namespace {
int fail(const QString& text) {
  std::fprintf(stderr, "segment.exe: %s\n", qPrintable(text));
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The program's folder is the one above this program's own.
  const QDir program(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  QSettings ini(program.filePath(QStringLiteral("halvo.ini")), QSettings::IniFormat);
  const QString segmentPath =
      ini.value(QStringLiteral("setting/segmentpath"), QStringLiteral("./segment/out")).toString();

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("halvo person-segmentation service (HTTP on 127.0.0.1)"));
  parser.addHelpOption();
  const QCommandLineOption portOpt("port", "Port on 127.0.0.1 (0 = any free port).", "n", "12000");
  const QCommandLineOption outOpt("out", "Folder of the person files.", "folder",
                                  QDir::cleanPath(program.absoluteFilePath(segmentPath)));
  const QCommandLineOption modelsOpt("models", "Model folder with the face detector.", "folder",
                                     QDir::cleanPath(program.absoluteFilePath(QStringLiteral("resource/model"))));
  parser.addOptions({portOpt, outOpt, modelsOpt});
  parser.process(app);

  bool portOk = false;
  const uint port = parser.value(portOpt).toUInt(&portOk);
  if (!portOk || port > 65535) return fail(QStringLiteral("bad port"));
  const QByteArray models = QDir::cleanPath(parser.value(modelsOpt)).toUtf8();
  void* factory = KW_AIFactoryAPI_Initialize(models.constData(), 0);
  if (!factory) return fail(QStringLiteral("no face detector in %1").arg(parser.value(modelsOpt)));

  int status = 0;
  {
    halvo::segserver::SegmentServer server(factory, parser.value(outOpt));
    QString error;
    if (!server.listen(quint16(port), &error)) {
      KW_AIFactoryAPI_Uninitialize(factory);
      return fail(error);
    }
    QTextStream out(stdout);
    out << "halvo segmentation service on http://127.0.0.1:" << server.port() << "/process, person files in "
        << QDir::toNativeSeparators(parser.value(outOpt)) << "\n";
    out.flush();
    status = app.exec();
  }
  KW_AIFactoryAPI_Uninitialize(factory);
  return status;
}
