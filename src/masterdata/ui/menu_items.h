// The menu items of the master-data windows.
#ifndef DUVO_MASTERDATA_UI_MENU_ITEMS_H_
#define DUVO_MASTERDATA_UI_MENU_ITEMS_H_

#include "core/ui/desktop.h"
#include "core/ui/main_window.h"

namespace duvo::ui {

// S1A companies, S4A accounts, S4B bank codes, S5A/S5B customers, S6 holidays, S7 remarks,
// S8A-S8D code tables and key sets, S9A-S9C payment groups, group keys and members, S10 message
// codes.
void RegisterMasterDataWindows(TFrmMainZam& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_MENU_ITEMS_H_
