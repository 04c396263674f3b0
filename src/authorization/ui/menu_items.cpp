/*
 * Binds each authorization menu code to a callable on the window registry. Most entries use Opener
 * with the registry, the desktop and, for the three TFrmS01ABG entries, an int that differs per
 * code (2, 0 and 1 for S8A to S8C). R1 calls a free function with the host widget. S9C and R3
 * first ask AnyGroupKey on the session's connection data and show a notice instead of a window
 * when it finds none; both then run their window modally with exec().
 */
#include "authorization/ui/menu_items.h"

#include <optional>

#include "authorization/ach_auth.h"
#include "authorization/groups.h"
#include "authorization/ui/auth_result_window.h"
#include "authorization/ui/auth_send_window.h"
#include "authorization/ui/auth_query_windows.h"
#include "authorization/ui/ach_auth_window.h"
#include "authorization/ui/code_windows.h"
#include "authorization/ui/group_windows.h"
#include "core/ui/form_conventions.h"

namespace duvo::ui {

void RegisterAuthorizationWindows(WindowRegistry& main, Desktop& desktop) {
  main.Register("S8A", Opener<TFrmS01ABG>(&main, &desktop, 2));
  main.Register("S8B", Opener<TFrmS01ABG>(&main, &desktop, 0));
  main.Register("S8C", Opener<TFrmS01ABG>(&main, &desktop, 1));
  main.Register("S8D", Opener<TFrmS8DSetG>(&main, &desktop));
  main.Register("R1", [&main, &desktop] { OpenTFrmS01CAPROBK(desktop, main.host()); });
  main.Register("R2", Opener<TFrmS01EAPROBR>(&main, &desktop));
  main.Register("R4A", Opener<TFrmS01FAPROQ>(&main, &desktop));
  main.Register("R4B", Opener<TFrmS01FAPROQB>(&main, &desktop));
  main.Register("S9A", Opener<TFrmS8DCustGroupG>(&main, &desktop));
  main.Register("S9B", Opener<TFrmS8ECustGroupKeyG>(&main, &desktop));
  // The lambdas keep references to main and desktop, so both must outlive the registered entries.
  main.Register("S9C", [&main, &desktop] {
    if (!authorization::AnyGroupKey(*desktop.session.connectionData)) {
      ShowMessage(main.host(), Box::kNotice,
                  QStringLiteral("請先設定至少一組群組鍵值，才能進行此操作。"));
      return;
    }
    // Building the customer list of a large company takes a moment.
    std::optional<BusyGuard> busy(std::in_place, main.host());
    TFrmS5ECustGrpSet window(desktop, main.host());
    // The guard is ended before exec(), so it covers only building the window and not the time the
    // user spends in it.
    busy.reset();
    window.exec();
  });
  main.Register("R3", [&main, &desktop] {
    if (!authorization::AnyGroupKey(*desktop.session.connectionData)) {
      ShowMessage(main.host(), Box::kNotice,
                  QString::fromUtf8(authorization::kAchAuthNeedsGroupKey));
      return;
    }
    TFrmS01DAPROBKR window(desktop, main.host());
    window.exec();
  });
}

}  // namespace duvo::ui
