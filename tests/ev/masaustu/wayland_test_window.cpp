// A native Wayland window of known colours for the Wayland backend's tests: full screen on the
// first monitor, filled with WINDOW_COLOUR and a BLOCK_COLOUR block at (200,100)-(400,300). It
// writes one line to stdout for what it receives: "hazir" once painted, "tik X Y" for a press of
// the left button (window pixels), "konum X Y" for the pointer's arrival and each move, "metin T"
// for the text of each key press (UTF-8), "basili MS" at a key's release for how long the
// compositor's event times say the key was held. A press of the right button repaints the block in
// CHANGED_COLOUR (once).
// Run with QT_QPA_PLATFORM=wayland.

#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <cmath>
#include <cstdio>

namespace {

class TestWindow final : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(0, 0), size()), QColor(0x33, 0x66, 0xcc));
    p.fillRect(QRect(200, 100, 200, 200),
               changed_ ? QColor(0x33, 0xcc, 0x66) : QColor(0xcc, 0x66, 0x33));
    if (!ready_) {
      ready_ = true;
      say("hazir");
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton && !changed_) {
      changed_ = true;
      update();
      say("degisti");
    }
    if (e->button() != Qt::LeftButton) return;
    const QPointF at = e->position();
    say(QStringLiteral("tik %1 %2").arg(std::lround(at.x())).arg(std::lround(at.y())));
  }
  // The pointer's arrival over the window comes as an enter event, its later moves as moves.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Enter) at(static_cast<QEnterEvent*>(e)->position());
    return QRasterWindow::event(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override { at(e->position()); }
  static void at(QPointF p) {
    say(QStringLiteral("konum %1 %2").arg(std::lround(p.x())).arg(std::lround(p.y())));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!e->isAutoRepeat()) pressed_at_ = e->timestamp();
    if (!e->text().isEmpty()) say(QStringLiteral("metin ") + e->text());
  }
  // How long the compositor held the last key down, by its own event times.
  void keyReleaseEvent(QKeyEvent* e) override {
    if (e->isAutoRepeat()) return;
    say(QStringLiteral("basili %1").arg(static_cast<qint64>(e->timestamp() - pressed_at_)));
  }

 private:
  static void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  bool ready_ = false;
  bool changed_ = false;
  quint64 pressed_at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  TestWindow window;
  window.showFullScreen();
  return QGuiApplication::exec();
}
