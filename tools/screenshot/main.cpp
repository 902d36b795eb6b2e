// halvo-screenshot <file.png>: saves the primary screen of the display.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // Tested after QGuiApplication is built, because that removes Qt's own options, such as
  // -platform, from argc and argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: halvo-screenshot <file.png>\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 is the whole screen; save() picks the format from the file's suffix.
  if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "halvo-screenshot: cannot grab the screen into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
