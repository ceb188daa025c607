#!/usr/bin/env bash
# Runs inside the private network namespace made by demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BZ_BUILD_DIR:-build}
server=$build/tools/bz-support-server/bz-support-server
program=$build/src/main/BrisundalZuza
host=$build/tools/bz-host/bz-host
ca=$build/test-ca/ca.pem
state=$(mktemp -d)
log=$state/sunucu.log
host_log=$state/host.log
host_pid=
tail_pid=

"$server" --listen 127.0.0.1:443 --state-dir "$state" >"$log" 2>&1 &
server_pid=$!
cleanup() {
  # A process ended by the signal reports 143; that is the expected end here, not a failure.
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null; wait "$host_pid" 2>/dev/null || true; fi
  if [ -n "$tail_pid" ]; then kill "$tail_pid" 2>/dev/null; wait "$tail_pid" 2>/dev/null || true; fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

for _ in $(seq 100); do
  grep -q dinliyor "$log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
echo "== Destek sunucusu"
cat "$log"

echo "== Sunucuya test CA ile istek: /oturum/ac"
curl -sS --cacert "$ca" -H 'Content-Type: application/json' \
  -A BrisundalZuza -d '{"uzun":false}' https://127.0.0.1/api/oturum/ac
echo

# The technician's side, played with curl: POST path JSON.
technician() {
  curl -sS --max-time 10 --cacert "$ca" -H 'Content-Type: application/json' \
    -H 'Authorization: Bearer demo-teknisyen' -d "$2" "https://127.0.0.1/api$1"
}

echo "== Destek oturumu: bz-host --onay evet (destek_durum her değiştiğinde bir satır)"
"$host" --onay evet >"$host_log" 2>&1 &
host_pid=$!
# Shows the host's lines as they come, until bz-host ends.
tail -n +1 -f --pid="$host_pid" "$host_log" &
tail_pid=$!
for _ in $(seq 100); do
  grep -q '^Oturum kimliği:' "$host_log" && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
kimlik=$(sed -n 's/^Oturum kimliği: \([0-9]*\) .*/\1/p' "$host_log")
parola=$(sed -n 's/^Oturum kimliği: .*Parola: \([a-z0-9]*\)$/\1/p' "$host_log")
if [ -z "$kimlik" ] || [ -z "$parola" ]; then
  cat "$host_log"
  echo "bz-host oturum kimliği göstermedi" >&2
  exit 1
fi
# Let the session wait for a moment, as it would until the technician types the ID in.
sleep 2
echo "== Teknisyen kimlik $kimlik ve parola ile bağlanıyor: /oturum/baglan"
connected=$(technician /oturum/baglan "{\"kimlik\":\"$kimlik\",\"parola\":\"$parola\"}")
echo "$connected" | sed 's/"baglanti_anahtari":"[0-9a-f]*"/"baglanti_anahtari":"…"/'
technician_key=$(echo "$connected" | sed -n 's/.*"baglanti_anahtari":"\([0-9a-f]*\)".*/\1/p')
sleep 1
echo "== Teknisyen bağlantı teklifini gönderiyor: /oturum/sinyal"
technician /oturum/sinyal \
  "{\"anahtar\":\"$technician_key\",\"ileti\":{\"aciklama\":{\"sdp\":\"v=0\",\"type\":\"offer\"},\"tur\":\"offer\"}}"
echo
for _ in $(seq 300); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$host_pid" 2>/dev/null; then
  kill -INT "$host_pid"
fi
set +e; wait "$host_pid"; host_rc=$?; wait "$tail_pid"; set -e
host_pid=
tail_pid=
echo "(bz-host çıkış kodu $host_rc)"
echo "Not: bu adımdaki teklif sahte (\"v=0\"); ev tarafı onunla bağlantı kuramaz, oturumu sunucuda"
echo "kapatır ve yukarıdaki \"ileti\" ile biter. Gerçek bir tarayıcıyla WebRTC bağlantısını"
echo "tests/e2e/peer_e2e.sh gösterir (ctest -L e2e)."
echo

echo "== Program kipleri"
run() {
  echo "\$ BrisundalZuza $*"
  set +e; "$program" "$@"; local rc=$?; set -e
  echo "(çıkış kodu $rc)"
}
run --vurire
run --ajan
run --karart-sinama
echo
echo "== Pencereli uygulama (bağımsız değişken olmadan başlatılan program)"
bash scripts/demo-window.sh "$build"
