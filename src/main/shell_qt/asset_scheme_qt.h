#pragma once
// Serves the embedded pages on the application's own origin ("bzapp://localhost/<key>"):
// decompressed on each request, HTML pages with the security policy in a <meta> element.

#include <QWebEngineUrlSchemeHandler>

#include "main/shell_core/app_config.h"

namespace bz::app {

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  // `config` must outlive the handler.
  AssetSchemeHandler(const AppConfig& config, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AppConfig& config_;
  std::string policy_;
};

}  // namespace bz::app
