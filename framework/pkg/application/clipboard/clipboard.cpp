#include "framework/pkg/application/clipboard/clipboard.hpp"

#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

bool Clipboard::SetText(const std::string& text) {
  Result<bool> done = InvokeSyncWithResult(app_, [this, text] { return impl_->setText(text); });
  return done && *done;
}

std::pair<std::string, bool> Clipboard::Text() {
  Result<std::pair<std::string, bool>> read =
      InvokeSyncWithResultAndOther(app_, [this] { return impl_->text(); });
  if (!read) return {"", false};
  return *read;
}

Clipboard* ClipboardManager::clipboard() {
  std::lock_guard guard(lock_);
  if (!clipboard_) {
    auto made = app_.system().newClipboard();
    if (!made) {
      app_.handleError(errs::Wrapf(made.error(), "cannot use the clipboard"));
      return nullptr;
    }
    clipboard_ = std::make_unique<Clipboard>(app_, std::move(*made));
  }
  return clipboard_.get();
}

bool ClipboardManager::SetText(const std::string& text) {
  Clipboard* made = clipboard();
  return made != nullptr && made->SetText(text);
}

std::pair<std::string, bool> ClipboardManager::Text() {
  Clipboard* made = clipboard();
  if (made == nullptr) return {"", false};
  return made->Text();
}

}  // namespace fenro::application
