/*
 * Lists the bank files recorded in the file register and lets the clerk filter them, check one
 * against disk and print them. A kind combo and two ROC date fields build a FileFilter, and List
 * queries the register through the session's data connection into rows_. The grid, the count label
 * and the detail label are all filled from rows_, which is the one piece of state the methods
 * share. The grid's current row picks the entry that ShowDetails shows and CheckCurrent checks
 * against its stored hash. Report and Print hand the same rows_ to the debit report builders, so
 * what is printed is whatever the last List left.
 */
#include "debit/ui/file_register_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>

#include "core/dates.h"
#include "core/ui/print_panel.h"
#include "debit/file_register.h"
#include "report/ui/list_output.h"

namespace duvo::ui {

namespace {

// The grid's columns: the cells of debit::FileRegisterCells up to the hash, which the grid
// shortens (the whole of it stands under the grid for the current row).
constexpr int kGridColumns = 10;
// Index of the hash cell. List shortens this column and adds a tooltip to it, so it must stay
// below kGridColumns.
constexpr int kHashColumn = 9;
// Starting pixel widths, in grid order. The last column also stretches to fill the space left
// (setStretchLastSection below).
constexpr int kWidths[kGridColumns] = {150, 110, 200, 80, 95, 60, 110, 80, 60, 150};

}  // namespace

TFrmFileRegister::TFrmFileRegister(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("檔案收發紀錄"), parent), desktop_(desktop) {
  setObjectName("TFrmFileRegister");
  AppState& state = desktop.session.state;
  auto* filter = new QHBoxLayout;
  kind_ = new QComboBox(this);
  kind_->setObjectName("kind");
  kind_->addItem(QStringLiteral("全部"), QString());
  // Each kind's code is kept as item data and its caption is what the clerk sees. List reads the
  // code back through currentData, not the text.
  for (const std::string& k : FileKinds()) kind_->addItem(Q(FileKindCaption(k)), Q(k));
  // Both date fields take the session's holiday list and the desktop clock.
  from_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  to_ = new RocDateField(&state.HolidayList, &desktop.clock, this);
  from_->setObjectName("from");
  to_->setObjectName("to");
  filter->addWidget(new QLabel(QStringLiteral("檔案種類："), this));
  filter->addWidget(kind_);
  filter->addSpacing(24);
  filter->addWidget(new QLabel(QStringLiteral("紀錄日期："), this));
  filter->addWidget(from_);
  filter->addWidget(new QLabel(QStringLiteral("至"), this));
  filter->addWidget(to_);
  filter->addStretch();
  content()->addLayout(filter);

  table_ = new QTableWidget(0, kGridColumns, this);
  table_->setObjectName("grid");
  QStringList captions;
  // The captions are the first kGridColumns entries of debit::FileRegisterCaptions, so that list
  // must hold at least ten.
  for (int i = 0; i < kGridColumns; ++i) captions << Q(debit::FileRegisterCaptions()[i]);
  table_->setHorizontalHeaderLabels(captions);
  for (int i = 0; i < kGridColumns; ++i) table_->setColumnWidth(i, kWidths[i]);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  // The grid is read-only and selects one whole row at a time. That row is the one ShowDetails and
  // CheckCurrent act on.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setMinimumSize(1200, 430);
  content()->addWidget(table_);

  details_ = new QLabel(this);
  details_->setObjectName("details");
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details_->setWordWrap(true);
  // Leaves room for three text lines plus 8 pixels (path, hash and message), so the layout does
  // not jump as the clerk moves between rows.
  details_->setMinimumHeight(details_->fontMetrics().height() * 3 + 8);
  content()->addWidget(details_);
  count_ = new QLabel(this);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(count_);
  content()->addLayout(bottom);
  // Any move of the current cell refreshes the detail label. This includes the move List makes
  // after refilling the grid.
  connect(table_, &QTableWidget::currentCellChanged, this, [this] { ShowDetails(); });

  QPushButton* query = AddButton("BtnQuery", Qt::Key_F2, QStringLiteral("F2：查詢"));
  QPushButton* check = AddButton("BtnCheck", Qt::Key_F3, QStringLiteral("F3：檢查檔案"));
  QPushButton* print = AddButton("BtnPrint", Qt::Key_F9);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(query, &QPushButton::clicked, this, [this] { List(); });
  connect(check, &QPushButton::clicked, this, [this] { CheckCurrent(); });
  connect(print, &QPushButton::clicked, this, &TFrmFileRegister::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  SetupForm(this);
  // Lists once with the starting filter values, so the window opens already filled.
  List();
}

bool TFrmFileRegister::List() {
  FileFilter filter;
  filter.kind = S(kind_->currentData().toString());
  const struct {
    RocDateField* field;
    std::string* day;
  } dates[] = {{from_, &filter.from}, {to_, &filter.to}};
  for (const auto& d : dates) {
    const std::string digits = S(d.field->digits());
    // A blank field leaves that end of the range unset.
    if (digits.empty()) continue;
    *d.day = DateStrTx(digits, kDateRocYYYMMDD, kDateAdYYYYMMDD);
    // An empty result from DateStrTx means the digits did not convert. Returning here, before the
    // query, leaves rows_ and the grid holding the previous listing.
    if (d.day->empty()) {
      ShowMessage(this, Box::kWarning, QStringLiteral("日期錯誤"));
      d.field->edit()->setFocus();
      return false;
    }
  }
  {
    // The busy state lasts only as long as the query; the grid is filled after it ends.
    const BusyGuard busy(this);
    rows_ = ListRegisteredFiles(*desktop_.session.connectionData, filter);
  }
  // Setting the count to zero first drops every item of the old listing, so no stale cell survives
  // in the new rows.
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    // Each row must give at least kGridColumns cells, because the loop indexes up to 9.
    const std::vector<std::string> cells = debit::FileRegisterCells(rows_[r]);
    for (int c = 0; c < kGridColumns; ++c) {
      QString text = Q(cells[c]);
      // For example, a 64-character SHA-256 hex string shows as its first 16 characters followed
      // by an ellipsis. The full value stays in the tooltip and in the detail label.
      if (c == kHashColumn && text.size() > 16) text = text.left(16) + QStringLiteral("…");
      auto* item = new QTableWidgetItem(text);
      if (c == 5 || c == 6) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c == kHashColumn) item->setToolTip(Q(cells[c]));
      table_->setItem(r, c, item);
    }
  }
  count_->setText(QStringLiteral("筆數：") +
                  QLocale(QLocale::English).toString(static_cast<qlonglong>(rows_.size())));
  // Making row 0 current fires currentCellChanged and so ShowDetails. An empty listing has no
  // current row.
  if (!rows_.empty()) table_->setCurrentCell(0, 0);
  // F3 and F9 are disabled when nothing is listed, so neither a check nor a print runs on an empty
  // grid.
  ButtonForKey(Qt::Key_F3)->setEnabled(!rows_.empty());
  ButtonForKey(Qt::Key_F9)->setEnabled(!rows_.empty());
  // Called directly as well, so the detail label is cleared when the listing comes back empty.
  ShowDetails();
  return true;
}

void TFrmFileRegister::ShowDetails() {
  const int r = table_->currentRow();
  // currentRow is -1 when no row is current. The upper bound guards against a grid and rows_ that
  // are out of step.
  if (r < 0 || r >= static_cast<int>(rows_.size())) {
    details_->clear();
    return;
  }
  const FileEntry& e = rows_[static_cast<std::size_t>(r)];
  QString text = QStringLiteral("完整路徑：") + Q(e.path) + QStringLiteral("\nSHA-256：") +
                 Q(e.sha256.empty() ? std::string("（無法讀取）") : e.sha256);
  // Newlines in the message become spaces, so the message takes a single line of the three-line
  // label.
  if (!e.message.empty()) text += QStringLiteral("\n訊息：") + Q(e.message).replace('\n', ' ');
  details_->setText(text);
}

bool TFrmFileRegister::CheckCurrent() {
  const int r = table_->currentRow();
  // With no current row it returns false and shows no message.
  if (r < 0 || r >= static_cast<int>(rows_.size())) return false;
  const bool same = RegisteredFileUnchanged(rows_[static_cast<std::size_t>(r)]);
  // An unchanged file gets an information box; any other result gets a warning. The tests show
  // that a file missing from disk also counts as changed.
  ShowMessage(this, same ? Box::kInfo : Box::kWarning, Q(same ? kFileUnchanged : kFileChanged));
  return same;
}

report::ReportDocument TFrmFileRegister::Report() const {
  // The report's header values are the company name and today's ROC date from the session state.
  return debit::FileRegisterReport(
      rows_, {desktop_.session.state.CompanyName, desktop_.session.state.TodayROC});
}

void TFrmFileRegister::Print() {
  // The panel is keyed by the window's name and offers five kinds of output.
  TPrintPanel panel(desktop_.user_settings, "TFrmFileRegister",
                    {OutputKind::kText, OutputKind::kExcelFile, OutputKind::kExcelOpen,
                     OutputKind::kPreview, OutputKind::kPrinter},
                    this);
  // Cancelling the panel does nothing.
  if (panel.exec() != QDialog::Accepted) return;
  const std::string& today = desktop_.session.state.TodayROC;
  // Three builders are passed: report, sheet and text file. All read rows_ and today, and the last
  // two capture by reference, so they must be called before Print returns.
  RunListOutput(
      this, panel.kind(), panel.path(),
      {[this] { return Report(); }, [&] { return debit::FileRegisterSheet(rows_, today); },
       [&](const std::string& path, std::string* message) {
         debit::WriteFileRegisterText(rows_, path, today, message);
       }});
}

}  // namespace duvo::ui
