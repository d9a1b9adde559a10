#include "engine/explanations.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/http.h"

namespace engine {

namespace {

using S = CodeSource;

// Each group names the document its meanings come from. The German is written for the person who
// looks after the PC: what happened, and the next thing to try.
constexpr std::array TABLE = std::to_array<KnownCode>({
    // --- Windows Update -------------------------------------------------------------------------
    // WUA networking error codes:
    // https://learn.microsoft.com/windows/win32/wua_sdk/wua-networking-error-codes-
    {S::WindowsUpdate, "0x8024402C",
     "Der Name des Updateservers oder des Proxys liess sich nicht aufloesen (keine Verbindung zum "
     "Updateserver).",
     "Netzwerk und DNS pruefen; bei 'Suchen' die Adresse des WSUS-Servers in der Gruppenrichtlinie "
     "pruefen lassen oder 'Suchen online' versuchen."},
    {S::WindowsUpdate, "0x8024401B",
     "Der Proxy verlangt eine Anmeldung, die der Update-Dienst nicht geben kann.",
     "Die Proxy-Einstellung des Systems (netsh winhttp show proxy) pruefen oder die Update-Adressen "
     "am Proxy freigeben lassen."},
    {S::WindowsUpdate, "0x80244017",
     "Der Updateserver verlangt eine Anmeldung (HTTP 401).",
     "Die Berechtigungen auf dem WSUS-Server pruefen lassen oder 'Suchen online' versuchen."},
    {S::WindowsUpdate, "0x80244018",
     "Der Updateserver oder ein Proxy verweigert den Zugriff (HTTP 403).",
     "Proxy- und Firewall-Regeln fuer die Update-Adressen pruefen lassen."},
    {S::WindowsUpdate, "0x80244019",
     "Der Updateserver kennt die angefragte Adresse nicht (HTTP 404).",
     "Die Adresse des WSUS-Servers in der Gruppenrichtlinie pruefen lassen; sie ist vermutlich "
     "falsch eingetragen."},
    {S::WindowsUpdate, "0x8024401C",
     "Der Updateserver hat die Anfrage nicht rechtzeitig beantwortet (HTTP 408).",
     "Spaeter erneut suchen; bleibt es dabei, die Erreichbarkeit des WSUS-Servers pruefen lassen."},
    {S::WindowsUpdate, "0x8024401F",
     "Auf dem Updateserver ist ein interner Fehler aufgetreten (HTTP 500).",
     "Spaeter erneut suchen; bleibt es dabei, den WSUS-Server pruefen lassen."},
    {S::WindowsUpdate, "0x80244022",
     "Der Updateserver ist voruebergehend nicht verfuegbar oder ueberlastet (HTTP 503).",
     "Spaeter erneut suchen; bleibt es dabei, den WSUS-Dienst und seinen IIS-Anwendungspool "
     "pruefen lassen."},
    {S::WindowsUpdate, "0x80244023",
     "Ein Gateway oder Proxy hat auf den Updateserver zu lange gewartet (HTTP 504).",
     "Spaeter erneut suchen; bleibt es dabei, Proxy und WSUS-Server pruefen lassen."},
    // Windows Update error reference:
    // https://learn.microsoft.com/windows/deployment/update/windows-update-error-reference
    // WUA success and error codes:
    // https://learn.microsoft.com/windows/win32/wua_sdk/wua-success-and-error-codes-
    {S::WindowsUpdate, "0x8024001F",
     "Es bestand keine Netzwerkverbindung.",
     "Die Netzwerkverbindung pruefen und den Vorgang wiederholen."},
    {S::WindowsUpdate, "0x80240438",
     "Zum Updateserver gibt es keinen Netzwerkweg.",
     "Netzwerk, Proxy und Firewall pruefen; bei 'Suchen' die Erreichbarkeit des WSUS-Servers "
     "pruefen lassen."},
    {S::WindowsUpdate, "0x8024002E",
     "Der Zugriff auf Microsoft Update ist durch eine Richtlinie gesperrt.",
     "Mit 'Suchen' ueber den WSUS-Server suchen oder die Richtlinie zu den "
     "Windows-Update-Internetadressen von der IT pruefen lassen."},
    {S::WindowsUpdate, "0x80240036",
     "Windows Update laesst diesen Vorgang fuer das Update nicht zu, etwa das Ausblenden eines "
     "Pflichtupdates.",
     "Das Update installieren lassen; wer es hier nicht will, nimmt es in den Einstellungen von "
     "der Suche aus."},
    {S::WindowsUpdate, "0x80240009",
     "Ein anderer Update-Vorgang laeuft bereits, etwa die automatische Suche von Windows.",
     "Einige Minuten warten und erneut versuchen."},
    {S::WindowsUpdate, "0x8024000B",
     "Der Vorgang wurde abgebrochen.",
     "Erneut starten; wurde nicht abgebrochen, den Dienst 'Windows Update' pruefen."},
    {S::WindowsUpdate, "0x8024001E",
     "Der Update-Dienst oder das System wurde waehrend des Vorgangs beendet.",
     "Pruefen, ob der Dienst 'Windows Update' laeuft, und den Vorgang wiederholen."},
    {S::WindowsUpdate, "0x80240016",
     "Eine andere Installation laeuft gerade oder ein Neustart steht noch aus.",
     "Den PC neu starten und die Installation danach wiederholen."},
    {S::WindowsUpdate, "0x80240017",
     "Das Update passt nicht (mehr) zu diesem System.",
     "Neu suchen; meist ist es durch ein neueres Update ersetzt worden."},
    {S::WindowsUpdate, "0x80240022",
     "Bei keinem der Updates ist der Vorgang gelungen.",
     "Den PC neu starten und erneut versuchen; die Einzelfehler stehen im Windows-Update-Protokoll "
     "(Get-WindowsUpdateLog)."},
    {S::WindowsUpdate, "0x8024A000",
     "Der Dienst fuer automatische Updates nimmt keine Anfragen an.",
     "Den Dienst 'Windows Update' neu starten oder den PC neu starten."},
    {S::WindowsUpdate, "0x00240005",
     "Die Installation ist erst nach einem Neustart abgeschlossen.",
     "Den PC neu starten."},
    // Windows Update common errors and mitigation:
    // https://learn.microsoft.com/troubleshoot/windows-client/installing-updates-features-roles/common-windows-update-errors
    {S::WindowsUpdate, "0x80072EE2",
     "Der Updateserver hat nicht rechtzeitig geantwortet.",
     "Firewall und Proxy auf Sperren der Update-Adressen pruefen und erneut versuchen."},
    {S::WindowsUpdate, "0x80072EFD",
     "Die Verbindung zum Updateserver kam nicht zustande.",
     "Netzwerk, Proxy und Firewall pruefen und erneut versuchen."},
    {S::WindowsUpdate, "0x80072EFE",
     "Die Verbindung zum Updateserver wurde unterbrochen.",
     "Netzwerk, Proxy und Firewall pruefen und erneut versuchen."},
    {S::WindowsUpdate, "0x80072F8F",
     "Die sichere Verbindung zum Updateserver ist gescheitert, oft wegen falscher Uhrzeit oder "
     "eines Proxys, der die Verschluesselung aufbricht.",
     "Datum und Uhrzeit des PCs pruefen; die Update-Adressen von der TLS-Pruefung des Proxys "
     "ausnehmen lassen."},
    {S::WindowsUpdate, "0x800F0922",
     "Das Update liess sich nicht einrichten: meist ist die Systemreservierte Partition zu voll "
     "oder die Verbindung zu den Updateservern fehlte (etwa ueber VPN).",
     "Ein VPN trennen, freien Platz auf der Systempartition pruefen und die Installation "
     "wiederholen."},
    {S::WindowsUpdate, "0x80073712",
     "Eine Datei, die Windows Update braucht, ist beschaedigt oder fehlt im Komponentenspeicher.",
     "Als Administrator 'DISM /Online /Cleanup-Image /RestoreHealth' und danach 'sfc /scannow' "
     "ausfuehren, dann erneut installieren."},
    // Servicing stack updates, "Servicing stack updates cannot be removed":
    // https://learn.microsoft.com/windows/deployment/update/servicing-stack-updates
    // (CBS_E_IMAGE_UNSERVICEABLE, Windows Update error reference)
    {S::WindowsUpdate, "0x800F0825",
     "Ein Wartungsstapelupdate (Servicing Stack Update) laesst sich nach der Installation nicht "
     "mehr entfernen; Windows braucht es fuer alle weiteren Updates.",
     "Nichts deinstallieren; bei Problemen das neueste kumulative Update installieren oder das "
     "Abbild mit 'DISM /Online /Cleanup-Image /RestoreHealth' reparieren."},
    // System error codes (HRESULT_FROM_WIN32):
    // https://learn.microsoft.com/windows/win32/debug/system-error-codes
    {S::WindowsUpdate, "0x80070005",
     "Der Zugriff wurde verweigert.",
     "Corvane als Administrator starten; eine Sicherheitssoftware pruefen, die den Update-Dienst "
     "blockiert."},
    {S::WindowsUpdate, "0x80070070",
     "Auf dem Systemlaufwerk ist nicht genug Platz frei.",
     "Speicherplatz freigeben (etwa im Tab 'Bereinigung') und erneut versuchen."},
    {S::WindowsUpdate, "0x80070422",
     "Der Dienst 'Windows Update' ist deaktiviert.",
     "Den Dienst in der Dienstverwaltung auf 'Manuell' stellen oder die Richtlinie pruefen lassen, "
     "die ihn abschaltet."},
    {S::WindowsUpdate, "0x80070BC2",
     "Ein Neustart steht noch aus, bevor weitere Updates installiert werden koennen.",
     "Den PC neu starten und die Installation wiederholen."},

    // --- winget ---------------------------------------------------------------------------------
    // winget return codes:
    // https://github.com/microsoft/winget-cli/blob/master/doc/windows/package-manager/winget/returnCodes.md
    {S::Winget, "0x8A150001",
     "winget hat einen internen Fehler gemeldet.",
     "Den App Installer aktualisieren und den Vorgang wiederholen."},
    {S::Winget, "0x8A150003",
     "Der winget-Befehl ist gescheitert.",
     "Den Vorgang wiederholen; die Zeilen davor im Protokoll nennen den Grund."},
    {S::Winget, "0x8A150008",
     "Das Installationsprogramm liess sich nicht herunterladen.",
     "Netzwerk und Proxy pruefen und spaeter erneut versuchen."},
    {S::Winget, "0x8A150011",
     "Die Pruefsumme des heruntergeladenen Installationsprogramms passt nicht zum Paketeintrag.",
     "Spaeter erneut versuchen, meist wird der Eintrag bald berichtigt; die Pruefung nicht "
     "abschalten."},
    {S::Winget, "0x8A150014",
     "winget hat kein passendes Paket gefunden.",
     "Neu suchen; das Paket wurde vielleicht umbenannt oder aus der Quelle entfernt."},
    {S::Winget, "0x8A15002B",
     "Fuer das Paket gibt es kein passendes Update, es ist bereits aktuell.",
     "Nichts zu tun."},
    // Pins (winget 1.5 and later): the admin holds a package on its version.
    {S::Winget, "0x8A150062",
     "Fuer das Paket besteht in winget bereits eine Anheftung.",
     "Nichts zu tun; die bestehende Anheftung gilt weiter."},
    {S::Winget, "0x8A150063",
     "Fuer das Paket besteht in winget keine Anheftung.",
     "Nichts zu tun; das Paket wird wie jedes andere aktualisiert."},
    {S::Winget, "0x8A150064",
     "winget kann seine Datenbank der Anheftungen nicht oeffnen.",
     "Den App Installer aus dem Microsoft Store aktualisieren und erneut versuchen."},
    {S::Winget, "0x8A150068",
     "Das Paket ist in winget angeheftet; winget lehnt das Update deshalb ab.",
     "Corvane erzwingt es nicht. Zum Aktualisieren im Kontextmenue der Zeile 'Anheftung loesen' "
     "waehlen und neu suchen."},
    {S::Winget, "0x8A150101",
     "Das Programm laeuft gerade.",
     "Das Programm schliessen und die Installation wiederholen."},
    {S::Winget, "0x8A150102",
     "Eine andere Installation laeuft bereits.",
     "Warten, bis sie beendet ist, und dann erneut versuchen."},
    {S::Winget, "0x8A150103",
     "Eine Datei des Programms ist gerade in Gebrauch.",
     "Das Programm schliessen, notfalls den PC neu starten, und erneut versuchen."},
    {S::Winget, "0x8A150104",
     "Dem Paket fehlt eine Abhaengigkeit auf diesem PC.",
     "Die fehlende Abhaengigkeit (im Protokoll genannt) installieren und erneut versuchen."},
    {S::Winget, "0x8A150105",
     "Auf dem Laufwerk ist nicht genug Platz frei.",
     "Speicherplatz freigeben (etwa im Tab 'Bereinigung') und erneut versuchen."},
    {S::Winget, "0x8A150106",
     "Fuer die Installation ist nicht genug Arbeitsspeicher frei.",
     "Andere Programme schliessen und erneut versuchen."},
    {S::Winget, "0x8A150107",
     "Die Installation braucht eine Internetverbindung.",
     "Die Netzwerkverbindung pruefen und erneut versuchen."},
    {S::Winget, "0x8A150108",
     "Das Installationsprogramm meldet einen Fehler, bei dem nur sein Hersteller helfen kann.",
     "Den Support des Herstellers fragen oder das Programm von Hand aktualisieren."},
    {S::Winget, "0x8A150109",
     "Die Installation wird erst mit einem Neustart abgeschlossen.",
     "Den PC neu starten."},
    {S::Winget, "0x8A15010A",
     "Die Installation ist gescheitert, weil zuerst ein Neustart noetig ist.",
     "Den PC neu starten und die Installation wiederholen."},
    {S::Winget, "0x8A15010B",
     "Der PC wird neu gestartet, um die Installation abzuschliessen.",
     "Den Neustart abwarten."},
    {S::Winget, "0x8A15010C",
     "Die Installation wurde abgebrochen.",
     "Die Installation erneut starten."},
    {S::Winget, "0x8A15010D",
     "Eine andere Version des Programms ist bereits installiert.",
     "Die vorhandene Version von Hand entfernen oder ueber den Weg des Herstellers aktualisieren."},
    {S::Winget, "0x8A15010E",
     "Eine hoehere Version des Programms ist bereits installiert.",
     "Nichts zu tun; das Programm ist neuer als das Angebot."},
    {S::Winget, "0x8A15010F",
     "Richtlinien der Firma verhindern die Installation.",
     "Die IT fragen, ob das Programm freigegeben werden kann."},
    {S::Winget, "0x8A150110",
     "Die Abhaengigkeiten des Pakets liessen sich nicht installieren.",
     "Die Zeilen davor im Protokoll pruefen und die Abhaengigkeit von Hand installieren."},
    {S::Winget, "0x8A150111",
     "Das Programm wird gerade von einem anderen Programm verwendet.",
     "Die beteiligten Programme schliessen und erneut versuchen."},
    {S::Winget, "0x8A150113",
     "Das Paket wird auf diesem System nicht unterstuetzt.",
     "Beim Hersteller eine passende Version suchen."},
    {S::Winget, "0x8A150114",
     "Das Installationsprogramm kann eine vorhandene Installation nicht unbeaufsichtigt "
     "aktualisieren.",
     "Das Programm ueber den Weg des Herstellers aktualisieren ('Herstellerseite oeffnen')."},

    // --- installer exit codes (passed on by winget) ----------------------------------------------
    // Windows Installer error codes: https://learn.microsoft.com/windows/win32/msi/error-codes
    {S::Installer, "1601",
     "Der Dienst Windows Installer war nicht erreichbar.",
     "Den PC neu starten; bleibt es dabei, den Dienst 'Windows Installer' pruefen."},
    {S::Installer, "1602",
     "Die Installation wurde abgebrochen.",
     "Erneut starten; bricht das Installationsprogramm von sich aus ab, es von Hand ausfuehren."},
    {S::Installer, "1603",
     "Bei der Installation ist ein schwerer Fehler aufgetreten.",
     "Das Programm schliessen, den PC neu starten und erneut versuchen; Einzelheiten stehen im "
     "Protokoll des Installationsprogramms."},
    {S::Installer, "1618",
     "Eine andere Installation laeuft bereits.",
     "Warten, bis sie beendet ist, und dann erneut versuchen."},
    {S::Installer, "1625",
     "Eine Systemrichtlinie verbietet diese Installation.",
     "Die IT fragen, ob die Installation freigegeben werden kann."},
    {S::Installer, "1633",
     "Das Installationspaket passt nicht zu diesem System (Prozessor oder Windows-Version).",
     "Beim Hersteller die passende Version suchen."},
    {S::Installer, "1638",
     "Eine andere Version des Programms ist bereits installiert.",
     "Die vorhandene Version ueber 'Apps und Features' entfernen und neu installieren."},
    {S::Installer, "1641",
     "Das Installationsprogramm hat einen Neustart eingeleitet.",
     "Den Neustart abwarten; die Installation ist danach abgeschlossen."},
    {S::Installer, "3010",
     "Die Installation ist erst nach einem Neustart abgeschlossen.",
     "Den PC neu starten."},

    // --- Dell Command | Update -------------------------------------------------------------------
    // Dell Command | Update CLI Reference Guide, "Command Line Interface error codes":
    // https://www.dell.com/support/manuals/product/command-update (dcu-cli return codes)
    {S::Dell, "1",
     "Die Updates sind installiert, ein Neustart ist zum Abschluss noetig.",
     "Den PC neu starten."},
    {S::Dell, "2",
     "Dell Command | Update meldet einen unbekannten Fehler.",
     "Den Vorgang wiederholen; bleibt es dabei, das Protokoll von Dell Command | Update pruefen."},
    {S::Dell, "3",
     "Der PC ist kein Geraet von Dell.",
     "Nichts zu tun; Dell Command | Update laeuft nur auf Dell-Geraeten."},
    {S::Dell, "4",
     "Dell Command | Update wurde ohne Administratorrechte gestartet.",
     "Corvane als Administrator starten."},
    {S::Dell, "5",
     "Ein Neustart von einer frueheren Installation steht noch aus, daher wurde nichts installiert.",
     "Den PC neu starten und die Installation danach wiederholen."},
    {S::Dell, "6",
     "Dell Command | Update laeuft bereits (Programm oder Befehlszeile).",
     "Das offene Dell Command | Update schliessen und erneut versuchen."},
    {S::Dell, "7",
     "Dell Command | Update unterstuetzt dieses Modell nicht.",
     "Updates fuer dieses Modell ueber die Support-Seite von Dell beziehen."},
    {S::Dell, "8",
     "In Dell Command | Update ist kein Update-Filter eingestellt.",
     "In Dell Command | Update mindestens eine Update-Art auswaehlen lassen."},
    {S::Dell, "500",
     "Dell Command | Update hat keine Updates fuer diesen PC gefunden.",
     "Nichts zu tun."},
    {S::Dell, "501",
     "Beim Ermitteln der verfuegbaren Updates ist ein Fehler aufgetreten.",
     "Die Suche wiederholen; bleibt es dabei, Dell Command | Update aktualisieren."},
    {S::Dell, "502",
     "Die Suche wurde abgebrochen.",
     "Die Suche erneut starten."},
    {S::Dell, "503",
     "Beim Herunterladen einer Datei fuer die Suche ist ein Fehler aufgetreten.",
     "Netzwerk und Proxy pruefen und erneut suchen."},
    {S::Dell, "1000",
     "Das Ergebnis der Installation liess sich nicht abrufen.",
     "Erneut suchen; was schon installiert ist, fehlt dann in der Liste."},
    {S::Dell, "1001",
     "Die Installation wurde abgebrochen.",
     "Die Installation erneut starten."},
    {S::Dell, "1002",
     "Beim Herunterladen einer Datei fuer die Installation ist ein Fehler aufgetreten.",
     "Netzwerk und Proxy pruefen und die Installation wiederholen."},
    {S::Dell, "2000",
     "Das Ergebnis der Treiber-Wiederherstellung liess sich nicht abrufen.",
     "Den Vorgang in Dell Command | Update wiederholen."},
    {S::Dell, "2001",
     "Die Treiber-Wiederherstellung ist gescheitert.",
     "Den Vorgang in Dell Command | Update wiederholen."},
    {S::Dell, "2002",
     "Fuer die Treiber-Wiederherstellung wurden mehrere Treiberpakete angegeben.",
     "Nur ein Treiberpaket angeben."},
    {S::Dell, "2003",
     "Der Pfad zum Treiberpaket ist ungueltig.",
     "Den Pfad des Treiberpakets pruefen."},
    {S::Dell, "2004",
     "Die Treiber-Wiederherstellung wurde abgebrochen.",
     "Den Vorgang erneut starten."},
    {S::Dell, "2005",
     "Beim Herunterladen einer Datei fuer die Treiber-Wiederherstellung ist ein Fehler aufgetreten.",
     "Netzwerk und Proxy pruefen und den Vorgang wiederholen."},
    {S::Dell, "2006",
     "Die Treiber-Wiederherstellung ist abgeschaltet.",
     "Sie in den Einstellungen von Dell Command | Update einschalten lassen."},
    {S::Dell, "2007",
     "Die Treiber-Wiederherstellung wird auf diesem PC nicht unterstuetzt.",
     "Treiber ueber die Support-Seite von Dell beziehen."},
    {S::Dell, "3000",
     "Der Dienst von Dell Command | Update laeuft nicht.",
     "Den Dienst 'Dell Client Management Service' starten und erneut versuchen."},
    {S::Dell, "3001",
     "Der Dienst von Dell Command | Update ist nicht installiert.",
     "Dell Command | Update neu installieren."},
    {S::Dell, "3002",
     "Der Dienst von Dell Command | Update ist deaktiviert.",
     "Den Dienst 'Dell Client Management Service' wieder einschalten."},
    {S::Dell, "3003",
     "Der Dienst von Dell Command | Update ist gerade beschaeftigt.",
     "Einige Minuten warten und erneut versuchen."},
    {S::Dell, "3004",
     "Dell Command | Update aktualisiert sich gerade selbst.",
     "Einige Minuten warten und erneut versuchen."},
    {S::Dell, "3005",
     "Der Dienst von Dell Command | Update installiert gerade ausstehende Updates.",
     "Warten, bis er fertig ist, und dann erneut suchen."},

    // --- Lenovo ----------------------------------------------------------------------------------
    // LSUClient PackageInstallResult.PendingAction:
    // https://github.com/jantari/LSUClient/releases/tag/v1.4.0 (docs/ of the module)
    {S::Lenovo, "REBOOT_SUGGESTED",
     "Das Paket ist installiert, ein Neustart wird empfohlen.",
     "Den PC bei Gelegenheit neu starten."},
    {S::Lenovo, "REBOOT_MANDATORY",
     "Das Paket ist erst nach einem Neustart wirksam, der nicht aufgeschoben werden sollte.",
     "Den PC bald neu starten; bei einem BIOS-Update den Netzstecker dabei nicht ziehen."},
    {S::Lenovo, "SHUTDOWN",
     "Das Paket (meist ein BIOS-Update) wird erst nach dem Herunterfahren wirksam.",
     "Den PC ganz herunterfahren und wieder einschalten, nicht nur neu starten."},

    // --- restore point ---------------------------------------------------------------------------
    // Checkpoint-Computer:
    // https://learn.microsoft.com/powershell/module/microsoft.powershell.management/checkpoint-computer
    // SRSetRestorePointW: https://learn.microsoft.com/windows/win32/api/srrestoreptapi/nf-srrestoreptapi-srsetrestorepointw
    {S::RestorePoint, "1440",
     "Windows legt hoechstens alle 24 Stunden (1440 Minuten) einen Wiederherstellungspunkt an, "
     "und heute gibt es schon einen.",
     "Nichts zu tun; der vorhandene Punkt dient als Sicherung."},
    {S::RestorePoint, "0x80070422",
     "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet.",
     "Unter 'Systemeigenschaften > Computerschutz' den Schutz fuer Laufwerk C: einschalten."},
    {S::RestorePoint, "1058",
     "Der Computerschutz (Systemwiederherstellung) ist ausgeschaltet.",
     "Unter 'Systemeigenschaften > Computerschutz' den Schutz fuer Laufwerk C: einschalten."},
    {S::RestorePoint, "112",
     "Die Systemwiederherstellung ruht, weil zu wenig Speicherplatz frei ist.",
     "Speicherplatz freigeben (etwa im Tab 'Bereinigung')."},
    {S::RestorePoint, "1460",
     "Die Systemwiederherstellung hat nicht rechtzeitig geantwortet.",
     "Den Vorgang spaeter wiederholen."},

    // --- scheduled task -------------------------------------------------------------------------
    // Task Scheduler error and success constants:
    // https://learn.microsoft.com/windows/win32/taskschd/task-scheduler-error-and-success-constants
    {S::ScheduledTask, "0x80041315",
     "Der Dienst Aufgabenplanung laeuft nicht.",
     "Den Dienst 'Aufgabenplanung' starten bzw. die Richtlinie pruefen lassen, die ihn abschaltet."},
    {S::ScheduledTask, "0x8004130F",
     "Fuer die Aufgabe sind keine Kontodaten hinterlegt.",
     "Die Aufgabe in den Einstellungen neu anlegen."},
    {S::ScheduledTask, "0x80070005",
     "Der Zugriff auf die Aufgabenplanung wurde verweigert.",
     "Corvane als Administrator starten."},
    {S::ScheduledTask, "0x80070002",
     "Die Aufgabe gibt es nicht (mehr).",
     "Nichts zu tun oder die Aufgabe in den Einstellungen neu anlegen."},

    // --- the program's own downloads ------------------------------------------------------------
    // WinHTTP error codes: https://learn.microsoft.com/windows/win32/winhttp/error-messages
    {S::Http, "12002",
     "Der Server hat nicht rechtzeitig geantwortet.",
     "Die Netzwerkverbindung pruefen und spaeter erneut versuchen."},
    {S::Http, "12005",
     "Die Webadresse ist ungueltig.",
     "Die Adresse in der Richtlinie (HKLM\\SOFTWARE\\Policies\\Halvorn\\Corvane) pruefen lassen."},
    {S::Http, "12007",
     "Der Servername liess sich nicht aufloesen.",
     "Netzwerk und DNS pruefen; hinter einem Proxy dessen Einstellung (netsh winhttp show proxy) "
     "pruefen."},
    {S::Http, "12029",
     "Zum Server kam keine Verbindung zustande.",
     "Netzwerk, Firewall und Proxy pruefen und erneut versuchen."},
    {S::Http, "12030",
     "Die Verbindung zum Server wurde unterbrochen.",
     "Erneut versuchen; bleibt es dabei, Proxy und Firewall pruefen."},
    {S::Http, "12175",
     "Die sichere Verbindung ist gescheitert, etwa am Zertifikat oder an der Uhrzeit des PCs.",
     "Datum und Uhrzeit pruefen; ein Proxy, der die Verschluesselung aufbricht, muss die Adresse "
     "ausnehmen."},
    {S::Http, "12180",
     "Die automatische Proxy-Erkennung hat keinen Proxy gefunden.",
     "Die Proxy-Einstellung des Systems (netsh winhttp show proxy) pruefen lassen."},
    {S::Http, "12166",
     "Das Proxy-Skript (PAC-Datei) enthaelt einen Fehler.",
     "Das Proxy-Skript von der IT pruefen lassen."},
    {S::Http, "12167",
     "Das Proxy-Skript (PAC-Datei) liess sich nicht herunterladen.",
     "Die Adresse des Proxy-Skripts pruefen lassen."},
    // HTTP status codes of a server that answered: RFC 9110, section 15
    // (https://www.rfc-editor.org/rfc/rfc9110#section-15).
    {S::Http, "403",
     "Der Server verweigert den Abruf (HTTP 403), oft ein Proxy oder Filter dazwischen.",
     "Die Adresse im Proxy oder Webfilter freigeben lassen."},
    {S::Http, "404",
     "Unter dieser Adresse liegt (noch) keine Datei (HTTP 404).",
     "Spaeter erneut versuchen; bleibt es dabei, die Adresse pruefen lassen (eine Richtlinie "
     "unter HKLM\\SOFTWARE\\Policies\\Halvorn\\Corvane kann sie setzen)."},
    {S::Http, "407",
     "Der Proxy verlangt eine Anmeldung (HTTP 407).",
     "Die Proxy-Einstellung (netsh winhttp show proxy) pruefen und die Adresse ohne Anmeldung "
     "freigeben lassen."},
    {S::Http, "500",
     "Der Server hat einen internen Fehler gemeldet (HTTP 500).",
     "Spaeter erneut versuchen."},
    {S::Http, "502",
     "Ein Proxy oder Gateway bekam vom Server keine gueltige Antwort (HTTP 502).",
     "Spaeter erneut versuchen; bleibt es dabei, den Proxy pruefen lassen."},
    {S::Http, "503",
     "Der Server ist voruebergehend nicht verfuegbar (HTTP 503).",
     "Spaeter erneut versuchen."},
});

// A number in any of the spellings codes come in: 0x-hex, decimal, or a negative decimal as
// PowerShell prints an HRESULT.
std::optional<std::uint32_t> number_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const auto digits = text.substr(2);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }
  bool negative = text[0] == '-';
  const auto digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (value == 0 || value > 0x80000000ull) return std::nullopt;
    return static_cast<std::uint32_t>(0x100000000ull - value);
  }
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const KnownCode* find(CodeSource source, std::string_view code) {
  const auto number = number_of(code);
  for (const KnownCode& k : TABLE) {
    if (k.source != source) continue;
    if (number) {
      if (number_of(k.code) == number) return &k;
    } else if (same_text(k.code, code)) {
      return &k;
    }
  }
  return nullptr;
}

std::optional<Explanation> of(const KnownCode* k) {
  if (!k) return std::nullopt;
  return Explanation{k->cause, k->remedy};
}

bool is_code_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

std::span<const KnownCode> known_codes() { return TABLE; }

std::optional<Explanation> explain_code(CodeSource source, std::string_view code) {
  std::string_view trimmed = code;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) {
    trimmed.remove_prefix(1);
  }
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.empty()) return std::nullopt;
  if (const KnownCode* k = find(source, trimmed)) return of(k);
  if (source == CodeSource::Winget) return of(find(CodeSource::Installer, trimmed));
  return std::nullopt;
}

std::optional<Explanation> explain_code(CodeSource source, std::uint32_t code) {
  return explain_code(source, std::to_string(code));
}

std::optional<Explanation> explain_text(CodeSource source, std::string_view text) {
  // Words of letters, digits and '_' (with a leading '-' for a negative number), each tried as a
  // code: "0x8024402C:", "HRESULT: 0x80070005", "Fehler 12007.", "REBOOT_MANDATORY".
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_code_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_code_char(text[i])) ++i;
    if (start > 0 && text[start - 1] == '-' && (start < 2 || !is_code_char(text[start - 2]))) {
      --start;
    }
    const std::string_view word = text.substr(start, i - start);
    // A word that is neither a number nor a name in capitals is ordinary text.
    const bool number = number_of(word).has_value();
    const bool name = word.size() > 2 && std::all_of(word.begin(), word.end(), [](char c) {
                        return std::isupper(static_cast<unsigned char>(c)) || c == '_';
                      });
    if (!number && !name) continue;
    if (auto e = explain_code(source, word)) return e;
  }
  return std::nullopt;
}

std::optional<Explanation> explain_failure(CodeSource source, const std::exception& error) {
  if (auto* http = dynamic_cast<const platform::HttpError*>(&error);
      http && (http->code() != 0 || http->status() != 0)) {
    // By the system's code or the server's status, never by a number that only stands in the
    // text (an address's port, a size).
    if (http->code() != 0) return explain_code(CodeSource::Http, http->code());
    return explain_code(CodeSource::Http, static_cast<std::uint32_t>(http->status()));
  }
  return explain_text(source, error.what());
}

std::string explanation_log_suffix(const std::optional<Explanation>& explanation) {
  if (!explanation) return {};
  return std::string(" \xE2\x80\x93 Ursache: ") + std::string(explanation->cause) +
         " Abhilfe: " + std::string(explanation->remedy);
}

namespace {

std::string cause_and_remedy(const Explanation& explanation) {
  return "Ursache: " + std::string(explanation.cause) + "\nAbhilfe: " +
         std::string(explanation.remedy);
}

}  // namespace

std::string explanation_paragraph(const std::optional<Explanation>& explanation) {
  if (!explanation) return {};
  return "\n\n" + cause_and_remedy(*explanation);
}

std::string explained_item_paragraph(const std::string& label, const std::string& what,
                                     const std::optional<Explanation>& explanation) {
  if (!explanation) return {};
  return "\n\n" + label + ": " + what + "\n" + cause_and_remedy(*explanation);
}

}  // namespace engine
