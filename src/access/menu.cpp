/*
 * Decides which main-menu items a user sees. Each item is paired with a rights rule in one static
 * table, listed so that a parent comes before its items. Service logins ignore these rules and
 * take a fixed set of IDs instead. VisibleMenuItems first filters by rule or fixed set. It then
 * keeps a leaf only when its window is available, and a submenu only when one of its items is
 * shown. Finally it drops anything whose parent ended up hidden. MayUse runs the same filter with
 * every window present, so a CLI command is allowed exactly where the menu would show its item.
 */
#include "access/menu.h"

#include <map>

#include "shared/strings.h"

namespace duvo {
namespace {

using Rule = std::function<bool(const MenuRights&)>;

bool Always(const MenuRights&) { return true; }
bool Admin(const MenuRights& r) { return r.admin; }
bool SysNew(const MenuRights& r) { return r.URSYSNEW; }
bool AdminOrSysNew(const MenuRights& r) { return r.admin || r.URSYSNEW; }
bool PfNew(const MenuRights& r) { return r.URPFNEW; }
bool PfAprove(const MenuRights& r) { return r.URPFAPROVE; }
// True for a user with any of the three company rights, which is what the About menu requires.
bool AnyRight(const MenuRights& r) { return r.URSYSNEW || r.URPFNEW || r.URPFAPROVE; }
// The bank-account item is the only one that URSYSMOD unlocks, and it also accepts URSYSNEW.
bool AccountRight(const MenuRights& r) { return r.URSYSNEW || r.URSYSMOD; }

struct Entry {
  MenuItemDef def;
  Rule rule;
};

// Built once on first use; MenuItems, FindMenuItem and VisibleMenuItems all read this one table,
// so its order, parents before children, drives the menu order and the passes below.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {{"MumP", "", "繳費管理(&P)"}, PfNew},
      {{"P00", "MumP", "&1.扣款資料設定"}, PfNew},
      {{"P00A", "P00", "&A.扣款資料 新增"}, PfNew},
      {{"P00B", "P00", "&B.扣款資料 維護"}, PfNew},
      {{"P01", "MumP", "&2.扣款資料轉銀行"}, PfNew},
      {{"P02", "MumP", "&3.扣款資料複製"}, PfNew},
      {{"P03", "MumP", "&4.扣款資料回饋"}, PfNew},
      {{"P04", "MumP", "&5.扣款資料查詢"}, PfNew},
      {{"P05", "MumP", "&6.扣款資料匯出匯入"}, PfNew},
      {{"P06", "MumP", "&7.ACH扣款資料匯入"}, PfNew},
      // Administrators' items of the bill menu (shown to those who also have the debit right).
      {{"P07", "MumP", "&8.檔案收發紀錄", true}, Admin},
      {{"P08", "MumP", "&9.回應代碼規則", true}, Admin},
      {{"MumR", "", "委託授權(&R)"}, PfAprove},
      {{"R1", "MumR", "&1. 委託授權檔轉銀行"}, PfAprove},
      {{"R2", "MumR", "&2. 授權核印檔回饋"}, PfAprove},
      {{"R4", "MumR", "&3.委託授權查詢  "}, PfAprove},
      {{"R4A", "R4", "&A. 客戶委託查詢"}, PfAprove},
      {{"R4B", "R4", "&B. 授權明細查詢"}, PfAprove},
      {{"R3", "MumR", "&4. ACH授權檔匯入"}, PfAprove},
      {{"MumS", "", " 系 統 管 理 (&S) "}, AdminOrSysNew},
      {{"S1", "MumS", "&1.基本設定"}, Always},
      {{"S1A", "S1", "&A.公司　　　設定"}, Admin},
      {{"S1B", "S1", "&B.使用者　　設定"}, Admin},
      {{"S1C", "S1", "&C.密碼　　　變更"}, Always},
      {{"S1D", "S1", "&D.密碼規則　設定"}, Admin},
      {{"S2", "MumS", "&2.資料庫維護"}, Always},
      {{"S2A", "S2", "&A.資料庫　重整"}, SysNew},
      {{"S2B", "S2", "&B.資料庫　備份"}, SysNew},
      {{"S2C", "S2", "&C.資料庫　回存"}, AdminOrSysNew},
      {{"S2D", "S2", "&D.資料庫　密碼設定"}, Admin},
      {{"S3", "MumS", "&3.公司選用切換"}, Always},
      {{"S4", "MumS", "&4.往來銀行　　管理"}, Always},
      {{"S4A", "S4", "&A.銀行帳號　　設定", true}, AccountRight},
      {{"S4B", "S4", "&B.參加行代碼　設定"}, SysNew},
      {{"S5", "MumS", "&5.客戶資料　　管理"}, Always},
      {{"S5A", "S5", "&A.客戶資料　新增", true}, SysNew},
      {{"S5B", "S5", "&B.客戶資料　維護", true}, SysNew},
      {{"S5C", "S5", "&C.郵寄資料　印錄", true}, SysNew},
      {{"S5D", "S5", "&D.客戶資料　匯入", true}, SysNew},
      {{"S6", "MumS", "&6.例假日　　　設定"}, SysNew},
      {{"S7", "MumS", "&7.備註摘要        設定"}, SysNew},
      {{"S8", "MumS", "&8.全國繳費        設定"}, Admin},
      {{"S8A", "S8", "&A.轉帳類別    設定"}, Admin},
      {{"S8B", "S8", "&B.繳費類別    設定"}, Admin},
      {{"S8C", "S8", "&C.費用代號    設定"}, Admin},
      {{"S8D", "S8", "&D.組別代號設定", true}, Admin},
      {{"S9", "MumS", "&9.客戶群組設定"}, SysNew},
      {{"S9A", "S9", "&A.繳費群組設定", true}, SysNew},
      {{"S9B", "S9", "&B.群組鍵值設定", true}, SysNew},
      {{"S9C", "S9", "&C.客戶群組設定", true}, SysNew},
      {{"S10", "MumS", "1&0.訊息代碼下載"}, SysNew},
      {{"SA", "MumS", "&A.套版格式定義"}, SysNew},
      {{"SAS", "SA", "&S.印表機基準點調整"}, SysNew},
      {{"SAA", "SA", "&A.郵遞標籤　　定義"}, SysNew},
      {{"SB", "MumS", "&B.資料格式定義"}, AdminOrSysNew},
      {{"MumH", "", " 關     於  (&H) "}, AnyRight},
      {{"H1", "MumH", "&1.關　於"}, AnyRight},
      {{"H3", "MumH", "&2.執行更新程式"}, AnyRight},
      {{"H2", "MumH", "&3.操作手冊"}, AnyRight},
      {{"MumQ", "", " 結     束  (&Q) "}, Always},
      {{"Q1", "MumQ", "&1.結  束"}, Always},
      {{"Q2", "MumQ", "&2.登  出"}, Always},
  };
  return entries;
}

// The fixed menu of the service logins.
const std::set<std::string>& ServiceItems(ServiceKind kind) {
  // Items a service login sees, whatever its flags; entries outside these sets stay hidden even
  // when their rule would allow them.
  static const std::set<std::string> office = {
      "MumS", "S1",  "S1A", "S1B", "S1D", "S3", "S5", "S5D", "S8", "S8A", "S8B", "S8C",
      "S8D",  "S9",  "S9A", "S9B", "S9C", "SB", "MumH", "H1", "MumQ", "Q1", "Q2"};
  // The branch login gets everything the office login has plus database restore, database password
  // and the bank-account items.
  static const std::set<std::string> branch = [] {
    std::set<std::string> s = office;
    s.insert({"S2", "S2C", "S2D", "S4", "S4A"});
    return s;
  }();
  return kind == ServiceKind::kBranch ? branch : office;
}

}  // namespace

const std::vector<MenuItemDef>& MenuItems() {
  // Copies only the definitions out of the entries, keeping their order, so callers never see the
  // rules.
  static const std::vector<MenuItemDef> items = [] {
    std::vector<MenuItemDef> v;
    for (const Entry& e : Entries()) v.push_back(e.def);
    return v;
  }();
  return items;
}

// Linear search; the pointer refers into the static vector and stays valid for the program's life,
// and is nullptr for an unknown ID.
const MenuItemDef* FindMenuItem(std::string_view id) {
  for (const MenuItemDef& item : MenuItems()) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

MenuRights LoadMenuRights(db::Connection& pub, std::string_view user_id,
                          std::string_view company_id, ServiceKind service) {
  MenuRights rights;
  rights.service = service;
  // A service login is treated as an administrator with no company rights; its menu comes from the
  // fixed sets anyway.
  if (service != ServiceKind::kNone) {
    rights.admin = true;
    return rights;
  }
  std::unique_ptr<db::Row> user =
      pub.QueryOne("SELECT UADMFG FROM UserInfo WHERE UID = ?", {std::string(user_id)});
  // A missing user row leaves the administrator flag false.
  rights.admin = user && user->Bool("UADMFG");
  std::unique_ptr<db::Row> row = pub.QueryOne(
      "SELECT * FROM URight WHERE URUID = ? AND URCOID = ?",
      {std::string(user_id), std::string(company_id)});
  if (row) {
    rights.URSYSNEW = row->Bool("URSYSNEW");
    rights.URSYSMOD = row->Bool("URSYSMOD");
    rights.URPFNEW = row->Bool("URPFNEW");
    // Read only when the row has that column, so a URight row without it counts as no approval
    // right.
    rights.URPFAPROVE = row->Has("URPFAPROVE") && row->Bool("URPFAPROVE");
  }
  return rights;
}

std::set<std::string> VisibleMenuItems(const MenuRights& rights,
                                       const std::function<bool(const std::string&)>& available) {
  // Marks every ID that some entry names as its parent; those are the submenus, and all other IDs
  // are leaves.
  std::map<std::string, bool> has_children;
  for (const Entry& e : Entries()) {
    if (!e.def.parent.empty()) has_children[e.def.parent] = true;
  }
  std::set<std::string> allowed;
  for (const Entry& e : Entries()) {
    bool ok = rights.service != ServiceKind::kNone ? ServiceItems(rights.service).count(e.def.id) > 0
                                                   : e.rule(rights);
    if (ok) allowed.insert(e.def.id);
  }
  // Leaves need their window; a submenu needs a shown item. Walk from the end so items are
  // decided before their parents.
  std::set<std::string> visible;
  const auto& entries = Entries();
  // Children follow their parent in the table, so walking backwards decides every item before its
  // submenu. For example, S4 with only S4A allowed is shown only if S4A was made visible first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string& id = it->def.id;
    if (!allowed.count(id)) continue;
    if (has_children.count(id)) {
      bool any = false;
      for (const Entry& child : entries) {
        if (child.def.parent == id && visible.count(child.def.id)) any = true;
      }
      if (any) visible.insert(id);
    } else if (available(id)) {
      visible.insert(id);
    }
  }
  // An item under a hidden menu cannot be reached: drop it too (parents come first).
  for (const Entry& e : entries) {
    if (!e.def.parent.empty() && !visible.count(e.def.parent)) visible.erase(e.def.id);
  }
  return visible;
}

bool MayUse(const MenuRights& rights, std::string_view id) {
  // Builds the whole visible set for each call, so an item is allowed only when every menu above
  // it is allowed too.
  return VisibleMenuItems(rights, [](const std::string&) { return true; }).count(std::string(id)) > 0;
}

}  // namespace duvo
