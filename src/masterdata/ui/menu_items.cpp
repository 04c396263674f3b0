#include "masterdata/ui/menu_items.h"

#include "authorization/ui/code_windows.h"
#include "masterdata/ui/bank_windows.h"
#include "masterdata/ui/company_windows.h"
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
}

}  // namespace duvo::ui
