#include "main/shell_qt/web_window_qt.h"

#include <QCloseEvent>
#include <QFile>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <utility>
#include <vector>

#include "bz_build_config.h"
#include "main/shell_core/komutlar/bridge_scripts.h"
#include "main/shell_core/build_ca_trust.h"
#include "main/shell_qt/file_dialog_qt.h"
#include "main/shell_qt/shell_qt.h"
#include "main/shell_core/url_policy.h"
#include "main/shell_core/window_title.h"

namespace bz::app {
namespace {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The web channel's client script, shipped inside Qt WebChannel, followed by ours.
const QString& channel_script() {
  static const QString script = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
    return text + to_qstring(BRIDGE_CHANNEL_SCRIPT);
  }();
  return script;
}

QWebEngineScript make_script(const QString& name, const QString& source, quint32 world,
                             bool sub_frames) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setWorldId(world);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(sub_frames);
  return script;
}

}  // namespace

WebAddress web_address_of(const QUrl& url) {
  const std::string host = url.host().toStdString();
  return WebAddress::from_parts(url.scheme().toStdString(),
                                host.empty() ? std::nullopt : std::optional<std::string_view>(host),
                                url.port() >= 0 ? std::optional<int>(url.port()) : std::nullopt,
                                url.toString(QUrl::FullyEncoded).toStdString());
}

BridgeObject::BridgeObject(WindowedShell& shell, ShellWindow& window)
    : QObject(window.page()), shell_(shell), window_(window) {}

void BridgeObject::invoke(int id, const QString& origin, const QString& command,
                          const QString& args_json) {
  const AppConfig& config = shell_.config();
  // Neither Qt nor the channel says which frame called: the isolated world of the top document
  // reports its origin, and the window's committed address must agree. Frames of the same
  // origin borrow the top document's bridge and act for the same window.
  const bool own_origin = origin.toStdString() == config.own_origin &&
                          is_own_origin(web_address_of(window_.page()->url()), config.origins);
  const std::string name = command.toStdString();

  QPointer<BridgeObject> self(this);
  WindowedShell* shell = &shell_;
  Reply reply = [self, shell, id](CommandAnswer answer) {
    shell->post([self, id, answer = std::move(answer)] {
      if (self) Q_EMIT self->reply(id, answer.ok, QString::fromStdString(dump_json(answer.value)));
    });
  };

  auto args = parse_json(args_json.toStdString());
  CommandCall call{name, args ? std::move(*args) : Json(), window_.label().toStdString()};
  shell_.handle_call(std::move(call), own_origin, std::move(reply));
}

ShellPage::ShellPage(WindowedShell& shell, ShellWindow& window)
    : QWebEnginePage(shell.profile(), window.view()), shell_(shell) {}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  // Every navigation, a sub-frame's too, follows the window's rule.
  const WebAddress address = web_address_of(url);
  const NavigationDecision decision = navigation_policy(address, shell_.config().origins);
  if (decision == NavigationDecision::DENY_AND_OPEN_EXTERNALLY) shell_.open_url(address.text);
  return decision == NavigationDecision::ALLOW;
}

QStringList ShellPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                   const QStringList& /*accepted_mime_types*/) {
  const QString start = chooser_start(old_files);
  QWidget* parent = QWebEngineView::forPage(this);
  switch (mode) {
    case FileSelectOpen:
      return choose_files(parent, QString(), start, FileChoice::ONE);
    case FileSelectOpenMultiple:
      return choose_files(parent, QString(), start, FileChoice::MANY);
    case FileSelectUploadFolder:
      return choose_files(parent, QString(), start, FileChoice::FOLDER);
    default:
      // Saving through a file input is not something the pages do.
      return {};
  }
}

ShellWindow::ShellWindow(WindowedShell& shell, const QString& label)
    : shell_(shell), label_(label) {
  setAttribute(Qt::WA_DeleteOnClose);
  view_ = new QWebEngineView(this);
  page_ = new ShellPage(shell, *this);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  channel_ = new QWebChannel(page_);
  bridge_ = new BridgeObject(shell, *this);
  channel_->registerObject(QStringLiteral("bz"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
  page_->scripts().insert(make_script(QStringLiteral("bz-kanal"), channel_script(),
                                      QWebEngineScript::ApplicationWorld, false));
  page_->scripts().insert(make_script(QStringLiteral("bz-kopru"), to_qstring(BRIDGE_PAGE_SCRIPT),
                                      QWebEngineScript::MainWorld, true));

  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& t) { on_title(t); });
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] { close(); });
  connect(page_, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { on_new_window(request); });
  connect(page_, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& error) { on_certificate_error(error); });
  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            on_permission(origin, feature);
          });
  connect(page_, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) { on_full_screen(std::move(request)); });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
    if (std::exchange(first_load_ended_, true)) return;
    for (auto& work : std::exchange(after_first_load_, {})) work();
  });
}

ShellWindow::~ShellWindow() { shell_.window_gone(label_); }

void ShellWindow::after_first_load(std::function<void()> work) {
  if (first_load_ended_) {
    work();
    return;
  }
  after_first_load_.push_back(std::move(work));
}

void ShellWindow::bring_forward() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  if (label_ == QStringLiteral("main") && !shell_.main_close_requested()) {
    event->ignore();
    // Without a tray a hidden window could not be found again: it goes to the task list instead.
    if (shell_.tray())
      hide();
    else
      showMinimized();
    return;
  }
  closing_ = true;
  shell_.window_closing(*this);
  event->accept();
}

void ShellWindow::on_new_window(QWebEngineNewWindowRequest& request) {
  const WebAddress address = web_address_of(request.requestedUrl());
  switch (new_window_policy(address, shell_.config().origins)) {
    case NewWindowDecision::DENY_AND_OPEN_EXTERNALLY:
      shell_.open_url(address.text);
      return;  // not opened here: the page's window object closes again
    case NewWindowDecision::DENY:
      return;
    case NewWindowDecision::CREATE_APP_WINDOW:
      break;
  }
  const QRect asked = request.requestedGeometry();
  WindowSpec spec;
  spec.label = QStringLiteral("pencere-%1").arg(shell_.next_window_number());
  spec.title = to_qstring(PRODUCT_NAME);
  spec.width = asked.width() > 0 ? asked.width() : 1280;
  spec.height = asked.height() > 0 ? asked.height() : 820;
  spec.min_width = 380;
  spec.min_height = 480;
  ShellWindow* window = shell_.create_window(spec);
  // A requested position is honoured on its own, with or without a size.
  if (!asked.topLeft().isNull()) window->move(asked.topLeft());
  // The page loads the address into the new window and keeps its reference to it.
  request.openIn(window->page());
}

void ShellWindow::on_title(const QString& title) {
  const std::string address = page_->url().toString().toStdString();
  const std::string raw = title.toStdString();
  setWindowTitle(QString::fromStdString(localize_window_title(page_title_or_empty(raw, address))));
}

void ShellWindow::on_permission(const QUrl& origin, QWebEnginePage::Feature feature) {
  const PageFeature asked =
      feature == QWebEnginePage::MediaAudioCapture ? PageFeature::MICROPHONE : PageFeature::OTHER;
  const bool granted = page_feature_granted(web_address_of(origin), label_.toStdString(), asked,
                                            shell_.config().origins);
  page_->setFeaturePermission(origin, feature,
                              granted ? QWebEnginePage::PermissionGrantedByUser
                                      : QWebEnginePage::PermissionDeniedByUser);
}

void ShellWindow::on_full_screen(QWebEngineFullScreenRequest request) {
  if (!page_feature_granted(web_address_of(request.origin()), label_.toStdString(),
                            PageFeature::FULL_SCREEN, shell_.config().origins)) {
    request.reject();
    return;
  }
  request.accept();
  if (request.toggleOn()) {
    // Leaving full screen gives back what the window was: maximised stays maximised.
    if (!isFullScreen()) state_before_full_screen_ = windowState();
    showFullScreen();
  } else {
    setWindowState(state_before_full_screen_ & ~Qt::WindowFullScreen);
    show();
  }
}

void ShellWindow::on_certificate_error(const QWebEngineCertificateError& error) {
  QWebEngineCertificateError decision = error;
  const WebAddress address = web_address_of(error.url());
  if (is_support_server_url(address, shell_.config().origins) && address.host) {
    std::vector<std::string> chain;
    for (const QSslCertificate& certificate : error.certificateChain()) {
      const QByteArray der = certificate.toDer();
      chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
    }
    if (chain_trusted_by_ca(chain, build::TRUSTED_CA_PEM, *address.host)) {
      decision.acceptCertificate();
      return;
    }
  }
  decision.rejectCertificate();
}

}  // namespace bz::app
