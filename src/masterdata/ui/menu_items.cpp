#include "masterdata/ui/menu_items.h"

#include "authorization/ui/code_windows.h"
#include "authorization/ui/group_windows.h"
#include "core/ui/form_conventions.h"
#include "masterdata/ui/bank_windows.h"
#include "masterdata/ui/company_windows.h"
#include "masterdata/ui/customer_windows.h"
#include "masterdata/ui/master_windows.h"

namespace duvo::ui {
namespace {

template <typename Window, typename... Args>
std::function<void()> Opener(TFrmMainZam* main, Desktop* desktop, Args... args) {
  return [main, desktop, args...] {
    Window window(*desktop, args..., main);
    window.exec();
  };
}

}  // namespace

void RegisterMasterDataWindows(TFrmMainZam& main, Desktop& desktop) {
  main.Register("S1A", Opener<TFrmS1AcpG>(&main, &desktop));
  main.Register("S4A", Opener<TFrmS4AAcNoG>(&main, &desktop));
  main.Register("S4B", Opener<TFrmS4BBkIdG>(&main, &desktop));
  main.Register("S6", Opener<TFrmS8HolidayG>(&main, &desktop));
  main.Register("S7", Opener<TFrmS9RemarkG>(&main, &desktop));
  main.Register("S8A", Opener<TFrmS01ABG>(&main, &desktop, 2));
  main.Register("S8B", Opener<TFrmS01ABG>(&main, &desktop, 0));
  main.Register("S8C", Opener<TFrmS01ABG>(&main, &desktop, 1));
  main.Register("S8D", Opener<TFrmS8DSetG>(&main, &desktop));
  main.Register("S10", Opener<TFrmErrMsgDownLoad>(&main, &desktop));
  main.Register("S5A",
                Opener<TFrmS5ACmE>(&main, &desktop, std::string(), std::vector<std::string>()));
  main.Register("S5B", [&main, &desktop] {
    if (desktop.session.connectionData->Scalar("SELECT COUNT(*) FROM CTBASE").AsInt() == 0) {
      ShowMessage(&main, Box::kWarning, QStringLiteral("無可維護資料!"));
      return;
    }
    TFrmS5ACmG window(desktop, &main);
    window.exec();
  });
  main.Register("S9A", Opener<TFrmS8DCustGroupG>(&main, &desktop));
  main.Register("S9B", Opener<TFrmS8ECustGroupKeyG>(&main, &desktop));
  main.Register("S9C", [&main, &desktop] {
    if (desktop.session.connectionData->Scalar("SELECT COUNT(*) FROM GRPKEYSET").AsInt() == 0) {
      ShowMessage(&main, Box::kNotice,
                  QStringLiteral("請先設定至少一組群組鍵值，才能進行此操作。"));
      return;
    }
    // Building the customer list of a large company takes a moment.
    ShowBusyPanel(&main, true);
    TFrmS5ECustGrpSet window(desktop, &main);
    ShowBusyPanel(&main, false);
    window.exec();
  });
}

}  // namespace duvo::ui
