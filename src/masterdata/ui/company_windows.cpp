#include "masterdata/ui/company_windows.h"

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include "core/app_state.h"
#include "core/statements.h"
#include "masterdata/reference_rows.h"
#include "shared/strings.h"

namespace duvo::ui {

// The company editor. It builds its fields from the defs table into fields_, a map keyed by
// column. loaded_ holds the values as loaded, plus COID and CORMBRNO_LAST, and Track compares
// against it to enable Save only when something differs. Save sends Form() to AddCompany or
// UpdateCompany. An add may need a second call after the overwrite question.
TFrmS1AcpE::TFrmS1AcpE(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("公司資料設定"), parent), desktop_(desktop) {
  setObjectName("TFrmS1AcpE");
  auto* form = form_ = new QFormLayout;
  // Each entry gives the column, its caption, its maximum length and the characters allowed.
  const FieldDef defs[] = {
      {"CONAME", "公司名稱：*", 50, Big5LineEdit::Chars::kAny, false},
      {"CORMBRNO", "分行代碼：*", 4, Big5LineEdit::Chars::kDigits, false},
      {"COIDNO", "統一編號：*", 10, Big5LineEdit::Chars::kAlnum, true},
      {"COCPNO", "委託單位代號：*", 8, Big5LineEdit::Chars::kAlnum, true},
      {"COBUSMAN", "負責人：", 50, Big5LineEdit::Chars::kAny, false},
      {"COOWNER", "聯絡人：", 50, Big5LineEdit::Chars::kAny, false},
      {"COTEL", "聯絡電話：", 15, Big5LineEdit::Chars::kAny, false},
      {"COEXT", "分機 #：", 5, Big5LineEdit::Chars::kDigits, false},
      {"COFAX", "傳真電話：", 15, Big5LineEdit::Chars::kAny, false},
      {"COADDRTAX", "發票地址：", 50, Big5LineEdit::Chars::kAny, false},
      {"COADDRMAIL", "郵寄地址：", 50, Big5LineEdit::Chars::kAny, false},
  };
  for (const auto& def : defs) {
    Big5LineEdit* edit = MakeField(def, this);
    fields_[def.column] = edit;
    // The branch row gets a picker button. The tax-number row gets the 不檢核 box, whose state
    // becomes skip_id_check in Form().
    if (std::string(def.column) == "CORMBRNO") {
      auto* row = new QHBoxLayout;
      auto* pick = new QPushButton(QStringLiteral("…"), this);
      row->addWidget(edit);
      row->addWidget(pick);
      connect(pick, &QPushButton::clicked, this, &TFrmS1AcpE::PickBranch);
      form->addRow(QString::fromUtf8(def.caption), row);
    } else if (std::string(def.column) == "COIDNO") {
      auto* row = new QHBoxLayout;
      skip_ = new QCheckBox(QStringLiteral("不檢核"), this);
      row->addWidget(edit);
      row->addWidget(skip_);
      form->addRow(QString::fromUtf8(def.caption), row);
    } else {
      form->addRow(QString::fromUtf8(def.caption), edit);
    }
    if (std::string(def.column) == "COTEL" || std::string(def.column) == "COFAX") {
      // A telephone number: digits, parentheses and dashes; other keys are dropped.
      edit->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9()\\-]*")), edit));
    }
    // Every edit re-checks whether anything differs from the loaded values.
    connect(edit, &QLineEdit::textChanged, this, [this] { Track(); });
  }
  backup_ = new QCheckBox(QStringLiteral("資料庫自動備份"), this);
  form->addRow(QString(), backup_);
  serial_ = new QLineEdit(this);
  serial_->setMaxLength(7);
  serial_->installEventFilter(new DigitKeyFilter(this));
  form->addRow(QStringLiteral("授權交易序號起號："), serial_);
  content()->addLayout(form);
  connect(backup_, &QCheckBox::toggled, this, [this] { Track(); });
  connect(serial_, &QLineEdit::textChanged, this, [this] { Track(); });
  // A non-empty serial is padded with zeros to seven digits, so "42" becomes "0000042".
  connect(serial_, &QLineEdit::editingFinished, this, [this] {
    QString text = serial_->text().trimmed();
    if (!text.isEmpty()) serial_->setText(text.rightJustified(7, '0'));
  });
  // A branch that is not one of the home bank's goes back to the previous value.
  connect(fields_["CORMBRNO"], &QLineEdit::editingFinished, this, [this] {
    QLineEdit* branch = fields_["CORMBRNO"];
    const std::string code = Trim(S(branch->text()));
    if (code.empty()) return;
    if (FindBranchName(code).empty()) branch->setText(Q(loaded_["CORMBRNO_LAST"]));
    loaded_["CORMBRNO_LAST"] = S(branch->text());
  });
  // The mailing address defaults to the tax address only while it is blank.
  connect(fields_["COADDRTAX"], &QLineEdit::editingFinished, this, [this] {
    if (fields_["COADDRMAIL"]->text().trimmed().isEmpty()) {
      fields_["COADDRMAIL"]->setText(fields_["COADDRTAX"]->text());
    }
  });
  save_ = AddButton("BtnSave", Qt::Key_F2);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(save_, &QPushButton::clicked, this, &TFrmS1AcpE::Save);
  connect(exit, &QPushButton::clicked, this, [this] {
    // An enabled Save button means there are unsaved changes, so leaving asks first.
    if (save_->isEnabled() && !ConfirmDiscard(this)) return;
    Leave();
  });
  SetupForm(this);
}

// The name comes from the home bank's branches, and an empty result is taken as an unknown branch.
std::string TFrmS1AcpE::FindBranchName(const std::string& code) const {
  return BranchName(*desktop_.session.connectionPublic, HomeBankCode(), code);
}

masterdata::CompanyForm TFrmS1AcpE::Form() const {
  masterdata::CompanyForm f;
  // COID comes from loaded_, which is empty in add mode. The field texts are passed untrimmed.
  f.values["COID"] = loaded_.count("COID") ? loaded_.at("COID") : std::string();
  for (const auto& [column, edit] : fields_) f.values[column] = S(edit->text());
  f.COBACKUP = backup_->isChecked();
  f.skip_id_check = skip_->isChecked();
  f.serial_start = S(serial_->text());
  return f;
}

void TFrmS1AcpE::Track() {
  // Any text in the serial counts as a change. The field texts are trimmed before they are
  // compared with the loaded values.
  bool changed = backup_->isChecked() != loaded_backup_ || !serial_->text().trimmed().isEmpty();
  for (const auto& [column, edit] : fields_) {
    auto it = loaded_.find(column);
    if (Trim(S(edit->text())) != (it == loaded_.end() ? std::string() : it->second)) changed = true;
  }
  save_->setEnabled(changed);
}

void TFrmS1AcpE::OpenAdd() {
  add_mode_ = true;
  SetTitle(QStringLiteral("公司資料設定　新　增"));
  loaded_.clear();
  loaded_backup_ = false;
  for (auto& [column, edit] : fields_) edit->clear();
  backup_->setChecked(false);
  skip_->setChecked(false);
  serial_->clear();
  form_->setRowVisible(serial_, true);
  fields_["COIDNO"]->setReadOnly(false);
  fields_["COIDNO"]->setStyleSheet(QString());
  save_->setEnabled(false);
  fields_["CONAME"]->setFocus();
}

// A company that is not found loads as empty fields. The tax number is read-only only when the
// desktop's service is kNone.
void TFrmS1AcpE::OpenEdit(const std::string& coid) {
  add_mode_ = false;
  SetTitle(QStringLiteral("公司資料設定　維　護"));
  const std::optional<masterdata::CompanyForm> stored =
      masterdata::LoadCompany(*desktop_.session.connectionPublic, coid);
  loaded_.clear();
  loaded_["COID"] = coid;
  for (auto& [column, edit] : fields_) {
    const std::string value = stored ? stored->Get(column) : std::string();
    loaded_[column] = value;
    edit->setText(Q(value));
  }
  // The loaded branch becomes the value an unknown branch falls back to.
  loaded_["CORMBRNO_LAST"] = loaded_["CORMBRNO"];
  loaded_backup_ = stored && stored->COBACKUP;
  backup_->setChecked(loaded_backup_);
  skip_->setChecked(false);
  serial_->clear();
  // The serial start exists only for a new company: its caption goes with it.
  form_->setRowVisible(serial_, false);
  fields_["COIDNO"]->setReadOnly(desktop_.service == ServiceKind::kNone);
  fields_["COIDNO"]->setStyleSheet("color: blue;");
  save_->setEnabled(false);
  fields_["CONAME"]->setFocus();
  fields_["CONAME"]->selectAll();
}

// Each item is "branch name" for a branch of the home bank, so the first four characters are the
// branch code. A picked branch also becomes the fallback value.
void TFrmS1AcpE::PickBranch() {
  QStringList items;
  for (const masterdata::BankRecord& b :
       masterdata::BranchesOf(*desktop_.session.connectionPublic, HomeBankCode())) {
    items << Q(b.BKBRANCH + " " + b.BKNAME);
  }
  QLineEdit* branch = fields_["CORMBRNO"];
  const int i = PickFromList(this, QStringLiteral("分行代碼"), items, branch->text(), 0, 4);
  if (i >= 0) {
    branch->setText(items[i].left(4));
    loaded_["CORMBRNO_LAST"] = S(branch->text());
  }
}

void TFrmS1AcpE::Save() {
  // Maps a field named in a refusal to the column whose edit takes the focus.
  static const std::map<masterdata::CompanyField, const char*> kFocus = {
      {masterdata::CompanyField::kName, "CONAME"},
      {masterdata::CompanyField::kBranch, "CORMBRNO"},
      {masterdata::CompanyField::kTaxNumber, "COIDNO"},
      {masterdata::CompanyField::kCode, "COCPNO"}};
  masterdata::CompanyForm form = Form();
  AppState& state = desktop_.session.state;
  if (add_mode_) {
    masterdata::CompanyAddOptions options;
    masterdata::CompanyAdd r =
        masterdata::AddCompany(*desktop_.session.connectionPublic, state.AppDir,
                               desktop_.session.db_key, form, options, desktop_.clock);
    // Yes sets overwrite and No sets keep_existing, and then the add is run again with that
    // answer.
    if (r.needs_overwrite_answer) {
      if (AskYesNo(this, Box::kNotice, Q(r.message))) {
        options.overwrite = true;
      } else {
        options.keep_existing = true;
      }
      r = masterdata::AddCompany(*desktop_.session.connectionPublic, state.AppDir,
                                 desktop_.session.db_key, form, options, desktop_.clock);
      if (r.ok && options.keep_existing) {
        // The row is added and the file found there serves it; nothing was set up anew, so
        // no success is claimed and the form stays as it was.
        save_->setEnabled(false);
        return;
      }
    }
    // A full company list resets the form. The form is then validated again to find the field to
    // focus; the serial is not in fields_, so it is focused separately.
    if (!r.ok) {
      ShowMessage(this, Box::kNotice, Q(r.message));
      if (r.company_list_full) OpenAdd();
      masterdata::CompanyCheck check = masterdata::ValidateCompany(form, true);
      auto it = kFocus.find(check.field);
      if (it != kFocus.end()) fields_[it->second]->setFocus();
      if (check.field == masterdata::CompanyField::kSerial) serial_->setFocus();
      return;
    }
    ShowMessage(this, Box::kInfo, Q(r.message));
    OpenAdd();
    return;
  }
  masterdata::CompanyCheck check =
      masterdata::UpdateCompany(*desktop_.session.connectionPublic, form);
  if (check) {
    ShowRefusal(this, check);
    auto it = kFocus.find(check.field);
    if (it != kFocus.end()) fields_[it->second]->setFocus();
    return;
  }
  // When the edited company is the one in use, the session's name and upper-cased code follow the
  // change.
  if (form.values["COID"] == state.CompanyID) {
    state.CompanyName = form.Get("CONAME");
    state.CompanyCode = ToUpperAscii(form.Get("COCPNO"));
  }
  // Reloading resets loaded_ to the saved values, which disables Save.
  OpenEdit(form.values["COID"]);
}

TFrmS1AcpG::TFrmS1AcpG(Desktop& desktop, QWidget* parent)
    : TFrmTableList(QStringLiteral("公司資料設定"), *desktop.session.connectionPublic,
                    db::DbKind::kPublic, "Company",
                    {{"COID", QStringLiteral("代碼"), 4},
                     {"CONAME", QStringLiteral("名稱"), 37},
                     {"COIDNO", QStringLiteral("統一編號"), 12}},
                    "COID", parent) {
  setObjectName("TFrmS1AcpG");
  editor_ = new TFrmS1AcpE(desktop, this);
  on_add = [this] {
    editor_->OpenAdd();
    editor_->exec();
  };
  // The key is ignored, and the company is taken from the COID of the current row.
  on_edit = [this](std::int64_t) {
    editor_->OpenEdit(S(CurrentValue("COID")));
    editor_->exec();
  };
  // Outside a service, the company in use cannot be deleted. DeleteCompany returns an empty string
  // on success, or otherwise the reason for refusing.
  on_delete = [this, &desktop](std::int64_t) {
    const std::string coid = S(CurrentValue("COID"));
    const bool service = desktop.service != ServiceKind::kNone;
    if (!service && coid == desktop.session.state.CompanyID) {
      ShowMessage(this, Box::kWarning, QStringLiteral("此公司正使用中, 不可刪除!!"));
      return false;
    }
    if (!ConfirmDelete(this)) return false;
    const std::string refused =
        masterdata::DeleteCompany(*desktop.session.connectionPublic, desktop.session.state.AppDir,
                                  coid, desktop.session.state.CompanyID, service);
    if (!refused.empty()) {
      ShowMessage(this, Box::kWarning, Q(refused));
      return false;
    }
    return true;
  };
  SetupForm(this);
}

}  // namespace duvo::ui
