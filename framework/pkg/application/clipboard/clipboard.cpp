/*
 * Sends clipboard work to the main thread and waits for its result. The manager creates the
 * clipboard on first use and keeps it; its lock covers that creation only, and is released before
 * the work is dispatched.
 */
#include "framework/pkg/application/clipboard/clipboard.hpp"

namespace fenro::application {

bool Clipboard::SetText(const std::string& text) {
  Result<bool> done =
      InvokeSyncWithResult(mainThread_, [this, text] { return impl_->setText(text); });
  // False both when the dispatch fails and when the platform refuses the text.
  return done && *done;
}

std::pair<std::string, bool> Clipboard::Text() {
  Result<std::pair<std::string, bool>> read =
      InvokeSyncWithResultAndOther(mainThread_, [this] { return impl_->text(); });
  if (!read) return {"", false};
  return *read;
}

Clipboard* ClipboardManager::clipboard() {
  // Held while the clipboard is made, so threads racing for the first use share one.
  std::lock_guard guard(lock_);
  if (!clipboard_) {
    auto made = host_.newClipboard();
    if (!made) {
      // Nothing is stored on failure, so the next call tries again and reports again.
      host_.reportError(errs::Wrapf(made.error(), "cannot use the clipboard"));
      return nullptr;
    }
    clipboard_ = std::make_unique<Clipboard>(host_.mainThread(), std::move(*made));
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
