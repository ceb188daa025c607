// Uzak ekranın sayfa içi soru kutusu: evet/hayır ya da bir metin sorar.
import { $ } from './ortak.js';

// Kutuyu kurar ve soran işlevi verir: sor(ileti, { tamam, tehlike, girdi }) bir söz döner; metin
// sorulduysa girilen metin ya da vazgeçişte null, yoksa true/false.
export function soruKur() {
  function sor(ileti, secenek = {}) {
    const kutu = $('bzSor');
    const girdi = $('bzSorGirdi');
    $('bzSorMetni').textContent = ileti;
    $('bzSorTamam').textContent = secenek.tamam || 'Tamam';
    kutu.classList.toggle('tehlikeli', Boolean(secenek.tehlike));
    const girdili = typeof secenek.girdi === 'string';
    girdi.hidden = !girdili;
    girdi.value = girdili ? Array.from(secenek.girdi).slice(0, 200).join('') : '';
    kutu.hidden = false;
    (girdili ? girdi : $('bzSorTamam')).focus();
    return new Promise((coz) => {
      function son(tamam) {
        kutu.hidden = true;
        $('bzSorTamam').removeEventListener('click', evet);
        $('bzSorVazgec').removeEventListener('click', hayir);
        kutu.removeEventListener('keydown', tuslar);
        coz(girdili ? (tamam ? girdi.value : null) : tamam);
      }
      function evet() { son(true); }
      function hayir() { son(false); }
      function tuslar(e) {
        e.stopPropagation();
        if (e.key === 'Enter') { e.preventDefault(); son(true); } else if (e.key === 'Escape') { e.preventDefault(); son(false); }
      }
      $('bzSorTamam').addEventListener('click', evet);
      $('bzSorVazgec').addEventListener('click', hayir);
      kutu.addEventListener('keydown', tuslar);
    });
  }
  for (const olay of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'touchstart', 'touchmove', 'wheel']) {
    $('bzSor').addEventListener(olay, (e) => e.stopPropagation());
  }
  return sor;
}
