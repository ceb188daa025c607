#!/usr/bin/env bash
# Runs inside the private network namespace made by demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
server=build/tools/bz-support-server/bz-support-server
program=build/src/main/BrisundalZuza
state=$(mktemp -d)
log=$state/sunucu.log

"$server" --listen 127.0.0.1:443 --state-dir "$state" >"$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$state"' EXIT

for _ in $(seq 100); do
  grep -q dinliyor "$log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
echo "== Destek sunucusu"
cat "$log"

echo "== Sunucuya test CA ile istek: /oturum/ac"
curl -sS --cacert build/test-ca/ca.pem -H 'Content-Type: application/json' \
  -A BrisundalZuza -d '{"uzun":false}' https://127.0.0.1/api/oturum/ac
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
run
