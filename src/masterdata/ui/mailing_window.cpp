/*
 * Builds the customer mailing print window: the constructor copies the mailing customers into the
 * work table Wkct, shows them through WorkTableModel in a TWorkGrid, and lets the clerk choose
 * rows and search by number, name or category. The checked search key decides the model's order,
 * which columns come first and what the search field shows; the model's selectionChanged signal
 * keeps the count, the F6 caption and the print button in step. Print covers the grid with an
 * empty page while PrepareMailing marks the run, then prints or previews labels, or previews the
 * registered-mail form.
 */
#include "masterdata/ui/mailing_window.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

#include "core/ui/print_panel.h"
#include "report/label_sheet.h"
#include "report/registered_mail_form.h"

namespace duvo::ui {
namespace {

using masterdata::MailingKey;

constexpr char kNoData[] = "無符合條件之資料!!";
constexpr char kPrinted[] = "印錄完畢!!";
constexpr char kNotDone[] = "印錄動作未完成!";
constexpr char kFailed[] = "印錄動作錯誤,請注意狀態之修正!";
// ToggleAll decides between clearing and choosing by comparing the button text with this caption,
// so the two captions must stay different.
const QString kClearAll = QStringLiteral("F6：全不選");
const QString kChooseAll = QStringLiteral("F6：全　選");

// The grid's columns in the order the list names them; the key chosen moves its own to the front.
std::vector<GridColumn> Columns() {
  return {
      {"WKACTIVE", QStringLiteral("選取"), 4},       {"WKCTGRP", QStringLiteral("類別"), 5},
      {"WKREMARK", QStringLiteral("類別說明"), 14},  {"WKCTID", QStringLiteral("用戶編號"), 13},
      {"WKCTNAME", QStringLiteral("客戶名稱"), 30},  {"WKADDRNOM", QStringLiteral("郵遞區號"), 8},
      {"WKADDRMAIL", QStringLiteral("聯絡地址"), 44}};
}
// Positions in Columns(): 1 is WKCTGRP, 2 WKREMARK, 3 WKCTID and 4 WKCTNAME; column 0, the
// selection mark, always stays first.
constexpr int kCategoryColumn = 1;
constexpr int kDescriptionColumn = 2;
constexpr int kNumberColumn = 3;
constexpr int kNameColumn = 4;

// kNumber falls out of the switch to the last return, so any key outside the two named cases also
// gets the number caption.
const char* KeyCaption(MailingKey key) {
  switch (key) {
    case MailingKey::kName:
      return "名稱";
    case MailingKey::kCategory:
      return "類別";
    case MailingKey::kNumber:
      break;
  }
  return "代碼";
}

}  // namespace

TFrmS5CCtmP::TFrmS5CCtmP(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("客  戶  郵  寄  資  料"), parent), desktop_(desktop) {
  setObjectName("TFrmS5CCtmP");
  SetTitle(QStringLiteral("客  戶  郵  寄  資  料　印　錄"));
  setWindowTitle(QStringLiteral("客  戶  郵  寄  資  料"));

  auto* top = new QHBoxLayout;
  auto* search_box = new QGroupBox(QStringLiteral("搜尋"), this);
  auto* search_layout = new QHBoxLayout(search_box);
  auto* key_group = new QButtonGroup(this);
  // keys_ is indexed by the key's enum value, and Key() reads index 1 as name and index 2 as
  // category, so the enum's values must match these slots.
  for (MailingKey key : {MailingKey::kNumber, MailingKey::kName, MailingKey::kCategory}) {
    auto* choice = new QRadioButton(QString::fromUtf8(KeyCaption(key)), search_box);
    keys_[static_cast<int>(key)] = choice;
    key_group->addButton(choice);
    search_layout->addWidget(choice);
  }
  // Checked before the toggled connections exist, so no KeyChanged runs here; the constructor
  // calls it after the grid is built.
  keys_[0]->setChecked(true);
  search_label_ = new QLabel(search_box);
  search_ = new QLineEdit(search_box);
  // The search field takes at most 12 characters.
  search_->setMaxLength(12);
  search_->setMinimumWidth(160);
  search_layout->addSpacing(12);
  search_layout->addWidget(search_label_);
  search_layout->addWidget(search_);
  top->addWidget(search_box);

  auto* output_box = new QGroupBox(QStringLiteral("印錄方式"), this);
  auto* output_layout = new QHBoxLayout(output_box);
  labels_ = new QRadioButton(QStringLiteral("郵遞標籤"), output_box);
  registered_ = new QRadioButton(QStringLiteral("大宗掛號單"), output_box);
  labels_->setChecked(true);
  auto* output_group = new QButtonGroup(this);
  output_group->addButton(labels_);
  output_group->addButton(registered_);
  start_label_ = new QLabel(QStringLiteral("掛號起始號碼："), output_box);
  start_ = new QLineEdit(output_box);
  // The start number takes at most six characters; editingFinished pads it through PadStartNumber.
  start_->setMaxLength(6);
  start_->setMaximumWidth(90);
  for (QWidget* w : std::initializer_list<QWidget*>{labels_, registered_, start_label_, start_}) {
    output_layout->addWidget(w);
  }
  top->addWidget(output_box);
  top->addStretch();
  content()->addLayout(top);

  db::Connection& work = *desktop.session.connectionWork;
  std::int64_t customers = 0;
  {
    // A long customer list takes a moment to copy.
    std::unique_ptr<BusyGuard> busy;
    if (masterdata::MailingCustomerCount(*desktop.session.connectionData) > 50) {
      busy = std::make_unique<BusyGuard>(this);
    }
    // The number of customers copied decides below whether the window can be used at all.
    customers = masterdata::FillMailingList(*desktop.session.connectionPublic,
                                            *desktop.session.connectionData, work);
  }
  // The model starts in number order, matching the key checked by default.
  model_ = std::make_unique<WorkTableModel>(work, "Wkct", Columns(),
                                            masterdata::MailingOrder(MailingKey::kNumber));
  grid_ = new TWorkGrid(this);
  grid_->setWorkModel(model_.get());
  grid_->setToggleOnDoubleClick(true);
  grid_->setMinimumSize(1180, 420);
  // The filter on the viewport sees the clicks before the grid's own handling of them.
  grid_->viewport()->installEventFilter(this);
  // While a run is printed the list is covered, so it cannot be changed under the run.
  cover_ = new QStackedWidget(this);
  // Page 0 is empty and page 1 holds the grid; Print shows page 0 while it prepares a run.
  cover_->addWidget(new QWidget(cover_));
  cover_->addWidget(grid_);
  cover_->setCurrentIndex(1);
  content()->addWidget(cover_, 1);

  auto* status = new QHBoxLayout;
  status->addStretch();
  count_caption_ = new QLabel(QStringLiteral("選取資料筆數："), this);
  count_ = new QLabel(this);
  count_->setMinimumWidth(80);
  status->addWidget(count_caption_);
  status->addWidget(count_);
  content()->addLayout(status);

  all_ = AddButton("BtnAll", Qt::Key_F6, kClearAll);
  print_ = AddButton("BtnPrint", Qt::Key_F9, QStringLiteral("F9：報表"));
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  connect(all_, &QPushButton::clicked, this, &TFrmS5CCtmP::ToggleAll);
  connect(print_, &QPushButton::clicked, this, &TFrmS5CCtmP::Print);
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  connect(model_.get(), &WorkTableModel::selectionChanged, this, &TFrmS5CCtmP::UpdateSelection);
  for (QRadioButton* key : keys_) {
    // toggled fires for the button turned off as well as the one turned on; only the one turned on
    // calls KeyChanged, so it runs once per switch.
    connect(key, &QRadioButton::toggled, this, [this](bool on) {
      if (on) KeyChanged();
    });
  }
  // textEdited fires only on the clerk's typing, so KeyChanged filling the field does not start a
  // search.
  connect(search_, &QLineEdit::textEdited, this, &TFrmS5CCtmP::Search);
  connect(registered_, &QRadioButton::toggled, this, &TFrmS5CCtmP::OutputChanged);
  connect(start_, &QLineEdit::editingFinished, this,
          [this] { start_->setText(Q(masterdata::PadStartNumber(S(start_->text())))); });

  // PrintLabels prints through this function object; by default it opens the print dialog with
  // this window as parent.
  label_printer_ = [this](const report::PagePainter& paint) {
    return report::PrintPagesWithDialog(paint, this);
  };

  // Sets the start-number visibility, the order and key caption, and the count before SetupForm
  // and the first selection.
  OutputChanged();
  KeyChanged();
  UpdateSelection();
  SetupForm(this);
  // With no customers, search, output choice, F6 and F9 are disabled and only the exit stays
  // usable.
  if (customers == 0) {
    for (QWidget* w : std::initializer_list<QWidget*>{search_box, output_box, all_, print_}) {
      w->setEnabled(false);
    }
    ShowMessage(this, Box::kWarning, QString::fromUtf8(kNoData));
  } else {
    grid_->selectRow(0);
  }
}

MailingKey TFrmS5CCtmP::Key() const {
  if (keys_[1]->isChecked()) return MailingKey::kName;
  if (keys_[2]->isChecked()) return MailingKey::kCategory;
  return MailingKey::kNumber;
}

void TFrmS5CCtmP::KeyChanged() {
  const MailingKey key = Key();
  search_label_->setText(QStringLiteral("客戶") + QString::fromUtf8(KeyCaption(key)) +
                         QStringLiteral("："));
  // The current row's id is kept before reordering, because SetOrder moves the rows; -1 means
  // there was no current row.
  const std::int64_t current =
      grid_->currentIndex().isValid() ? model_->RowId(grid_->currentIndex().row()) : -1;
  model_->SetOrder(Q(masterdata::MailingOrder(key)));
  // The key's own column comes first after the selection mark.
  std::vector<int> front;
  switch (key) {
    case MailingKey::kNumber:
      front = {kNumberColumn};
      break;
    case MailingKey::kName:
      front = {kNameColumn};
      break;
    case MailingKey::kCategory:
      front = {kCategoryColumn, kDescriptionColumn};
      break;
  }
  // Builds the logical order to show: the mark, the key's columns, then the rest in their list
  // order. For the name key: 0, 4, 1, 2, 3, 5, 6.
  std::vector<int> order = {0};
  order.insert(order.end(), front.begin(), front.end());
  for (int c = 1; c < static_cast<int>(model_->columns().size()); ++c) {
    if (std::find(front.begin(), front.end(), c) == front.end()) order.push_back(c);
  }
  QHeaderView* header = grid_->horizontalHeader();
  // Each pass moves one logical column to its visual place; places already filled are never
  // touched again, so the loop ends with exactly the built order.
  for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
    header->moveSection(header->visualIndex(order[visual]), visual);
  }
  // The row stays the current one, and its key is shown in the search field.
  const int row = current >= 0 ? model_->RowOf(current) : (model_->TotalRows() > 0 ? 0 : -1);
  if (row >= 0) {
    grid_->selectRow(row);
    grid_->scrollTo(model_->index(row, 0));
    // The field shows the row's key value trimmed, so padding stored in the work table does not
    // appear.
    search_->setText(model_->Value(row, Q(masterdata::MailingKeyColumn(key))).trimmed());
  } else {
    search_->clear();
  }
}

void TFrmS5CCtmP::Search() {
  // The search runs in the work table with the chosen key; when nothing matches, or the row is not
  // in the model, the selection stays as it was.
  const std::optional<std::int64_t> id =
      masterdata::FindMailingRow(*desktop_.session.connectionWork, Key(), S(search_->text()));
  if (!id) return;
  const int row = model_->RowOf(*id);
  if (row < 0) return;
  grid_->selectRow(row);
  grid_->scrollTo(model_->index(row, 0));
}

void TFrmS5CCtmP::ToggleAll() {
  // The full caption means every row is chosen, so F6 clears all of them and hides the count;
  // otherwise it chooses all and shows it.
  const bool clear = all_->text() == kClearAll;
  model_->SetAll(!clear);
  count_caption_->setVisible(!clear);
  count_->setVisible(!clear);
}

void TFrmS5CCtmP::UpdateSelection() {
  const std::int64_t chosen = model_->SelectedCount();
  count_->setText(QString::number(chosen));
  // Here the count is only ever shown, never hidden; hiding is left to ToggleAll.
  if (chosen > 0) {
    count_caption_->setVisible(true);
    count_->setVisible(true);
  }
  const bool any_rows = model_->TotalRows() > 0;
  // Printing needs rows, at least one chosen, and the grid not covered by a run in progress.
  print_->setEnabled(any_rows && chosen > 0 && !Covered());
  // The caption offers clearing only when every row is chosen, e.g. 12 of 12; at 11 of 12 it
  // offers choosing all.
  all_->setText(any_rows && chosen == model_->TotalRows() ? kClearAll : kChooseAll);
}

void TFrmS5CCtmP::OutputChanged() {
  const bool registered = registered_->isChecked();
  start_label_->setVisible(registered);
  start_->setVisible(registered);
  // Choosing registered mail moves the focus to the start number; going back to labels empties it.
  if (registered) {
    start_->setFocus();
  } else {
    start_->clear();
  }
}

bool TFrmS5CCtmP::eventFilter(QObject* watched, QEvent* event) {
  // A second click with Ctrl or Shift comes as a double-click: it chooses again, and never
  // takes the choice back as a plain double-click does.
  if (watched == grid_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = mouse->modifiers().testFlag(Qt::ControlModifier);
    // A click below the last row gives row -1 and is handled by the base class.
    const int row = grid_->indexAt(mouse->position().toPoint()).row();
    if (row >= 0 && (shift || ctrl)) {
      // Without a current row, Shift behaves like a click on the row itself.
      const int before = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : row;
      // Ctrl chooses the row clicked; Shift every row from the current one to the one clicked.
      const int from = shift ? std::min(before, row) : row;
      const int to = shift ? std::max(before, row) : row;
      for (int r = from; r <= to; ++r) {
        // Only rows without the mark are toggled, so Ctrl and Shift clicks only add to the choice.
        if (model_->Value(r, "WKACTIVE") != QStringLiteral("*")) model_->Toggle(r);
      }
      grid_->selectRow(row);
      // Returning true keeps the grid from handling the click, so it neither moves its own
      // selection nor toggles on the double-click.
      return true;
    }
  }
  return TFrmBase::eventFilter(watched, event);
}

// Only a refusal of the start number moves the focus; its text is selected so typing replaces it.
void TFrmS5CCtmP::Refuse(const masterdata::MailingRefusal& refusal) {
  ShowRefusal(this, refusal);
  if (refusal.field == masterdata::MailingField::kStartNumber) {
    start_->setFocus();
    start_->selectAll();
  }
}

void TFrmS5CCtmP::PrintLabels(const std::vector<report::LabelText>& labels) {
  // The label layout comes from the user's settings each time, so a changed layout applies to the
  // next run.
  const report::LabelSheet sheet(report::ReadLabelLayout(desktop_.user_settings), labels);
  const report::PrintOutcome outcome =
      label_printer_([&sheet](QPagedPaintDevice* device) { return sheet.Print(device); });
  switch (outcome) {
    case report::PrintOutcome::kPrinted:
      ShowMessage(this, Box::kInfo, QString::fromUtf8(kPrinted));
      break;
    case report::PrintOutcome::kCancelled:
      ShowMessage(this, Box::kWarning, QString::fromUtf8(kNotDone));
      break;
    case report::PrintOutcome::kFailed:
      // A failed print adds a line asking to check the printer's state.
      ShowMessage(this, Box::kWarning,
                  QString::fromUtf8(kFailed) + QStringLiteral("-1\r\n") +
                      QStringLiteral("印表機無法開始列印，請檢查印表機的狀態。"));
      break;
  }
}

void TFrmS5CCtmP::Print() {
  const bool registered = registered_->isChecked();
  // An open list is brought to the front rather than numbered a second time.
  if (registered && report::RaisePagesPreview(QStringLiteral("TFrmRS5CMailRpt"), this)) return;
  OutputKind kind = OutputKind::kPrinter;
  // Only labels ask for printer or preview; registered mail always goes to a preview, and kind
  // stays unused for it.
  if (!registered) {
    TPrintPanel panel(desktop_.user_settings, "TFrmS5CCtmP",
                      {OutputKind::kPrinter, OutputKind::kPreview}, this);
    if (panel.exec() != QDialog::Accepted) return;
    kind = panel.kind();
  }
  // Printing is disabled and the grid covered before PrepareMailing, so the choice cannot change
  // while the run is prepared.
  print_->setEnabled(false);
  cover_->setCurrentIndex(0);
  db::Connection& work = *desktop_.session.connectionWork;
  const masterdata::MailingRun run = masterdata::PrepareMailing(
      work, Key(),
      registered ? masterdata::MailingOutput::kRegisteredMail : masterdata::MailingOutput::kLabels,
      S(start_->text()));
  cover_->setCurrentIndex(1);
  // On a refusal UpdateSelection runs again, re-enabling print once the grid is back, and the
  // refusal is shown.
  if (!run.ok()) {
    UpdateSelection();
    Refuse(run.refusal);
    return;
  }
  if (!registered) {
    std::vector<report::LabelText> labels = masterdata::LabelTextsOf(run.lines);
    if (kind == OutputKind::kPreview) {
      // The sheet is shared with the painter, so it lives as long as the preview window that
      // paints from it.
      auto sheet = std::make_shared<report::LabelSheet>(
          report::ReadLabelLayout(desktop_.user_settings), std::move(labels));
      report::ShowPagesPreview(
          QStringLiteral("郵遞標籤"), QStringLiteral("TFrmS5CLabelRpt"),
          [sheet](QPagedPaintDevice* device) { return sheet->Print(device); }, this);
    } else {
      PrintLabels(labels);
    }
    UpdateSelection();
    return;
  }
  // The sender is read from the public connection for the session's company; the shared form lives
  // as long as the preview.
  auto form = std::make_shared<report::RegisteredMailForm>(
      masterdata::RegisteredMailFormOf(masterdata::MailSenderOf(*desktop_.session.connectionPublic,
                                                                desktop_.session.state.CompanyID),
                                       run.lines));
  report::ShowPagesPreview(
      QStringLiteral("大宗掛號單"), QStringLiteral("TFrmRS5CMailRpt"),
      [form](QPagedPaintDevice* device) {
        return report::RegisteredMailRenderer(*form).Print(device);
      },
      this);
  // The numbers are used: the next list starts from a number entered anew.
  start_->clear();
  // The run's registered-mail state in the work table is dropped after the form is handed to the
  // preview.
  masterdata::ForgetRegisteredMail(work);
  UpdateSelection();
}

}  // namespace duvo::ui
