// Saves a picture of the whole X screen once it has settled: two grabs in a row the same and not
// a single colour, or the limit reached (used by the demo).
//   bz_screen_grab OUT.png [SECONDS]

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "qt_test_support.h"

namespace {

bool single_colour(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7)
      if (image.pixel(x, y) != first) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [SECONDS]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  QImage last;
  QImage settled;
  bz::testing::wait_until(
      [&] {
        const QImage now = screen->grabWindow(0).toImage();
        const bool same = !last.isNull() && now == last && !single_colour(now);
        last = now;
        if (same) settled = now;
        return same;
      },
      std::chrono::seconds(seconds));
  const QImage& picture = settled.isNull() ? last : settled;
  return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
