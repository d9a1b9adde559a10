#include "gui/help_text.h"

namespace gui {

std::vector<HelpSection> help_sections() {
  const std::string last_tab = std::to_string(TAB_ORDER.size());
  return {
      {"Windows-Updates",
       "Zeigt die ausstehenden Windows-Updates mit Treibern, dazu die Updates von Dell Command | "
       "Update, Lenovo (LSUClient) und Office. \"Neue Windows-Version suchen\" prueft, ob eine "
       "neuere Windows-Version angeboten wird; \"Upgrade starten\" beginnt das Upgrade. Installiert "
       "werden nur die angehakten Zeilen (\"Ausgewaehlte installieren\"); wenn noetig, erscheint "
       "danach der Hinweis auf den Neustart."},
      {"Programm-Updates",
       "Listet die Programme, die winget aktualisieren kann, und installiert die angehakten. "
       "Programme, die winget nicht selbst aktualisieren kann, stehen darueber in einer eigenen "
       "Liste: \"Herstellerseite oeffnen\" zeigt die Seite des Herstellers, \"Aus Liste "
       "entfernen\" nimmt ein Programm aus dieser Liste."},
      {"Bereinigung",
       "Misst mit \"Jetzt scannen\" die Caches und temporaeren Ordner und leert die angehakten "
       "mit \"Ausgewaehlte bereinigen\", nach einer Rueckfrage."},
      {"Einstellungen",
       "Die Ausschluesse, der Wiederherstellungspunkt vor jeder Installation und die taegliche "
       "Pruefung: sie sucht zur gewaehlten Uhrzeit im Hintergrund, installiert nichts und meldet "
       "gefundene Updates mit einer Benachrichtigung."},
      {"\"Suchen\" und \"Suchen online\"",
       "\"Suchen\" fragt den Updateserver, den Windows eingestellt hat (in Firmen oft WSUS). "
       "\"Suchen online\" fragt Microsoft Update direkt und sucht dazu nach Treibern und nach den "
       "Updates von Dell, Lenovo und Office. \"Abbrechen\" beendet eine laufende Suche."},
      {"Ausschliessen",
       "\"Ausschliessen\" nimmt die markierten Updates oder Programme in die Ausschlussliste auf: "
       "sie werden weder gesucht noch installiert, bis sie auf dem Tab \"Einstellungen\" wieder "
       "entfernt werden. Dort lassen sich KB-Nummern, winget-Paket-IDs und ganze winget-Quellen "
       "auch von Hand eintragen. Vom Administrator per Richtlinie vorgegebene Eintraege sind "
       "grau und lassen sich nicht entfernen."},
      {"Ausschliessen, Ausblenden, Deinstallieren",
       "Ausschliessen (Einstellungen): Corvane zeigt das Update nicht mehr an und installiert es "
       "nie, auch nicht unbeaufsichtigt. Windows selbst kann es weiter automatisch installieren. "
       "Ausblenden (Rechtsklick auf ein Windows-Update): das Update wird bei Windows Update selbst "
       "ausgeblendet und bleibt auch der automatischen Installation von Windows fern, bis es im "
       "Tab \"Verlauf\" unter \"Ausgeblendete Updates anzeigen\" wieder eingeblendet wird. "
       "Pflichtupdates des Update-Agenten lassen sich nicht ausblenden. Deinstallieren (Tab "
       "\"Verlauf\"): entfernt ein installiertes Update ueber Windows Update oder DISM. Ohne "
       "Ausblenden bietet Windows es danach erneut an. Wartungsstapelupdates lassen sich nicht "
       "entfernen. Anheften (Rechtsklick auf ein Programm, \"Version anheften\"): winget haelt "
       "das Programm auf seiner Version (winget pin, ab winget 1.5); es steht mit \"(angeheftet: "
       "Art)\" in der Liste, wird nie vorausgewaehlt und nie unbeaufsichtigt installiert. Die Art "
       "nennt Corvane so, wie winget sie nennt: Pinning (einzeln angehakt aktualisiert winget es "
       "trotzdem), Blocking (gesperrt, erst nach \"Anheftung loesen\") und Gating (nur innerhalb "
       "eines Versionsbereichs). \"Anheftung loesen\" hebt das wieder auf."},
      {"Verlauf",
       "Der Tab \"Verlauf\" zeigt den Verlauf von Windows Update und alles, was Corvane "
       "installiert, gestartet oder bereinigt hat, mit Filter, Suche und CSV-Export; ein "
       "Doppelklick oder die Eingabetaste zeigt die Einzelheiten."},
      {"Protokolle und Verlauf",
       "Das Protokoll unten im Fenster zeigt, was in dieser Sitzung geschah; \"Protokoll "
       "exportieren\" speichert es als Textdatei. Was Corvane installiert, bereinigt oder "
       "geprueft hat, steht dauerhaft in C:\\ProgramData\\Corvane\\history.jsonl, die "
       "Protokolle der unbeaufsichtigten Laeufe in C:\\ProgramData\\Corvane\\Logs. Ereignisse "
       "stehen ausserdem in der Windows-Ereignisanzeige (Anwendung, Quelle \"Corvane\")."},
      {"Tastatur",
       "Tab und Umschalt+Tab gehen durch das Fenster in der Reihenfolge, in der es die Elemente "
       "zeigt; die Tab-Spalte links ist dabei ein Halt, ihre Pfeiltasten wechseln den Tab. "
       "Strg+Tab und Strg+Umschalt+Tab wechseln den Tab von ueberall, Strg+1 bis Strg+" +
           last_tab +
           " waehlen ihn direkt. Alt mit dem unterstrichenen Buchstaben drueckt eine "
           "Schaltflaeche. In den Listen haken Leertaste und Klick eine Zeile an oder ab, "
           "Umschalt+F10 oeffnet ihr Kontextmenue. Eingabe in einem Eingabefeld der "
           "Einstellungen fuegt den Eintrag hinzu. F1 oeffnet diese Hilfe, Esc schliesst sie "
           "und die Dialoge."},
  };
}

std::string help_text(const std::vector<HelpSection>& sections) {
  std::string out;
  for (const auto& s : sections) {
    if (!out.empty()) out += "\n";
    out += s.heading + "\n" + s.text + "\n";
  }
  return out;
}

}  // namespace gui
