#include "main/shell_qt/asset_scheme_qt.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace bz::app {

AssetSchemeHandler::AssetSchemeHandler(const AppConfig& config, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      config_(config),
      policy_(served_security_policy(config)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host().toStdString() != config_.origins.own_host || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path().toStdString();
  const Asset* asset = find_asset(config_.assets, path);
  auto body = asset ? brotli_decode(asset->brotli) : std::nullopt;
  if (!body) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string_view type = content_type_for(path);
  if (type == "text/html") *body = with_policy_meta(*body, policy_);
  auto* buffer = new QBuffer(job);  // owned by the job, which ends with the reply
  buffer->setData(QByteArray(body->data(), static_cast<qsizetype>(body->size())));
  job->reply(QByteArray(type.data(), static_cast<qsizetype>(type.size())), buffer);
}

}  // namespace bz::app
