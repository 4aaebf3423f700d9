#include <memory>
#include <optional>
#include <string>

#include "desktop/internal/desktop/notifications.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace koravel::desktop {

bool notificationQuestionDue(desktopApp& app) {
  if (app.cfg.NotificationChoiceMade || app.notificationPromptShowing) return false;
  if (app.session.empty() || !app.startupMode.empty() || app.quitting) return false;
  if (!app.main || !app.main->IsVisible() || app.main->IsMinimised()) return false;
  return !app.setup || !app.setup->IsVisible();
}

void toastNotifications::maybeAskForNotifications(desktopApp& app) {
  // Without the application there is no dialog to show.
  if (app.app == nullptr || !notificationQuestionDue(app)) return;
  app.notificationPromptShowing = true;
  askForNotifications(app);
}

void toastNotifications::askForNotifications(desktopApp& app) {
  std::shared_ptr<fenro::application::MessageDialog> question = app.app->Dialog.Question();
  question->SetTitle(std::string(kQuestionTitle))
      .SetMessage(std::string(kQuestionMessage))
      .AttachToWindow(app.main);
  // The buttons run on the main thread, which must not wait for the loop's queue: they only note
  // the answer, and the task that showed the question hands it on.
  auto answer = std::make_shared<fenro::conc::Guarded<std::optional<bool>>>();
  const auto note = [answer](bool yes) { return [answer, yes] { *answer->Lock() = yes; }; };
  question->AddButton("Yes")->OnClick(note(true));
  question->AddButton("No")->OnClick(note(false)).SetAsDefault().SetAsCancel();
  spawn([this, &app, question, answer] {
    question->Show();
    const std::optional<bool> given = *answer->Lock();
    // Waits for room: a lost answer would keep the question marked as showing for the run.
    app.enqueueWaiting({.inspect = [this, given](desktopApp& a) { answerQuestion(a, given); }});
  });
}

// No answer: the question could not be shown; it is asked again on the next occasion.
void toastNotifications::answerQuestion(desktopApp& app, std::optional<bool> answer) {
  app.notificationPromptShowing = false;
  if (!answer || app.quitting || app.cfg.NotificationChoiceMade) return;
  if (fenro::Result<> saved = saveNotificationChoice(app, *answer); !saved) {
    reportNotificationError(app, saved.error());
    return;
  }
  if (*answer) authorizeNotifications(app, nullptr);
}

}  // namespace koravel::desktop
