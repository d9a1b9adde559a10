// The self-update: the check against the version server, the offer, the download and the hand-off
// to the installer.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/errors.h"
#include "engine/explanations.h"
#include "engine/installer_handoff.h"
#include "gui/app.h"
#include "gui/constants.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "update_client/update_client.h"

namespace gui {

namespace {
constexpr const char* CHECK_UNAVAILABLE =
    "Update-Pruefung nicht moeglich (keine Verbindung oder Server nicht erreichbar).";
constexpr const char* ALREADY_CURRENT = "Du verwendest bereits die aktuelle Version.";
constexpr const char* DOWNLOAD_FAILED = "Update-Download fehlgeschlagen:\n";
constexpr const char* DOWNLOAD_TEXT = "Update wird heruntergeladen \xe2\x80\xa6";
constexpr const char* NO_PUBLISHER_KEY =
    "In diesem Corvane ist kein Schluessel des Herausgebers hinterlegt, daher nimmt das "
    "Selbst-Update keinen Installer an. Die neue Version von Hand installieren (Corvane_Setup.exe "
    "oder Corvane.msi); eine Firma, die selbst signiert, nennt ihren Schluessel in der Richtlinie "
    "InstallerPublisherKeySha256.";

// A failure of the check wraps the one that caused it; the explanation belongs to that cause.
std::optional<engine::Explanation> explain_self_update_failure(const std::exception& e) {
  if (const auto* unavailable = dynamic_cast<const engine::UpdateCheckUnavailable*>(&e);
      unavailable && unavailable->cause()) {
    try {
      std::rethrow_exception(unavailable->cause());
    } catch (const std::exception& cause) {
      if (auto explanation = engine::explain_failure(engine::CodeSource::Http, cause)) {
        return explanation;
      }
    } catch (...) {
    }
  }
  return engine::explain_failure(engine::CodeSource::Http, e);
}
}  // namespace

SelfUpdateEngine real_self_update_engine() {
  SelfUpdateEngine e;
  e.check_for_update = [](const std::string& current) {
    return update_client::check_for_update(current);
  };
  e.prepare_installer_path = [] {
    return platform::join_path(engine::prepare_update_folder(), engine::INSTALLER_FILE_NAME);
  };
  e.download_installer = [](const std::string& url, const std::string& dest,
                            const update_client::DownloadProgress& progress,
                            const std::string& expected_sha256) {
    return update_client::download_installer(url, dest, progress, {}, expected_sha256);
  };
  e.verify_installer = [](const std::string& path, const std::string& publisher,
                          const std::vector<std::string>& keys) {
    // Without a key any certificate of that name would do: the one thing this check is not for.
    if (keys.empty()) throw platform::SignatureError(NO_PUBLISHER_KEY);
    std::shared_ptr<platform::VerifiedFile> file = platform::VerifiedFile::verify(path, publisher, keys);
    return SelfUpdateEngine::VerifiedInstaller{file, file->product_version()};
  };
  e.remove_file = [](const std::string& path) { platform::remove_file(path); };
  e.executable_path = [] { return platform::final_path(platform::own_executable_path()); };
  e.temp_folder = [] { return platform::known_folder(platform::KnownFolder::Temp); };
  e.publisher = [] { return engine::INSTALLER_PUBLISHER.value(); };
  e.publisher_keys = [] { return engine::installer_publisher_keys(); };
  e.start_detached = [](const engine::Command& cmd, const std::string& working_dir) {
    engine::_start_detached(cmd, working_dir);
  };
  e.release_network = [] { update_client::release_network(); };
  return e;
}

void App::_schedule_update_check() {
  ui_.after(UPDATE_CHECK_AFTER_IDLE_MS,
            [this] { start_worker([this] { _background_update_check(false); }); });
}

void App::_background_update_check(bool manual) {
  const SelfUpdateEngine& engine = services_.self_update;
  if (!engine.check_for_update) return;
  // Whatever the check's outcome, the window needs WinHTTP no more until the next request: a
  // download or another check still running keeps it (platform/delay_load.h).
  struct Release {
    const SelfUpdateEngine& engine;
    ~Release() {
      try {
        if (engine.release_network) engine.release_network();
      } catch (...) {
      }
    }
  } release{engine};
  std::optional<update_client::UpdateOffer> offer;
  try {
    offer = engine.check_for_update(std::string(APP_VERSION));
  } catch (const engine::UpdateCheckUnavailable& e) {
    // At start too: an administrator who wonders why no offer ever comes finds the reason here.
    const auto explanation = explain_self_update_failure(e);
    post_log(std::string("Update-Pruefung nicht moeglich: ") + e.what() +
             engine::explanation_log_suffix(explanation));
    if (manual) {
      post([this, text = std::string(CHECK_UNAVAILABLE) + "\n\n" + e.what() +
                         engine::explanation_paragraph(explanation)] { ui_.show_error(text); });
    }
    return;
  }
  if (!offer) {
    if (manual) post([this] { ui_.show_info(ALREADY_CURRENT); });
    return;
  }
  if (!manual) {
    std::optional<std::string> skipped;
    try {
      if (services_.settings.get_skipped_update_version) {
        skipped = services_.settings.get_skipped_update_version();
      }
    } catch (const std::exception&) {
      // A skip that cannot be read is no skip: the offer is shown rather than lost.
    }
    if (skipped && *skipped == offer->version) return;
  }
  post([this, info = *offer] { _show_update_dialog(info); });
}

void App::_manual_check_for_update() {
  start_worker([this] { _background_update_check(true); });
}

void App::_show_update_dialog(const update_client::UpdateOffer& info) {
  Ui::UpdateOfferRequest request;
  request.heading = "Eine neue Version ist verfügbar: " + info.version;
  request.version_line = "Version: " + std::string(APP_VERSION) + " -> " + info.version;
  request.notes = info.notes;
  request.skip_button = "Diese Version überspringen";
  request.later_button = "Später";
  request.update_button = "Jetzt aktualisieren";
  request.place = [this](Dialog& dlg) { _center_over_parent(dlg); };
  switch (ui_.run_update_offer_dialog(request)) {
    case Ui::UpdateOfferChoice::skip:
      services_.settings.save_skipped_update_version(info.version);
      break;
    // Nothing is saved, so the next check can offer the same version again.
    case Ui::UpdateOfferChoice::later:
      break;
    case Ui::UpdateOfferChoice::update:
      _download_and_run_update(info);
      break;
  }
}

void App::_download_and_run_update(const update_client::UpdateOffer& info) {
  if (_guard_busy()) return;
  // Two offers may be open at once (the automatic and a manual check): the second one's download
  // would remake the folder the first one is writing into.
  if (_update_downloading) {
    ui_.show_info("Es laeuft bereits ein Vorgang - bitte warten.");
    return;
  }
  Ui::DownloadDialogRequest request;
  request.text = DOWNLOAD_TEXT;
  request.maximum = 100;
  request.place = [this](Dialog& dlg) { _center_over_parent(dlg); };
  std::shared_ptr<Ui::DownloadDialog> dlg = ui_.open_download_dialog(request);
  _update_downloading = true;
  start_worker([this, dlg, info] {
    const SelfUpdateEngine& engine = services_.self_update;
    std::string failure, log_line;
    try {
      // Without a key to judge the signer by, nothing would be accepted: not worth a download.
      const std::vector<std::string> keys =
          engine.publisher_keys ? engine.publisher_keys() : std::vector<std::string>{};
      if (keys.empty()) throw platform::SignatureError(NO_PUBLISHER_KEY);
      const std::string path = engine.prepare_installer_path();
      int shown = 0;
      const std::string sha256 = engine.download_installer(
          info.url, path,
          [this, dlg, &shown](std::uint64_t read, std::uint64_t total) {
            if (total == 0) return;
            // In whole percent; a body longer than it said stops at 100.
            const std::uint64_t pct = read >= total ? 100 : read * 100 / total;
            if (static_cast<int>(pct) == shown) return;
            shown = static_cast<int>(pct);
            post([dlg, pct] { dlg->set_progress(static_cast<int>(pct)); });
          },
          info.sha256);
      const std::string publisher = engine.publisher();
      SelfUpdateEngine::VerifiedInstaller verified;
      try {
        verified = engine.verify_installer(path, publisher, keys);
        update_client::refuse_downgrade(verified.version, APP_VERSION);
      } catch (...) {
        verified = {};
        engine.remove_file(path);
        throw;
      }
      post([this, dlg, path, check = engine::HandoffCheck{publisher, keys, sha256},
            hold = verified.hold] {
        _verified_installer = hold;
        _handoff_check = check;
        _launch_installer_and_exit(dlg, path);
      });
      return;
    } catch (const std::exception& e) {
      const auto explanation = explain_self_update_failure(e);
      failure = e.what() + engine::explanation_paragraph(explanation);
      log_line = std::string("Update-Download fehlgeschlagen: ") + e.what() +
                 engine::explanation_log_suffix(explanation);
    } catch (...) {
      failure = "unbekannter Fehler";
      log_line = "Update-Download fehlgeschlagen: unbekannter Fehler";
    }
    post_log(log_line);
    try {
      if (engine.release_network) engine.release_network();
    } catch (...) {
    }
    post([this, dlg, failure] {
      dlg->close();
      _update_downloading = false;
      ui_.show_error(DOWNLOAD_FAILED + failure);
    });
  });
}

void App::_launch_installer_and_exit(const std::shared_ptr<Ui::DownloadDialog>& dlg,
                                     const std::string& installer_path) {
  dlg->close();
  _update_downloading = false;
  const SelfUpdateEngine& engine = services_.self_update;
  // A failure to start is not caught: the program then stays, and the user is told.
  try {
    engine.start_detached(
        engine::installer_handoff_powershell(engine.executable_path(), installer_path, _handoff_check),
        engine.temp_folder());
  } catch (const std::exception& e) {
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_SELF_UPDATE);
    record.title = "Corvane-Update";
    record.result = std::string(engine::HISTORY_RESULT_FAILED);
    record.message = "Der Installer konnte nicht gestartet werden: " + std::string(e.what());
    _record_history(std::move(record));
    _write_event(engine::EventKind::SelfUpdateHandoff, platform::EventType::Error,
                 "Der Installer konnte nicht gestartet werden:\n" + std::string(e.what()),
                 {{"self_update", "start", installer_path}});
    throw;
  }
  _write_event(engine::EventKind::SelfUpdateHandoff, platform::EventType::Information,
               "Corvane wird beendet und der Installer gestartet: " + installer_path);
  {
    engine::HistoryRecord record;
    record.source = std::string(engine::HISTORY_SOURCE_SELF_UPDATE);
    record.title = "Corvane-Update";
    record.result = std::string(engine::HISTORY_RESULT_STARTED);
    record.message = "Installer gestartet: " + installer_path;
    _record_history(std::move(record));
  }
  try {
    if (services_.save_geometry) services_.save_geometry(ui_.geometry());
  } catch (...) {
    // The installer is on its way: the program must end all the same.
  }
  // Destroying the window ends the event loop, and the program with exit code 0.
  ui_.destroy();
}

}  // namespace gui
