// Payment groups, their group keys and the customers that belong to them.
#ifndef DUVO_AUTHORIZATION_GROUPS_H_
#define DUVO_AUTHORIZATION_GROUPS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/statements.h"

namespace duvo::authorization {

struct GroupSave {
  bool ok = false;
  std::string message;  // "提示視窗"; on success "存檔成功"
  bool focus_code = false;
};

GroupSave SaveGroup(db::Connection& data, bool add_mode, const std::string& code,
                    const std::string& name);
// Why the group list may not delete the group (empty: it may, after "確定刪除？").
std::string GroupListDeleteRefusal(db::Connection& data, const std::string& code);
// Why the group edit window may not delete it.
std::string GroupEditDeleteRefusal(db::Connection& data, const std::string& code);
// Deletes the group in a transaction ("資料刪除時發生錯誤！" on failure).
std::string DeleteGroup(db::Connection& data, const std::string& code);

bool GroupHasCustomers(db::Connection& data, const std::string& group);

struct GroupChoice {
  std::string GRPCODE;
  std::string GRPNAME;
};
// Groups that have no group key yet, in code order.
std::vector<GroupChoice> GroupsWithoutKey(db::Connection& data);
// Why the group-key list cannot add ("已無群組可以設定，請檢核。", "未設定組別代碼，請檢核。").
std::string GroupKeyAddRefusal(db::Connection& data);
GroupSave SaveGroupKey(db::Connection& data, bool add_mode, std::int64_t pkind,
                       const std::string& group, const std::string& setid,
                       const std::string& remark);
std::string DeleteGroupKey(db::Connection& data, std::int64_t pkind);

// The customer filter of the assignment window: class ("全部" for all), which date
// (false: CTKEYDATE, true: CTUPDATEDATE) and ROC dates (seven digits, empty for open).
Filter CustomerFilter(const std::string& customer_class, bool by_update_date,
                      const std::string& start_roc, const std::string& end_roc);

// The member list of a group, kept in the scratch table WKCTGRP until saved.
class MemberList {
 public:
  MemberList(db::Connection& data, db::Connection& work) : data_(data), work_(work) {}

  void Load(const std::string& group, const std::function<void()>& keep_responding = {});
  // Adds a customer unless already a member; true when added.
  bool Add(const std::string& customer);
  // Adds every customer the filter (over CTBASE, as CustomerFilter gives it) lets through that
  // is not yet a member; returns how many were added. Streams the customers, so a list of any
  // size stays within memory; keep_responding runs every few hundred customers.
  std::size_t AddAll(const Filter& filter, const std::function<void()>& keep_responding = {});
  // The question to ask before removing (verified or copied member), or empty.
  std::string RemovalQuestion(const std::string& customer) const;
  void Remove(const std::string& customer);
  // include_answered: also members that are verified or copied.
  void RemoveAll(bool include_answered);
  // Writes the list to CTGRP and CTGRPDETAIL (one transaction): removed members lose their
  // membership and state row; new members get a state row whose verification carries over from
  // another group of the same payment type.
  void Save();

  const std::string& group() const { return group_; }
  bool modified() const { return modified_; }
  std::size_t size() const;

 private:
  db::Connection& data_;
  db::Connection& work_;
  std::string group_;
  bool modified_ = false;
};

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_GROUPS_H_
