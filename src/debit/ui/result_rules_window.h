// The result-code rules: the window that keeps them, the question after a result import, and
// the report of a run.
#ifndef DUVO_DEBIT_UI_RESULT_RULES_WINDOW_H_
#define DUVO_DEBIT_UI_RESULT_RULES_WINDOW_H_

#include <QComboBox>
#include <QTableWidget>
#include <string>
#include <vector>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "debit/result_rules.h"

namespace duvo::ui {

// The rule table of the company: one row per code, its actions and, for a retry, its delay and
// limit. F2 saves the whole table (after checking it), F3 adds a row with the code chosen from
// the message codes, F4 removes the current row.
class TFrmN0AcmPayRule : public TFrmBase {
  Q_OBJECT
 public:
  explicit TFrmN0AcmPayRule(Desktop& desktop, QWidget* parent = nullptr);

  QTableWidget* grid() const { return grid_; }
  QComboBox* codeList() const { return codes_; }
  // The rules as the grid holds them.
  std::vector<debit::ResultRule> Rules() const;
  // Adds a row for the code (the list's choice when empty); false when it is there already.
  bool AddRule(const QString& code = {});
  bool Save();

 private:
  void Load();
  void AddRow(const debit::ResultRule& rule);
  void FollowAction(int row);
  Desktop& desktop_;
  QComboBox* codes_;
  QTableWidget* grid_;
  bool changed_ = false;
};

// The lines of a run of the rules, with F9 for the printed report.
class TFrmN0AcmPayRuleReport : public TFrmBase {
  Q_OBJECT
 public:
  TFrmN0AcmPayRuleReport(Desktop& desktop, debit::RuleRun run, QWidget* parent = nullptr);
  QTableWidget* grid() const { return grid_; }

 private:
  Desktop& desktop_;
  debit::RuleRun run_;
  QTableWidget* grid_;
};

// After a result import (debit date `pay_date`, the lines in WkAcmPay): when the company has
// rules that would act on the file's failures, shows the counts and asks kApplyRulesQuestion;
// on Yes applies them, sends the notices and shows the report. True when the rules were applied.
bool OfferResultRules(QWidget* window, Desktop& desktop, const std::string& pay_date);

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_RESULT_RULES_WINDOW_H_
