#!/usr/bin/env bash
# Runs inside the private network namespace made by demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BZ_BUILD_DIR:-build}
server=$build/tools/bz-support-server/bz-support-server
program=$build/src/main/BrisundalZuza
ca=$build/test-ca/ca.pem
state=$(mktemp -d)
log=$state/sunucu.log

"$server" --listen 127.0.0.1:443 --state-dir "$state" >"$log" 2>&1 &
server_pid=$!
cleanup() {
  # A process ended by the signal reports 143; that is the expected end here, not a failure.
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

echo "== Destek oturumu: ev (bz-host) ve teknisyen (başsız Chromium) bu makinede, sunucu üzerinden"
bash scripts/demo-session.sh "$build" "$build/demo"
echo

echo "== Program kipleri"
# Only the modes that change nothing on this machine run here; the others install or remove the
# machine service, or keep running for good.
run() {
  echo "\$ $*"
  set +e; "$@"; local rc=$?; set -e
  echo "(çıkış kodu $rc)"
}
echo "Hizmet kipi yalnız systemd başlattığında çalışır; elle başlatılınca hiçbir şey yapmadan biter:"
run "$program" --vurire
echo "Karartma öz sınaması (özel bir Xvfb'de; raporu $build/demo/karart-sinama.json):"
mkdir -p "$build/demo"
# Xvfb starts with a black desktop and all-zero gamma ramps; a real screen has a desktop to see and
# a ramp that shows it, so the private server gets both first.
run scripts/with-xvfb.sh -- sh -c 'xsetroot -solid "#b0b0b0" && xrandr --output screen --gamma 1:1:1 --brightness 1 && exec "$0" --karart-sinama "$1"' \
  "$program" "$build/demo/karart-sinama.json"
echo "rapor: $(cat "$build/demo/karart-sinama.json")"
echo "Güncellemenin deneme başlatması: yeni program dosyası yalnız sürümünü söyler:"
echo "\$ BRISUNDAL_SURUM_SOR=1 $program"
BRISUNDAL_SURUM_SOR=1 "$program"
echo "Burada çalıştırılmayanlar: --vurire-kur ve --toplu-kur bu makineye systemd hizmetini ve" \
  "/opt altındaki programı, CUPS'a da programın yazıcı arka ucunu kurar (hizmet her başlayışında CUPS yazıcısını kurar), --vurire-kaldir" \
  "hepsini kaldırır; --ajan (hizmetin konsol oturumunda başlattığı ajan) durmadan çalışır."
echo
echo "== Pencereli uygulama: ev ve teknisyen, ürünün kendi sayfalarıyla (bağımsız değişken olmadan başlatılan iki program)"
bash scripts/demo-app.sh "$build" "$build/demo"
echo
echo "== Demo başarıyla bitti: oturum, program kipleri ve pencereli uygulama çalıştı; ekran görüntüleri: $build/demo/"
