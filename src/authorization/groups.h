// Payment groups, their group keys and the customers that belong to them.
#ifndef DUVO_AUTHORIZATION_GROUPS_H_
#define DUVO_AUTHORIZATION_GROUPS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/statements.h"

namespace duvo::authorization {

// The fields of the group and group-key windows a refusal can point at.
enum class GroupField { kNone, kCode, kName, kSetId };

struct [[nodiscard]] GroupSave {
  bool ok = false;
  std::string message;  // "提示視窗"; on success "存檔成功"
  GroupField field = GroupField::kNone;  // where the focus goes after a refusal
};

GroupSave SaveGroup(db::Connection& data, bool add_mode, const std::string& code,
                    const std::string& name);
// Why the group list may not delete the group (empty: it may, after "確定刪除？").
[[nodiscard]] Refusal<GroupField> GroupListDeleteRefusal(db::Connection& data,
                                                         const std::string& code);
// Why the group edit window may not delete it.
[[nodiscard]] Refusal<GroupField> GroupEditDeleteRefusal(db::Connection& data,
                                                         const std::string& code);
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
[[nodiscard]] Refusal<GroupField> GroupKeyAddRefusal(db::Connection& data);
GroupSave SaveGroupKey(db::Connection& data, bool add_mode, std::int64_t pkind,
                       const std::string& group, const std::string& setid,
                       const std::string& remark);
std::string DeleteGroupKey(db::Connection& data, std::int64_t pkind);

// The customer filter of the assignment window: class ("全部" for all), which date
// (false: CTKEYDATE, true: CTUPDATEDATE) and ROC dates (seven digits, empty for open).
// The group an edit window shows after deleting `code`: the next code, else the first.
[[nodiscard]] std::optional<std::string> GroupAfterDelete(db::Connection& data,
                                                          const std::string& code);
// The group before (delta < 0) or after `code`.
[[nodiscard]] std::optional<std::string> StepGroup(db::Connection& data, const std::string& code,
                                                   int delta);

// A key set as a group key shows it.
struct KeySetSummary {
  std::string SETID, SETNAME, ACTIN, TRNTYPE, PAYTYPE, PAYCODE;
};
[[nodiscard]] std::vector<KeySetSummary> KeySetSummaries(db::Connection& data);
[[nodiscard]] std::optional<KeySetSummary> KeySetBySetId(db::Connection& data,
                                                         const std::string& setid);
struct GroupKeyRecord {
  std::string GRPCODE, SETID, REMARK;
};
[[nodiscard]] std::optional<GroupKeyRecord> LoadGroupKey(db::Connection& data, std::int64_t pkind);
// The group key an edit window shows after a delete (the first by group code).
[[nodiscard]] std::optional<std::int64_t> FirstGroupKey(db::Connection& data);
// The group key before (delta < 0) or after `group`, passing over keys whose group has
// customers (those cannot be edited).
[[nodiscard]] std::optional<std::int64_t> StepGroupKey(db::Connection& data,
                                                       const std::string& group, int delta);
[[nodiscard]] bool AnyGroupKey(db::Connection& data);
// The codes of the groups that have a key, in order.
[[nodiscard]] std::vector<std::string> GroupKeyCodes(db::Connection& data);
// The customer classes in use, in order.
[[nodiscard]] std::vector<std::string> CustomerClasses(db::Connection& data);

Filter CustomerFilter(const std::string& customer_class, bool by_update_date,
                      const std::string& start_roc, const std::string& end_roc);

// Makes a customer a member of a group: the CTGRP row when missing and, when the member has no
// state row (CTGRPDETAIL) in the group yet, one with the group's payment type, the old-customer
// flag given and the verification carried over from another group of the same payment type.
// An existing state row is left as it is; true when one was added.
bool JoinGroup(db::Connection& data, const std::string& group, const std::string& customer,
               const std::string& key_date, bool old_customer);

// The bank's answer to a member's authorization request.
struct VerificationAnswer {
  bool verified = false;
  std::string reply_code;  // RECODE
  std::string reply_text;  // REMSG, the code's text
  std::string date;        // REDATE, Gregorian yyyyMMdd
  std::string batch;       // REPNO, the request's batch id
  std::string pay_type;    // the request's payment type
};
// Puts the answer on the member's state row: VerifyFg is the outcome, CopyEDFg is cleared (the
// request is answered), the reply fields are the answer's, and OldCustFg follows the outcome when
// the row's payment type is the request's. Whether the member was verified before (for the log),
// or nothing when the member has no state row in that group.
[[nodiscard]] std::optional<bool> RecordVerification(db::Connection& data, const std::string& group,
                                                     const std::string& customer,
                                                     const VerificationAnswer& answer);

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
