#pragma once
// One window of the shell: a web view on the shared profile, with the window policies (navigation,
// new windows, titles, close requests) and the invoke bridge of its top document. Window thread
// only.

#include <QObject>
#include <QString>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <vector>

#include "main/shell_core/komutlar/command_dispatcher.h"

class QWebChannel;
class QWebEngineView;
class QWebEngineNewWindowRequest;
class QWebEngineCertificateError;
class QWebEngineFullScreenRequest;

namespace bz::app {

class ShellWindow;
class WindowedShell;

// The object that the channel script reaches as "bz".
class BridgeObject final : public QObject {
  Q_OBJECT
 public:
  BridgeObject(WindowedShell& shell, ShellWindow& window);

 public Q_SLOTS:
  // `origin` is location.origin of the top document as the isolated world sees it.
  void invoke(int id, const QString& origin, const QString& command, const QString& args_json);

 Q_SIGNALS:
  void reply(int id, bool ok, const QString& json);

 private:
  WindowedShell& shell_;
  ShellWindow& window_;
};

class ShellPage final : public QWebEnginePage {
 public:
  ShellPage(WindowedShell& shell, ShellWindow& window);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // A page's file input: Qt's own dialog in Turkish, opening in the home folder (or where the
  // files chosen before are).
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;

 private:
  WindowedShell& shell_;
};

class ShellWindow final : public QWidget {
 public:
  ShellWindow(WindowedShell& shell, const QString& label);
  ~ShellWindow() override;

  const QString& label() const { return label_; }
  ShellPage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }

  // Unminimize, show and focus, in this order.
  void bring_forward();

  // Runs `work` once the page's first load has ended, at once when it has. A script run while
  // the first document is still loading reaches the blank document that the page then replaces.
  void after_first_load(std::function<void()> work);

  // Set once the window's close is under way (asked for, or its page refused a tab because it is
  // closing): such a window is never given a new tab.
  void mark_closing() { closing_ = true; }
  bool closing() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void on_new_window(QWebEngineNewWindowRequest& request);
  void on_title(const QString& title);
  void on_certificate_error(const QWebEngineCertificateError& error);
  void on_permission(const QUrl& origin, QWebEnginePage::Feature feature);
  void on_full_screen(QWebEngineFullScreenRequest request);

  WindowedShell& shell_;
  QString label_;
  QWebEngineView* view_ = nullptr;
  ShellPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  BridgeObject* bridge_ = nullptr;
  Qt::WindowStates state_before_full_screen_ = Qt::WindowNoState;
  bool first_load_ended_ = false;
  bool closing_ = false;
  std::vector<std::function<void()>> after_first_load_;
};

// The address of a QUrl in the form the window rules compare.
struct WebAddress;
WebAddress web_address_of(const QUrl& url);

}  // namespace bz::app
