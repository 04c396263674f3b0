// The main menu: every item with its caption, the window it opens and the rule that shows it
// for a user's rights in the current company.
#ifndef DUVO_ACCESS_MENU_H_
#define DUVO_ACCESS_MENU_H_

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "access/login.h"

namespace duvo {

struct MenuItemDef {
  std::string id;
  std::string parent;  // empty for the menu bar
  std::string caption;
  bool company_required = false;
};

// In menu order (a parent before its items).
const std::vector<MenuItemDef>& MenuItems();
const MenuItemDef* FindMenuItem(std::string_view id);

inline constexpr char kNoCompanyNotice[] =
    "目前無選定公司，請至【系統管理(S)】 -> 【3.公司選用切換】選擇公司，\n"
    "若無公司可以選擇請先建立公司。";

struct MenuRights {
  ServiceKind service = ServiceKind::kNone;
  bool admin = false;
  bool URSYSNEW = false;
  bool URSYSMOD = false;
  bool URPFNEW = false;
  bool URPFAPROVE = false;
};

// Reads UADMFG and the URight row of the user and company (all false when there is none).
MenuRights LoadMenuRights(db::Connection& pub, std::string_view user_id,
                          std::string_view company_id, ServiceKind service);

// The items to show. `available` tells whether an item's window exists in this build; items
// without one stay hidden, and a submenu is shown only when one of its items is.
std::set<std::string> VisibleMenuItems(const MenuRights& rights,
                                       const std::function<bool(const std::string&)>& available);

// True when the rights allow the item (its window taken as present): what a CLI command that does
// the work of a menu item checks.
bool MayUse(const MenuRights& rights, std::string_view id);

}  // namespace duvo

#endif  // DUVO_ACCESS_MENU_H_
