// bz-wayland-click-window: a native Wayland window (run it with QT_QPA_PLATFORM=wayland) full
// screen in one known colour, #3366cc. It writes "hazir" on stdout once painted, "hareket X Y" for
// pointer motion and "tik X Y" (window pixels) for every press of the left button. It repaints
// itself every 100 ms: the compositor casts a new picture only when something on screen changed,
// and a test that starts its cast late must still get one.

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
  std::fputs(line.constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class ClickWindow final : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(0x33, 0x66, 0xcc));
    if (!painted_) say("hazir");
    painted_ = true;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    say(QByteArray("hareket ") + QByteArray::number(std::lround(e->position().x())) + ' ' +
        QByteArray::number(std::lround(e->position().y())));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    say(QByteArray("tik ") + QByteArray::number(std::lround(e->position().x())) + ' ' +
        QByteArray::number(std::lround(e->position().y())));
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ClickWindow window;
  window.showFullScreen();
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.update(); });
  repaint.start(100);
  return QGuiApplication::exec();
}
