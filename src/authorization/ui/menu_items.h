// The menu items of the code tables, key sets and payment groups.
#ifndef DUVO_AUTHORIZATION_UI_MENU_ITEMS_H_
#define DUVO_AUTHORIZATION_UI_MENU_ITEMS_H_

#include "core/ui/desktop.h"
#include "core/ui/window_registry.h"

namespace duvo::ui {

// S8A-S8D code tables and key sets, S9A-S9C payment groups, group keys and members, R1 the
// authorization file to the bank.
void RegisterAuthorizationWindows(WindowRegistry& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_MENU_ITEMS_H_
