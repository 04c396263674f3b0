/*
 * Customer import window over the work table "Wkct". The constructor empties that table, restores
 * the last path from the user settings and looks up the stored customer format; with no format
 * every input is locked. Read fills the table through ReadCustomerFile and records the inputs it
 * used in last_read_. A stacked cover hides the grid until a read lists rows, and again whenever
 * the current inputs differ from last_read_. Import writes the selected rows through
 * WriteCustomers, reloads what is left and rebuilds the session customer lists. Print builds its
 * report from ListedCustomers for the success or failure choice; covered_, format_ and the
 * selection count decide which buttons are on.
 */
#include "masterdata/ui/customer_import_window.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QStackedWidget>

#include "core/statements.h"
#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "report/ui/list_output.h"
#include "shared/strings.h"

namespace duvo::ui {

namespace {

using exchange::FileType;
using masterdata::ImportOrder;

// The user setting keeping the path of the last read (the definition's type name).
constexpr char kPathSetting[] = "CTDefIn";
// Shown both when a read lists no rows and when Import finds nothing selected.
constexpr char kNothingListed[] = "無符合條件之資料!!";

// The English locale fixes comma grouping whatever the system locale is, so 1234567 becomes
// "1,234,567".
QString Thousands(std::size_t n) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// Sizing to the widest seven-digit text plus 12 pixels keeps the counter row from shifting as
// counts grow.
void SizeCounter(QLabel* label, const QString& widest) {
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 12);
}

}  // namespace

TFrmS5ECtmIn::TFrmS5ECtmIn(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("客戶資料檔案匯入"), parent), desktop_(desktop) {
  setObjectName("TFrmS5ECtmIn");

  // File type, worksheet and path.
  auto* file_row = new QHBoxLayout;
  auto* type_box = new QGroupBox(QStringLiteral("檔案類型"), this);
  auto* type_layout = new QHBoxLayout(type_box);
  // Index order must match the FileType values, because the constructor and fileTypeChoice index
  // types_ by the cast enum.
  types_[0] = new QRadioButton(QStringLiteral("文字檔"), type_box);
  types_[1] = new QRadioButton(QStringLiteral("Excel  工作表"), type_box);
  types_[2] = new QRadioButton(QStringLiteral("DBF檔"), type_box);
  sheet_ = new QLineEdit(QStringLiteral("1"), type_box);
  sheet_->setObjectName("sheet");
  sheet_->setMaxLength(2);
  // Together with the two-character limit only 1 to 99 without zeros can be typed, so "19" is
  // accepted but "10" is not; an empty field is also accepted and later reads as sheet 0.
  sheet_->setValidator(new QRegularExpressionValidator(QRegularExpression("[1-9]*"), sheet_));
  sheet_->setMaximumWidth(40);
  type_layout->addWidget(types_[0]);
  type_layout->addWidget(types_[1]);
  type_layout->addWidget(sheet_);
  type_layout->addWidget(types_[2]);
  file_row->addWidget(type_box);

  auto* path_label = new QLabel(
      QStringLiteral("匯入路徑：<span style=\"color:red\">*</span>"), this);
  path_ = new QLineEdit(this);
  path_->setObjectName("path");
  path_->setMinimumWidth(460);
  browse_ = new QPushButton(QStringLiteral("…"), this);
  browse_->setObjectName("browse");
  browse_->setMaximumWidth(28);
  file_row->addSpacing(12);
  file_row->addWidget(path_label);
  file_row->addWidget(path_, 1);
  file_row->addWidget(browse_);
  content()->addLayout(file_row);

  // Options: ID check, old customers, order, report choice.
  auto* options = new QHBoxLayout;
  no_id_check_ = new QCheckBox(QStringLiteral("不檢核身分證/統編"), this);
  old_customer_ = new QCheckBox(QStringLiteral("舊客戶"), this);
  options->addWidget(no_id_check_);
  options->addWidget(old_customer_);
  auto* order_box = new QGroupBox(QStringLiteral("排序"), this);
  auto* order_layout = new QHBoxLayout(order_box);
  // Index order must match ImportOrder, which orderChoice casts to an index; Order maps the
  // checked button back.
  orders_[0] = new QRadioButton(QStringLiteral("不排序"), order_box);
  orders_[1] = new QRadioButton(QStringLiteral("依用戶編號"), order_box);
  orders_[2] = new QRadioButton(QStringLiteral("依統一編號"), order_box);
  for (QRadioButton* o : orders_) order_layout->addWidget(o);
  orders_[0]->setChecked(true);
  options->addWidget(order_box);
  auto* report_box = new QGroupBox(QStringLiteral("報表列印："), this);
  auto* report_layout = new QHBoxLayout(report_box);
  successes_ = new QRadioButton(QStringLiteral("成功"), report_box);
  failures_ = new QRadioButton(QStringLiteral("失敗"), report_box);
  successes_->setChecked(true);
  report_layout->addWidget(successes_);
  report_layout->addWidget(failures_);
  options->addWidget(report_box);
  options->addStretch();
  content()->addLayout(options);

  auto* counters = new QHBoxLayout;
  rows_ = new QLabel(this);
  rejected_ = new QLabel(this);
  selected_ = new QLabel(this);
  handled_ = new QLabel(this);
  SizeCounter(rows_, QStringLiteral("原資料筆數：9,999,999"));
  SizeCounter(rejected_, QStringLiteral("資料錯誤筆數：9,999,999"));
  SizeCounter(selected_, QStringLiteral("選取筆數：9,999,999"));
  SizeCounter(handled_, QStringLiteral("處理筆數：9,999,999"));
  for (QLabel* label : {rows_, rejected_, selected_, handled_}) counters->addWidget(label);
  counters->addStretch();
  content()->addLayout(counters);
  // Only shown during Import, while the write reports its progress.
  handled_->hide();

  // The model reads the work connection's table Wkct with WKPKEY as row key; the numbers are
  // column widths.
  model_ = std::make_unique<WorkTableModel>(
      *desktop.session.connectionWork, "Wkct",
      std::vector<GridColumn>{{"WKACTIVE", QStringLiteral("選取"), 4},
                              {"WKCTGRP", QStringLiteral("類別"), 4},
                              {"WKCTGRPNAME", QStringLiteral("類別名稱"), 8},
                              {"WKCTID", QStringLiteral("用戶編號"), 12},
                              {"WKCTNAME", QStringLiteral("客戶名稱"), 14},
                              {"WKCTIDNO", QStringLiteral("統編/身分字號"), 12},
                              {"WKBANKID1", QStringLiteral("轉出行總行碼"), 6},
                              {"WKBANKID2", QStringLiteral("轉出行分行碼"), 6},
                              {"WKACNO", QStringLiteral("轉出帳號"), 14},
                              {"WKRMNAME", QStringLiteral("轉出戶名"), 14},
                              {"WKREMARK", QStringLiteral("備註"), 10},
                              {"WKErrMsg", QStringLiteral("錯誤訊息"), 40}},
      "WKPKEY");
  model_->setAlertField("WKErrMsg");
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setToggleOnDoubleClick(false);  // a rejected row shows its error text instead
  grid_->setMinimumSize(1180, 440);
  // The cover keeps the grid's room, so the window has the same size before and after a read.
  cover_ = new QStackedWidget(this);
  // Page 0 is a blank placeholder and page 1 the grid; SetCovered switches between them.
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  content()->addWidget(cover_);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });

  read_ = AddButton("BtnOK", Qt::Key_F2);
  import_ = AddButton("BtnImport", Qt::Key_F5, QStringLiteral("F5：匯入"));
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(read_, &QPushButton::clicked, this, [this] { Read(); });
  connect(import_, &QPushButton::clicked, this, &TFrmS5ECtmIn::Import);
  connect(print_, &QPushButton::clicked, this, &TFrmS5ECtmIn::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(browse_, &QPushButton::clicked, this, &TFrmS5ECtmIn::Browse);
  // Toggling rows changes the selection count, which decides whether F5 and F9 are enabled.
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmS5ECtmIn::UpdateCounters);

  // A later change of a setting of the read means the list no longer shows that file.
  connect(path_, &QLineEdit::editingFinished, this, &TFrmS5ECtmIn::SettingsChanged);
  connect(sheet_, &QLineEdit::editingFinished, this, &TFrmS5ECtmIn::SettingsChanged);
  // old_customer_ is not connected because it only affects writing and is passed to
  // WriteCustomers, not to the read.
  connect(no_id_check_, &QCheckBox::clicked, this, &TFrmS5ECtmIn::SettingsChanged);
  for (QRadioButton* o : orders_) {
    connect(o, &QRadioButton::clicked, this, &TFrmS5ECtmIn::SettingsChanged);
  }
  // The report choice does not alter the read, so it only re-evaluates whether F9 can print.
  connect(successes_, &QRadioButton::clicked, this, &TFrmS5ECtmIn::UpdatePrint);
  connect(failures_, &QRadioButton::clicked, this, &TFrmS5ECtmIn::UpdatePrint);

  // The previous list is gone with the window; a new one comes with the next read.
  EmptyWorkTable(*desktop.session.connectionWork, "Wkct");
  // Reloading after emptying makes the model show zero rows before any read.
  model_->Reload();
  std::string path = Trim(desktop.user_settings.Read(kPathSetting));
  // With no stored path the field starts at CTDefIn.TXT in the home folder.
  if (path.empty()) path = S(QDir::homePath()) + "/CTDefIn.TXT";
  path_->setText(Q(path));

  format_ = exchange::UsableFormat(*desktop.session.connectionPublic, exchange::kCustomerIn);
  // Covering first keeps F5 and F9 disabled; UpdateCounters then fills the labels and returns
  // early because covered_ is true.
  SetCovered(true);
  UpdateCounters();
  SetupForm(this);
  // Without a format all inputs stay off and no file type is checked; the warning is the only
  // message of the constructor.
  if (!format_) {
    LockInputs();
    ShowMessage(this, Box::kWarning, QString::fromUtf8(exchange::kNoDefinition));
    return;
  }
  // The definition's type is the only choice: for an Excel format only types_[1] is checked and
  // enabled.
  const int type = static_cast<int>(format_->file_type);
  for (int i = 0; i < 3; ++i) {
    types_[i]->setChecked(i == type);
    types_[i]->setEnabled(i == type);
  }
  sheet_->setEnabled(format_->file_type == FileType::kExcel);
  // The definition's worksheet number replaces the default "1" for Excel only.
  if (format_->file_type == FileType::kExcel) sheet_->setText(QString::number(format_->sheet));
}

void TFrmS5ECtmIn::LockInputs() {
  for (QWidget* w : std::initializer_list<QWidget*>{types_[0], types_[1], types_[2], sheet_, path_,
                                                    browse_, no_id_check_, old_customer_,
                                                    orders_[0], orders_[1], orders_[2], successes_,
                                                    failures_}) {
    w->setEnabled(false);
  }
  read_->setEnabled(false);
  import_->setEnabled(false);
  print_->setEnabled(false);
}

ImportOrder TFrmS5ECtmIn::Order() const {
  if (orders_[1]->isChecked()) return ImportOrder::kCustomerId;
  if (orders_[2]->isChecked()) return ImportOrder::kIdNo;
  return ImportOrder::kFile;
}

TFrmS5ECtmIn::ReadSettings TFrmS5ECtmIn::Current() const {
  // Trimmed text is compared, so adding spaces around the path or sheet does not count as a
  // change.
  return {path_->text().trimmed(), sheet_->text().trimmed(), Order(), no_id_check_->isChecked()};
}

void TFrmS5ECtmIn::Browse() {
  static const QString kFilters[] = {QStringLiteral("客戶資料匯入資料檔(*.TXT *.txt)"),
                                     QStringLiteral("客戶資料匯入資料檔(*.XLS *.xls *.XLSX *.xlsx)"),
                                     QStringLiteral("客戶資料匯入資料檔(*.DBF *.dbf)")};
  // Without a format the text file filter at index 0 is used.
  const int type = format_ ? static_cast<int>(format_->file_type) : 0;
  const QString current = path_->text().trimmed();
  const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("選擇檔案"), start, kFilters[type]);
  if (path.isEmpty()) return;
  path_->setText(path);
  // setText does not emit editingFinished, so the comparison with the last read is triggered here.
  SettingsChanged();
}

QString TFrmS5ECtmIn::Counters() const {
  // Single spaces between the three labels; the tests compare against exactly this string.
  return rows_->text() + " " + rejected_->text() + " " + selected_->text();
}

void TFrmS5ECtmIn::UpdateCounters() {
  rows_->setText(QStringLiteral("原資料筆數：") + Thousands(static_cast<std::size_t>(model_->TotalRows())));
  rejected_->setText(QStringLiteral("資料錯誤筆數：") + Thousands(read_rejected_));
  selected_->setText(QStringLiteral("選取筆數：") +
                     Thousands(static_cast<std::size_t>(model_->SelectedCount())));
  // While covered SetCovered has already switched F5 and F9 off, and they stay off.
  if (covered_) return;
  import_->setEnabled(model_->SelectedCount() > 0);
  UpdatePrint();
}

void TFrmS5ECtmIn::UpdatePrint() {
  if (covered_ || !format_) {
    print_->setEnabled(false);
    return;
  }
  const std::int64_t selected = model_->SelectedCount();
  const std::int64_t others = model_->TotalRows() - selected;
  // Successes prints the selected rows and failures the rest: with 3 rows and 1 selected both
  // choices can print; with 0 selected only failures can.
  print_->setEnabled(Successes() ? selected > 0 : others > 0);
}

void TFrmS5ECtmIn::SetCovered(bool covered) {
  covered_ = covered;
  cover_->setCurrentIndex(covered ? 0 : 1);
  // F2 is on only while covered, so rereading is impossible while the grid shows the read of the
  // current settings.
  read_->setEnabled(covered && format_.has_value());
  if (covered) {
    import_->setEnabled(false);
    print_->setEnabled(false);
  } else {
    // Uncovering recomputes F5 and F9 from the selection.
    UpdateCounters();
  }
}

void TFrmS5ECtmIn::SettingsChanged() {
  // Before any successful read there is nothing to compare with.
  if (!last_read_ || !format_) return;
  const bool same = Current() == *last_read_;
  // Nothing changes when the state already fits: same settings and uncovered, or different
  // settings and covered.
  if (same == !covered_) return;
  SetCovered(!same);
}

bool TFrmS5ECtmIn::Read() {
  if (!format_) return false;
  const ReadSettings settings = Current();
  masterdata::CustomerImportOptions options;
  // The sheet number is only used for Excel; QString::toInt gives 0 for an empty field.
  options.sheet = format_->file_type == FileType::kExcel ? settings.sheet.toInt() : 0;
  options.no_id_check = settings.no_id_check;
  options.order = settings.order;
  db::Connection& work = *desktop_.session.connectionWork;
  masterdata::CustomerRead read;
  {
    // The busy guard ends before any message box is shown.
    const BusyGuard busy(this);
    read = masterdata::ReadCustomerFile(*desktop_.session.connectionPublic, work, *format_,
                                        S(settings.path), options);
  }
  if (read.refusal) {
    ShowRefusal(this, read.refusal);
    (read.refusal.field == masterdata::CustomerImportField::kSheet ? sheet_ : path_)->setFocus();
    return false;
  }
  // The setting is only written when the path differs from the stored one.
  if (S(settings.path) != Trim(desktop_.user_settings.Read(kPathSetting))) {
    desktop_.user_settings.Write(kPathSetting, S(settings.path));
  }
  read_rejected_ = read.rejected;
  // Recorded even when nothing is listed, so a later settings change is compared with this read.
  last_read_ = settings;
  // WKPKEY breaks ties between equal customer numbers or ID numbers and keeps file order
  // otherwise.
  model_->SetOrder(settings.order == ImportOrder::kCustomerId ? "WKCTID, WKPKEY"
                   : settings.order == ImportOrder::kIdNo     ? "WKCTIDNO, WKPKEY"
                                                              : "WKPKEY");
  if (read.rows == 0) {
    SetCovered(true);
    UpdateCounters();
    ShowMessage(this, Box::kInfo, QString::fromUtf8(kNothingListed));
    return false;
  }
  SetCovered(false);
  read_->setEnabled(false);
  UpdateCounters();
  // The first row is selected so the grid has a current row right after a read.
  grid_->selectRow(0);
  return true;
}

void TFrmS5ECtmIn::RowDoubleClicked(int row) {
  if (covered_) return;
  // Rejected rows carry text in WKErrMsg; they show it in a warning instead of being toggled.
  const QString error = model_->Value(row, "WKErrMsg").trimmed();
  if (!error.isEmpty()) {
    ShowMessage(this, Box::kWarning, error);
    return;
  }
  model_->Toggle(row);
}

void TFrmS5ECtmIn::Import() {
  if (covered_ || !last_read_) return;
  if (model_->SelectedCount() <= 0) {
    ShowMessage(this, Box::kInfo, QString::fromUtf8(kNothingListed));
    return;
  }
  // Both buttons stay off during the write; the SetCovered calls below turn them back on.
  import_->setEnabled(false);
  print_->setEnabled(false);
  // The duplicate callback asks the user once for each duplicate, described by the text it is
  // given.
  DuplicatePolicy duplicates(
      [this](const std::string& description) { return AskDuplicate(this, description, false); });
  masterdata::CustomerWrite result;
  {
    const BusyGuard busy(this);
    handled_->setText(QStringLiteral("處理筆數：0"));
    handled_->show();
    // The callback updates the handled counter with each progress report from the write.
    result = masterdata::WriteCustomers(
        *desktop_.session.connectionData, *desktop_.session.connectionWork, last_read_->order,
        old_customer_->isChecked(), duplicates, desktop_.clock, [this](std::size_t handled) {
          handled_->setText(QStringLiteral("處理筆數：") + Thousands(handled));
        });
    handled_->hide();
    // The session's customer lists are rebuilt from the data connection so they include the rows
    // just written.
    CustomerLists lists = BuildCustomerLists(*desktop_.session.connectionData);
    desktop_.session.state.CustomerByID = std::move(lists.by_id);
    desktop_.session.state.CustomerByName = std::move(lists.by_name);
  }
  // Reloading shows what is left after the write: rejected rows and duplicates that were not
  // overwritten.
  model_->Reload();
  if (model_->TotalRows() == 0) {
    // Nothing left to show: the window is as before the first read.
    last_read_.reset();
    read_rejected_ = 0;
    SetCovered(true);
  } else {
    SetCovered(false);
    read_->setEnabled(false);
    grid_->selectRow(0);
  }
  UpdateCounters();
  // A write error is shown first, then the closing message is always shown.
  if (!result.error.empty()) ShowMessage(this, Box::kInfo, Q(result.error));
  ShowMessage(this, Box::kInfo, QStringLiteral("處理完畢!!"));
}

report::ReportDocument TFrmS5ECtmIn::Report() const {
  const bool successes = Successes();
  // Rows follow the order of the last read, or file order when there has been none.
  const std::vector<masterdata::CustomerImportRow> rows = masterdata::ListedCustomers(
      *desktop_.session.connectionWork, last_read_ ? last_read_->order : ImportOrder::kFile,
      successes);
  report::ReportDocument doc;
  doc.company_name = desktop_.session.state.CompanyName;
  doc.title = "客戶資料匯入";
  doc.print_date_roc = desktop_.session.state.TodayROC;
  doc.signatures = false;
  // The last column shows remarks for successes and error text for failures.
  doc.columns = {{"類別", "", 10},
                 {"類別名稱", "", 20, 10},
                 {"客戶代碼", "", 22},
                 {"客戶名稱", "", 28, 14},
                 {"統一編號", "身分字號", 20},
                 {"銀行代碼", "", 20},
                 {"轉帳帳號", "", 26},
                 {"戶名", "", 28, 14},
                 {successes ? "備註" : "錯誤訊息", "", 28, 14}};
  for (const masterdata::CustomerImportRow& row : rows) {
    // Bank and branch share one cell joined by a space, e.g. "099" and "0012" give "099 0012".
    doc.rows.push_back({row.group, row.group_name, row.customer, row.name, row.id_no,
                        row.bank + " " + row.branch, row.account, row.account_name,
                        successes ? row.remark : row.error});
  }
  // The total counts the listed rows, with thousands separators.
  doc.summary = {{"筆數總計：", S(Thousands(rows.size()))}};
  return doc;
}

void TFrmS5ECtmIn::Print() {
  if (covered_) return;
  // The panel offers preview and printer and keeps its choices under this window's name.
  TPrintPanel panel(desktop_.user_settings, "TFrmS5ECtmIn",
                    {OutputKind::kPreview, OutputKind::kPrinter}, this);
  if (panel.exec() != QDialog::Accepted) return;
  // The report is only built once the output runs.
  RunListOutput(this, panel.kind(), panel.path(), {[this] { return Report(); }, {}, {}});
}

}  // namespace duvo::ui
