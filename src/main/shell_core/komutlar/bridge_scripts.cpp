#include "main/shell_core/komutlar/bridge_scripts.h"

namespace bz::app {

const std::string_view BRIDGE_CHANNEL_SCRIPT = R"JS(
;(function () {
  'use strict';
  var api = null, waiting = [];
  function send(m) { api.invoke(m.id, location.origin, m.cmd, m.args); }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    api = channel.objects.bz;
    api.reply.connect(function (id, ok, json) {
      document.dispatchEvent(new CustomEvent('__bz-reply', { detail: JSON.stringify([id, ok, json]) }));
    });
    waiting.splice(0).forEach(send);
  });
  document.addEventListener('__bz-call', function (e) {
    if (typeof e.detail !== 'string') return;
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (typeof m !== 'object' || m === null || typeof m.id !== 'number' ||
        typeof m.cmd !== 'string' || typeof m.args !== 'string') return;
    if (api) send(m); else waiting.push(m);
  });
})();
)JS";

const std::string_view BRIDGE_PAGE_SCRIPT = R"JS(
(function () {
  'use strict';
  if (window.__bz) return;
  if (window.top !== window) {
    var top = null;
    try { top = window.top.__bz; } catch (e) { top = null; }
    if (top) Object.defineProperty(window, '__bz', { value: top });
    return;
  }
  var seq = 0, pending = new Map();
  document.addEventListener('__bz-reply', function (e) {
    var r;
    try { r = JSON.parse(e.detail); } catch (x) { return; }
    var p = pending.get(r[0]);
    if (!p) return;
    pending.delete(r[0]);
    var value = JSON.parse(r[2]);
    if (r[1]) p[0](value); else p[1](value);
  });
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = ++seq;
      pending.set(id, [resolve, reject]);
      document.dispatchEvent(new CustomEvent('__bz-call', { detail: JSON.stringify({
        id: id, cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) }) }));
    });
  }
  Object.defineProperty(window, '__bz', { value: Object.freeze({ invoke: invoke }) });
})();
)JS";

}  // namespace bz::app
