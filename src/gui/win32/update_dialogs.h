// The self-update's two dialogs: the offer of a newer version and the download's progress. Both
// are modal top-level windows owned by the main window, not resizable, in the colours of the
// current theme.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>

#include "gui/ui.h"

namespace gui::win32 {

inline constexpr wchar_t UPDATE_OFFER_CLASS_NAME[] = L"CorvaneUpdateOffer";
inline constexpr wchar_t UPDATE_DOWNLOAD_CLASS_NAME[] = L"CorvaneUpdateDownload";

struct DialogLook {
  UINT dpi = 96;
  HICON icon_big = nullptr, icon_small = nullptr;
  std::function<void(const std::exception&)> report;
  // Places the finished dialog while it is still hidden.
  std::function<void(HWND)> place;
};

// Returns the user's choice once the dialog is closed; the owner takes no input meanwhile.
Ui::UpdateOfferChoice run_update_offer_window(HWND owner, const Ui::UpdateOfferRequest& request,
                                              const DialogLook& look);

// Shown and modal when it returns; modal until close().
std::shared_ptr<Ui::DownloadDialog> open_download_window(
    HWND owner, const Ui::DownloadDialogRequest& request, const DialogLook& look);

}  // namespace gui::win32
