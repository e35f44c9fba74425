// Build helper: writes the application icon as brenvik-SIZE.png into the given directory, one
// file per size named on the command line.
#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "gui/qt/AppIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "unsupported icon size %s\n", argv[i]);
      return 2;
    }
    const QString path = dir + QStringLiteral("/brenvik-%1.png").arg(size);
    if (!brenvik::AppIconImage(size).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
