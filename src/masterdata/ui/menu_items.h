// The menu items of the master-data windows.
#ifndef DUVO_MASTERDATA_UI_MENU_ITEMS_H_
#define DUVO_MASTERDATA_UI_MENU_ITEMS_H_

#include "core/ui/desktop.h"
#include "core/ui/window_registry.h"

namespace duvo::ui {

// S1A companies, S4A accounts, S4B bank codes, S5A/S5B customers, S6 holidays, S7 remarks,
// S10 message codes.
void RegisterMasterDataWindows(WindowRegistry& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_MENU_ITEMS_H_
