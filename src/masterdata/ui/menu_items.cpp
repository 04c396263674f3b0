/*
 * Fills the main window registry with one opener per master-data menu key; most are generic Opener
 * objects holding the registry's and desktop's addresses, and one is a hand-written lambda that
 * checks for data before it opens its window.
 */
#include "masterdata/ui/menu_items.h"

#include "core/ui/form_conventions.h"
#include "masterdata/ui/bank_windows.h"
#include "masterdata/ui/company_windows.h"
#include "masterdata/ui/customer_import_window.h"
#include "masterdata/ui/customer_windows.h"
#include "masterdata/ui/mailing_window.h"
#include "masterdata/ui/master_windows.h"

namespace duvo::ui {

void RegisterMasterDataWindows(WindowRegistry& main, Desktop& desktop) {
  main.Register("S1A", Opener<TFrmS1AcpG>(&main, &desktop));
  main.Register("S4A", Opener<TFrmS4AAcNoG>(&main, &desktop));
  main.Register("S4B", Opener<TFrmS4BBkIdG>(&main, &desktop));
  main.Register("S6", Opener<TFrmS8HolidayG>(&main, &desktop));
  main.Register("S7", Opener<TFrmS9RemarkG>(&main, &desktop));
  main.Register("S10", Opener<TFrmErrMsgDownLoad>(&main, &desktop));
  main.Register("S5A",
                Opener<TFrmS5ACmE>(&main, &desktop, std::string(), std::vector<std::string>()));
  // Captures both by reference, so the registry and the desktop must outlive this callable; when
  // the session's connection holds no customer, it shows a warning and opens nothing.
  main.Register("S5B", [&main, &desktop] {
    if (!masterdata::AnyCustomer(*desktop.session.connectionData)) {
      ShowMessage(main.host(), Box::kWarning, QStringLiteral("無可維護資料!"));
      return;
    }
    TFrmS5ACmG window(desktop, main.host());
    window.exec();
  });
  main.Register("S5C", Opener<TFrmS5CCtmP>(&main, &desktop));
  main.Register("S5D", Opener<TFrmS5ECtmIn>(&main, &desktop));
}

}  // namespace duvo::ui
