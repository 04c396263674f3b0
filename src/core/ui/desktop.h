// What the windows of the desktop program share: the running session, the clock, the user's
// remembered settings and the installation's login settings.
#ifndef DUVO_CORE_UI_DESKTOP_H_
#define DUVO_CORE_UI_DESKTOP_H_

#include <QString>
#include <functional>

#include "core/clock.h"
#include "core/settings_store.h"
#include "core/session.h"

namespace duvo::ui {

struct Desktop {
  Desktop(Session& s, const Clock& c, SettingsStore& settings, LoginSettings l)
      : session(s), clock(c), user_settings(settings), login(std::move(l)) {}

  Session& session;
  const Clock& clock;
  SettingsStore& user_settings;
  LoginSettings login;
  ServiceKind service = ServiceKind::kNone;
  // Where to find the user manual and the upgrade tool (empty: the default places).
  QString manual_path;
  QString upgrade_program;
  // Rebuilds the main window's menu (after the user's own rights may have changed).
  std::function<void()> rebuild_menu;
  // The exit backup, run before the program ends (leaving the main window, logging out, the
  // upgrade); `pending_upgrade` when the upgrade asked for it. True when the program may end.
  // Unset: leaving is always allowed.
  std::function<bool(bool pending_upgrade)> exit_backup;
};

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_DESKTOP_H_
