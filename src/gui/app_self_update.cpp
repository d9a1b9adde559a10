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

namespace gui {

namespace {
constexpr const char* CHECK_UNAVAILABLE =
    "Update-Pruefung nicht moeglich (keine Verbindung oder Server nicht erreichbar).";
constexpr const char* ALREADY_CURRENT = "Du verwendest bereits die aktuelle Version.";
constexpr const char* DOWNLOAD_FAILED = "Update-Download fehlgeschlagen:\n";
constexpr const char* DOWNLOAD_TEXT = "Update wird heruntergeladen \xe2\x80\xa6";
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
                            const update_client::DownloadProgress& progress) {
    update_client::download_installer(url, dest, progress);
  };
  e.verify_installer = [](const std::string& path,
                          const std::string& publisher) -> std::shared_ptr<void> {
    return std::shared_ptr<platform::VerifiedFile>(
        platform::VerifiedFile::verify(path, publisher));
  };
  e.remove_file = [](const std::string& path) { platform::remove_file(path); };
  e.executable_path = [] { return platform::final_path(platform::own_executable_path()); };
  e.temp_folder = [] { return platform::known_folder(platform::KnownFolder::Temp); };
  e.publisher = [] { return engine::INSTALLER_PUBLISHER.value(); };
  e.start_detached = [](const engine::Command& cmd, const std::string& working_dir) {
    engine::_start_detached(cmd, working_dir);
  };
  return e;
}

void App::_background_update_check(bool manual) {
  const SelfUpdateEngine& engine = services_.self_update;
  if (!engine.check_for_update) return;
  std::optional<update_client::UpdateOffer> offer;
  try {
    offer = engine.check_for_update(std::string(APP_VERSION));
  } catch (const engine::UpdateCheckUnavailable&) {
    if (manual) post([this] { ui_.show_error(CHECK_UNAVAILABLE); });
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
  const std::string url = info.url;
  start_worker([this, dlg, url] {
    const SelfUpdateEngine& engine = services_.self_update;
    std::string failure;
    try {
      const std::string path = engine.prepare_installer_path();
      int shown = 0;
      engine.download_installer(
          url, path, [this, dlg, &shown](std::uint64_t read, std::uint64_t total) {
            if (total == 0) return;
            // In whole percent; a body longer than it said stops at 100.
            const std::uint64_t pct = read >= total ? 100 : read * 100 / total;
            if (static_cast<int>(pct) == shown) return;
            shown = static_cast<int>(pct);
            post([dlg, pct] { dlg->set_progress(static_cast<int>(pct)); });
          });
      const std::string publisher = engine.publisher();
      std::shared_ptr<void> verified;
      try {
        verified = engine.verify_installer(path, publisher);
      } catch (...) {
        engine.remove_file(path);
        throw;
      }
      post([this, dlg, path, publisher, verified] {
        _verified_installer = verified;
        _installer_publisher = publisher;
        _launch_installer_and_exit(dlg, path);
      });
      return;
    } catch (const std::exception& e) {
      failure = e.what() +
                engine::explanation_paragraph(engine::explain_failure(engine::CodeSource::Http, e));
    } catch (...) {
      failure = "unbekannter Fehler";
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
  const std::string publisher =
      _installer_publisher.empty() ? engine.publisher() : _installer_publisher;
  // A failure to start is not caught: the program then stays, and the user is told.
  try {
    engine.start_detached(
        engine::installer_handoff_powershell(engine.executable_path(), installer_path, publisher),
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
