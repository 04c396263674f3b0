/*
 * Builds the Qt windows that define how a company's exchange file (text, workbook or dBASE) maps
 * onto the system's fields, plus a chooser that opens the right designer. FormatDesigner keeps the
 * working definition in format_ and shows it in two grids: file columns on the left and
 * system-field bindings on the right. Each subclass builds its own settings widgets, then calls
 * Build and Load in that order, and supplies ShowSettings, TakeSettings and ReadColumns. Editing
 * any watched setting calls Cover, which disables the lists and Save until F2 (ReadSample) rereads
 * the sample and calls Uncover. Save checks the definition, asks before overwriting, and stores
 * it; changed_ records unsaved binding edits so LeaveWindow can offer to save.
 */
#include "exchange/ui/format_windows.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QGridLayout>
#include <QStackedLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shared/big5_codec.h"

namespace duvo::ui {

namespace ex = duvo::exchange;

namespace {

// The date formats by code (the captions of the phrase list the definitions' codes index).
const char* const kDateFormats[] = {
    "0 YYMMDD（西元年兩碼）", "1 YYYYMMDD（西元年）",    "2 YYMMDD（民國年兩碼）",
    "3 YYYMMDD（民國年）",    "4 0YYYMMDD（八碼民國年）", "5 MMDDYYYY（西元年）",
    "6 MMDDYY（西元年兩碼）", "7 DDMMYY（西元年兩碼）"};
// The combo's index is what TakeSettings stores as the separator code, so the order of these
// captions is the stored order.
const char* const kSeparators[] = {"{,} 逗點", "{;} 分號", "{ } 空白", "Tab鍵"};
// As with the separators, the combo index of each caption is the qualifier code that is saved and
// shown again by ShowSettings.
const char* const kQualifiers[] = {"{\"}  雙引號", "{' } 單引號", "無"};

// Every grid cell goes through here and is read-only by default; only the length column of a
// fixed-length layout is created editable.
QTableWidgetItem* Cell(const QString& text, bool editable = false) {
  auto* item = new QTableWidgetItem(text);
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// Single-row selection makes currentRow name exactly one column or field, which Bind, Unbind,
// MoveField and the delete button rely on.
QTableWidget* Grid(const QStringList& heads, QWidget* parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(heads.size()), parent);
  grid->setHorizontalHeaderLabels(heads);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

// QString::toInt yields 0 for empty or non-numeric text, so a blank row field is taken as 0 and
// left for CheckFormat to refuse.
int Number(const QLineEdit* edit) { return edit->text().trimmed().toInt(); }

}  // namespace

// --- the designers' common part -------------------------------------------------------------

FormatDesigner::FormatDesigner(Desktop& desktop, const std::string& type_name,
                               ex::FileType file_type, const QString& title, QWidget* parent)
    : TFrmBase(title, parent), desktop_(desktop) {
  // Only the type name and file type are known here; Load fills in the rest from the stored
  // definition or from defaults.
  format_.type_name = type_name;
  format_.file_type = file_type;
  // The path and date widgets are created in the base class because every subclass places them in
  // its own settings layout; the dBASE designer hides the date ones.
  path_ = new QLineEdit(this);
  path_->setObjectName("path");
  path_->setMinimumWidth(420);
  date_format_ = new QComboBox(this);
  // The combo index is the date format code, so choosing the caption at index 3 stores date_format
  // 3.
  for (const char* caption : kDateFormats) date_format_->addItem(QString::fromUtf8(caption));
  date_separator_ = new QLineEdit(this);
  date_separator_->setMaxLength(1);
  date_separator_->setMaximumWidth(40);
}

// Called once from each subclass constructor after its settings widget exists and before Load,
// because Load, Cover and Uncover use lists_, cover_ and save_ created here.
void FormatDesigner::Build(QWidget* settings, bool fixed_lengths) {
  fixed_lengths_ = fixed_lengths;
  content()->addWidget(settings);
  // Both lists with their columns readable side by side.
  resize(1180, 700);

  lists_ = new QWidget(this);
  lists_layout_ = new QVBoxLayout(lists_);
  lists_layout_->setContentsMargins(0, 0, 0, 0);
  auto* lists = new QHBoxLayout;
  lists_layout_->addLayout(lists, 1);
  auto* left = new QVBoxLayout;
  columns_grid_ = Grid({QStringLiteral("順序"), QStringLiteral("欄位名稱"),
                        QStringLiteral("欄位內容"), QStringLiteral("長度")},
                       lists_);
  // Narrow numbers and flags leave the names and contents their room; the last column takes
  // what is left, and a long sample scrolls sideways.
  columns_grid_->setColumnWidth(0, 45);
  columns_grid_->setColumnWidth(1, 130);
  columns_grid_->setColumnWidth(2, 190);
  left->addWidget(columns_grid_);
  auto* column_buttons = new QHBoxLayout;
  add_column_ = new QPushButton(QStringLiteral("  新  增"), lists_);
  delete_column_ = new QPushButton(QStringLiteral("  刪  除"), lists_);
  total_ = new QLabel(lists_);
  column_buttons->addWidget(add_column_);
  column_buttons->addWidget(delete_column_);
  column_buttons->addWidget(total_);
  column_buttons->addStretch();
  left->addLayout(column_buttons);
  lists->addLayout(left, 1);

  auto* middle = new QVBoxLayout;
  auto* bind = new QPushButton(QStringLiteral("設定"), lists_);
  auto* unbind = new QPushButton(QStringLiteral("移除"), lists_);
  up_ = new QPushButton(QStringLiteral("上移"), lists_);
  down_ = new QPushButton(QStringLiteral("下移"), lists_);
  middle->addStretch();
  for (QPushButton* b : {bind, unbind, up_, down_}) middle->addWidget(b);
  middle->addStretch();
  lists->addLayout(middle);

  QStringList heads{QStringLiteral("序號"), QStringLiteral("欄位說明")};
  // Import definitions get two extra columns, required and bound; FillFields writes its cells in
  // the same order, so the two lists must change together.
  if (!format_.is_export()) heads << QStringLiteral("必要") << QStringLiteral("設定");
  heads << QStringLiteral("長度") << QStringLiteral("欄位設定");
  fields_grid_ = Grid(heads, lists_);
  // Every column but the last gets a fixed width, the caption column wider; the last stretches to
  // the grid's edge.
  for (int c = 0; c < fields_grid_->columnCount() - 1; ++c) {
    fields_grid_->setColumnWidth(c, c == 1 ? 140 : 48);
  }
  lists->addWidget(fields_grid_, 1);
  // Field order only matters in an export, so the move buttons appear only there.
  up_->setVisible(format_.is_export());
  down_->setVisible(format_.is_export());
  // Adding and deleting columns by hand, and their total length, only make sense when lengths are
  // fixed; other file types take their columns from the file.
  add_column_->setVisible(fixed_lengths);
  delete_column_->setVisible(fixed_lengths);
  total_->setVisible(fixed_lengths);
  // Column 3 holds the length, which means nothing when columns are delimited or named by the
  // file.
  if (!fixed_lengths) columns_grid_->hideColumn(3);

  // The cover label stands in for the lists while settings differ from the sample last read.
  cover_ = new QLabel(QStringLiteral("設定已變更，請按 F2 重新讀取範例檔"), this);
  cover_->setAlignment(Qt::AlignCenter);
  cover_->hide();

  connect(bind, &QPushButton::clicked, this, &FormatDesigner::Bind);
  connect(unbind, &QPushButton::clicked, this, &FormatDesigner::Unbind);
  connect(up_, &QPushButton::clicked, this, [this] { MoveField(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveField(1); });
  // Delete unbinds in the list of system fields only; elsewhere it edits as usual.
  fields_grid_->installEventFilter(this);
  // A new column starts with no name and length 0; it gets a generated name when its length is
  // edited or it is bound.
  connect(add_column_, &QPushButton::clicked, this, [this] {
    format_.columns.push_back({});
    FillColumns();
    columns_grid_->selectRow(columns_grid_->rowCount() - 1);
  });
  // Deletion needs a valid selected row and a confirmation; the remaining rows are renumbered by
  // FillColumns.
  connect(delete_column_, &QPushButton::clicked, this, [this] {
    const int row = columns_grid_->currentRow();
    if (row < 0 || row >= static_cast<int>(format_.columns.size())) return;
    if (!AskYesNo(this, Box::kConfirm, QStringLiteral("確定刪除資料？"))) return;
    format_.columns.erase(format_.columns.begin() + row);
    FillColumns();
  });
  // FillColumns blocks this grid's signals, so only edits made by the user reach EditLength.
  connect(columns_grid_, &QTableWidget::cellChanged, this, &FormatDesigner::EditLength);

  AddButton("BtnRead", Qt::Key_F2, QStringLiteral("F2：確定"));
  save_ = AddButton("BtnSave5", Qt::Key_F5, QStringLiteral("F5：儲存"));
  QPushButton* leave = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  // ReadSample's result only matters to callers that chain on it; from the button the outcome is
  // shown through its own messages.
  connect(ButtonForKey(Qt::Key_F2), &QPushButton::clicked, this, [this] { (void)ReadSample(); });
  connect(save_, &QPushButton::clicked, this, [this] { (void)Save(); });
  connect(leave, &QPushButton::clicked, this, &FormatDesigner::LeaveWindow);
  // Only user edits emit textEdited and activated, so filling these widgets in code does not cover
  // the lists.
  WatchSetting(path_, SIGNAL(textEdited(QString)));
  WatchSetting(date_format_, SIGNAL(activated(int)));
  WatchSetting(date_separator_, SIGNAL(textEdited(QString)));
}

// Delete in the field list is taken over to unbind the selected field and is not passed on; other
// keys and widgets go to the base filter.
bool FormatDesigner::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fields_grid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    Unbind();
    return true;
  }
  return TFrmBase::eventFilter(watched, event);
}

void FormatDesigner::WatchSetting(QObject* sender, const char* signal) {
  connect(sender, signal, this, SLOT(Cover()));
}

// While Load runs, loading_ keeps settings filled in code (such as the layout radio buttons) from
// covering the lists; the cover also disables Save so an unchecked definition cannot be stored.
void FormatDesigner::Cover() {
  if (loading_) return;
  lists_->setEnabled(false);
  cover_->show();
  save_->setEnabled(false);
}

void FormatDesigner::Uncover() {
  lists_->setEnabled(true);
  cover_->hide();
  save_->setEnabled(true);
}

// Three cases: no stored definition or one for another file type gives defaults, a notice and a
// covered window; a stored one with at least one bound field is taken whole; one without bindings
// keeps only its layout and restarts the other settings.
void FormatDesigner::Load() {
  loading_ = true;
  db::Connection& pub = *desktop_.session.connectionPublic;
  std::optional<ex::CompanyFormat> stored = ex::LoadFormat(pub, format_.type_name);
  const bool ours = stored && stored->file_type == format_.file_type;
  const bool mapped = ours && std::any_of(stored->fields.begin(), stored->fields.end(),
                                          [](const ex::FieldBinding& b) { return b.bound(); });
  if (!ours) {
    ShowMessage(this, Box::kNotice, MissingDefinition());
    format_.layout = ex::TextLayout::kFixed;
    format_.qualifier = ex::kQualifierNone;
    format_.date_format = 0;
    ShowSettings(format_);
    date_format_->setCurrentIndex(0);
    // loading_ must be cleared before Cover, since Cover does nothing while loading.
    loading_ = false;
    Cover();
    return;
  }
  if (mapped) {
    format_ = *stored;
  } else {
    // Settings without a mapping start over from the defaults.
    format_.layout = stored->layout;
    format_.qualifier = ex::kQualifierNone;
    format_.separator = ex::kSeparatorComma;
    format_.date_format = 0;
  }
  path_->setText(Q(format_.sample_path));
  date_format_->setCurrentIndex(format_.date_format);
  date_separator_->setText(Q(format_.date_separator));
  ShowSettings(format_);
  // With a mapping, the sample is reread only if its file still exists; a missing sample is
  // reported only for text files, whose source and ruler need it.
  if (mapped) {
    std::error_code ec;
    if (!format_.sample_path.empty() && std::filesystem::exists(format_.sample_path, ec)) {
      Reopen();
    } else if (format_.file_type == ex::FileType::kText) {
      ShowMessage(this, Box::kNotice, MissingSample());
    }
    FillColumns();
    FillFields();
    Uncover();
  } else {
    Cover();
  }
  loading_ = false;
}

// Returns a copy of format_ with the current widget values; format_ itself is not changed, so a
// failed check leaves the window's state as it was.
ex::CompanyFormat FormatDesigner::Format() const {
  ex::CompanyFormat f = format_;
  f.sample_path = S(path_->text().trimmed());
  f.date_format = date_format_->currentIndex();
  f.date_separator = S(date_separator_->text());
  TakeSettings(&f);
  return f;
}

// AskYesNo needs a non-const parent, hence the cast on this const method.
bool FormatDesigner::AskKeepColumns() const {
  return AskYesNo(const_cast<FormatDesigner*>(this), Box::kConfirm,
                  QStringLiteral("保留文字欄位定義?"));
}

// Checks the path and, except for dBASE, the date settings; then decides whether to keep the
// current bindings or start a fresh unbound list from the system catalogue, adopts the new
// settings, optionally keeps the columns, and rereads the sample through ReadColumns.
bool FormatDesigner::ReadSample() {
  const ex::CompanyFormat f = Format();
  std::error_code ec;
  if (f.sample_path.empty() || !std::filesystem::is_regular_file(f.sample_path, ec)) {
    ShowMessage(this, Box::kWarning, QStringLiteral("輸入的檔案不存在，請檢核..."));
    path_->setFocus();
    return false;
  }
  if (f.file_type != ex::FileType::kDbf) {
    // currentIndex is -1 only when the combo has no selection, which would store an invalid date
    // code.
    if (date_format_->currentIndex() < 0) {
      ShowMessage(this, Box::kWarning, QStringLiteral("日期格式不合法!!"));
      date_format_->setFocus();
      return false;
    }
    if (f.date_separator.empty() &&
        !AskYesNo(this, Box::kConfirm, QStringLiteral("無日期分隔符號?"))) {
      date_separator_->setFocus();
      return false;
    }
  }
  const std::vector<ex::SystemField> catalogue =
      ex::Catalogue(*desktop_.session.connectionPublic, ex::KindOf(f.type_name));
  const bool mapped = std::any_of(format_.fields.begin(), format_.fields.end(),
                                  [](const ex::FieldBinding& b) { return b.bound(); });
  // The question is asked only when something is bound; with no bindings there is nothing to keep
  // and the list is rebuilt from the catalogue.
  bool keep = mapped && AskYesNo(this, Box::kConfirm,
                                 QStringLiteral("保留舊有格式定義?\r\n(選否，新格式將覆蓋舊格式。)"));
  if (!keep) {
    if (catalogue.empty()) {
      ShowMessage(this, Box::kWarning, QStringLiteral("尚無系統欄位定義，請洽管理人員"));
      return false;
    }
    std::vector<ex::FieldBinding> fields;
    // One binding per catalogue field, each with an empty column name, so the new list starts
    // wholly unbound.
    for (const ex::SystemField& s : catalogue) fields.push_back({s, ""});
    format_.fields = std::move(fields);
    // Replacing bindings counts as a change only if there were bound fields to lose.
    if (mapped) changed_ = true;
  }
  // f was taken before the bindings were replaced, so the current fields are saved and put back
  // after format_ takes the new settings.
  const std::vector<ex::FieldBinding> fields = format_.fields;
  format_ = f;
  format_.fields = fields;
  // The question is asked only when columns exist; otherwise there is nothing to keep.
  const bool keep_columns = !format_.columns.empty() && AskKeepColumns();
  if (!keep_columns && !format_.columns.empty()) format_.columns.clear();
  // If the read fails, format_ already holds the new settings and bindings but the lists stay
  // covered and Save stays disabled.
  if (!ReadColumns(keep_columns)) return false;
  FillColumns();
  FillFields();
  Uncover();
  return true;
}

// Rebuilds the column grid from format_.columns and the sum of their lengths; for lengths 8, 10
// and 2 the label shows 20.
void FormatDesigner::FillColumns() {
  // Blocking signals keeps each setItem below from firing cellChanged and calling EditLength
  // again.
  const QSignalBlocker quiet(columns_grid_);
  columns_grid_->setRowCount(static_cast<int>(format_.columns.size()));
  int total = 0;
  for (int r = 0; r < columns_grid_->rowCount(); ++r) {
    const ex::FileColumn& c = format_.columns[static_cast<std::size_t>(r)];
    columns_grid_->setItem(r, 0, Cell(QString::number(r + 1)));
    columns_grid_->setItem(r, 1, Cell(Q(c.name)));
    columns_grid_->setItem(r, 2, Cell(Q(c.sample)));
    columns_grid_->setItem(r, 3, Cell(QString::number(c.length), fixed_lengths_));
    total += c.length;
  }
  total_->setText(QStringLiteral("已設定總長：%1").arg(total));
  // ColumnsShown lets the text designer redraw its ruler after any change to the columns.
  ColumnsShown();
}

// A length that is empty, non-numeric or negative becomes 0 through toInt and std::max.
void FormatDesigner::EditLength(int row, int column) {
  if (column != 3 || row < 0 || row >= static_cast<int>(format_.columns.size())) return;
  ex::FileColumn& c = format_.columns[static_cast<std::size_t>(row)];
  c.length = std::max(0, columns_grid_->item(row, 3)->text().trimmed().toInt());
  // A column needs a name before it can be bound; row 2 gets the name built from the number 3.
  if (c.name.empty()) c.name = "欄位" + std::to_string(row + 1);
  changed_ = true;
  // The grid is rebuilt so the total and any generated name appear.
  FillColumns();
}

// Writes one row per binding in the column order set up in Build; required fields are painted red
// across every cell of their row.
void FormatDesigner::FillFields() {
  const bool import = !format_.is_export();
  fields_grid_->setRowCount(static_cast<int>(format_.fields.size()));
  for (int r = 0; r < fields_grid_->rowCount(); ++r) {
    const ex::FieldBinding& b = format_.fields[static_cast<std::size_t>(r)];
    int c = 0;
    fields_grid_->setItem(r, c++, Cell(QString::number(r + 1)));
    fields_grid_->setItem(r, c++, Cell(Q(b.system.caption)));
    if (import) {
      fields_grid_->setItem(r, c++, Cell(b.system.required ? QStringLiteral("是") : QStringLiteral("否")));
      fields_grid_->setItem(r, c++, Cell(b.bound() ? QStringLiteral("是") : QStringLiteral("否")));
    }
    fields_grid_->setItem(r, c++, Cell(QString::number(b.system.length)));
    fields_grid_->setItem(r, c++, Cell(Q(b.column)));
    if (b.system.required) {
      for (int k = 0; k < c; ++k) fields_grid_->item(r, k)->setForeground(QColor(Qt::red));
    }
  }
}

// Binds the selected system field to the selected file column by name, so an unnamed column first
// gets a name generated from its 1-based row.
void FormatDesigner::Bind() {
  const int column = columns_grid_->currentRow();
  const int field = fields_grid_->currentRow();
  if (column < 0 || field < 0 || column >= static_cast<int>(format_.columns.size()) ||
      field >= static_cast<int>(format_.fields.size())) {
    return;
  }
  ex::FileColumn& c = format_.columns[static_cast<std::size_t>(column)];
  if (c.name.empty()) c.name = "欄位" + std::to_string(column + 1);
  format_.fields[static_cast<std::size_t>(field)].column = c.name;
  changed_ = true;
  FillColumns();
  FillFields();
  // Both selections step one row down, clamped to the last row, so repeated clicks bind column 1
  // to field 1, then column 2 to field 2, and so on.
  columns_grid_->setCurrentCell(std::min(column + 1, columns_grid_->rowCount() - 1), 0);
  fields_grid_->setCurrentCell(std::min(field + 1, fields_grid_->rowCount() - 1), 0);
}

// Clearing the column name unbinds the field; the selection stays on the same row.
void FormatDesigner::Unbind() {
  const int field = fields_grid_->currentRow();
  if (field < 0 || field >= static_cast<int>(format_.fields.size())) return;
  format_.fields[static_cast<std::size_t>(field)].column.clear();
  changed_ = true;
  FillFields();
  fields_grid_->setCurrentCell(field, 0);
}

// Swaps the selected field with its neighbour above (-1) or below (+1); out-of-range moves and
// import definitions are ignored.
void FormatDesigner::MoveField(int delta) {
  const int field = fields_grid_->currentRow();
  const int other = field + delta;
  if (!format_.is_export() || field < 0 || other < 0 ||
      other >= static_cast<int>(format_.fields.size())) {
    return;
  }
  std::swap(format_.fields[static_cast<std::size_t>(field)],
            format_.fields[static_cast<std::size_t>(other)]);
  changed_ = true;
  FillFields();
  fields_grid_->setCurrentCell(other, 0);
}

// A disabled Save means the lists are covered, so it refuses without a message; a false result
// also keeps LeaveWindow from closing.
bool FormatDesigner::Save() {
  if (!save_->isEnabled()) return false;
  const ex::CompanyFormat f = Format();
  // line_length_ is the sample line length read by the text designer, against which fixed column
  // lengths are checked.
  const ex::FormatRefusal refusal = ex::CheckFormat(f, line_length_);
  if (refusal) {
    ShowRefusal(this, refusal);
    // For a column refusal, the first column with a length of 0 or less is selected to show the
    // user where to look.
    if (refusal.field == ex::FormatField::kColumns) {
      for (int r = 0; r < static_cast<int>(f.columns.size()); ++r) {
        if (f.columns[static_cast<std::size_t>(r)].length <= 0) {
          columns_grid_->selectRow(r);
          break;
        }
      }
      columns_grid_->setFocus();
    } else if (refusal.field == ex::FormatField::kBindings) {
      fields_grid_->setFocus();
    } else if (refusal.field == ex::FormatField::kDateFormat) {
      date_format_->setFocus();
    }
    return false;
  }
  db::Connection& pub = *desktop_.session.connectionPublic;
  // An empty question means nothing stored would be overwritten, so no confirmation is asked.
  const std::string question = ex::OverwriteQuestion(pub, f);
  if (!question.empty() && !AskOkCancel(this, Box::kConfirm, Q(question))) return false;
  ex::SaveFormat(pub, f);
  // format_ now matches what was stored, and changed_ is cleared so leaving does not ask again.
  format_ = f;
  changed_ = false;
  ShowMessage(this, Box::kWarning, QString::fromUtf8(ex::kSaved));
  return true;
}

// Asks to save only when bindings changed and Save is enabled; answering no leaves without saving,
// while a yes whose Save fails keeps the window open.
void FormatDesigner::LeaveWindow() {
  if (changed_ && save_->isEnabled() &&
      AskYesNo(this, Box::kConfirm, QStringLiteral("資料已異動，是否存檔?!")) && !Save()) {
    return;
  }
  Leave();
}

// --- text -----------------------------------------------------------------------------------

TFrmSBTnsTxt::TFrmSBTnsTxt(Desktop& desktop, const std::string& type_name, QWidget* parent)
    : FormatDesigner(desktop, type_name, ex::FileType::kText,
                     QStringLiteral("文 字 檔 格 式 定 義"), parent) {
  setObjectName("TFrmSBTnsTxt");
  auto* settings = new QWidget(this);
  auto* grid = new QGridLayout(settings);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* browse = new QPushButton(QStringLiteral("…"), settings);
  browse->setMaximumWidth(28);
  // The two radio buttons share the settings widget as parent, so checking one unchecks the other.
  fixed_ = new QRadioButton(QStringLiteral("固定"), settings);
  delimited_ = new QRadioButton(QStringLiteral("分隔"), settings);
  separator_ = new QComboBox(settings);
  for (const char* s : kSeparators) separator_->addItem(QString::fromUtf8(s));
  qualifier_ = new QComboBox(settings);
  for (const char* s : kQualifiers) qualifier_->addItem(QString::fromUtf8(s));
  header_ = new QCheckBox(QStringLiteral("第一列有資料名稱"), settings);
  // The spin box value is passed to ReadTextSample as the column count when a fixed sample is
  // read.
  column_count_ = new QSpinBox(settings);
  column_count_->setRange(1, 200);
  column_count_->setValue(10);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_);
  path_row->addWidget(browse);
  path_row->addStretch();
  grid->addWidget(new QLabel(QStringLiteral("檔案名稱："), settings), 0, 0);
  grid->addLayout(path_row, 0, 1, 1, 5);
  auto* layout_row = new QHBoxLayout;
  layout_row->addWidget(fixed_);
  layout_row->addWidget(delimited_);
  layout_row->addWidget(header_);
  layout_row->addStretch();
  grid->addWidget(new QLabel(QStringLiteral("格式："), settings), 1, 0);
  grid->addLayout(layout_row, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("分隔符號："), settings), 1, 2);
  grid->addWidget(separator_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("文字辨識符號："), settings), 1, 4);
  grid->addWidget(qualifier_, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("日期格式："), settings), 2, 0);
  grid->addWidget(date_format_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("日期分隔符號："), settings), 2, 2);
  grid->addWidget(date_separator_, 2, 3);
  grid->addWidget(new QLabel(QStringLiteral("預設欄位數："), settings), 2, 4);
  grid->addWidget(column_count_, 2, 5);
  grid->setColumnStretch(6, 1);

  // The lists go into the first tab; Build puts them under the settings first.
  Build(settings, true);
  // The ruler sits over the lists, so the cover disables it with them.
  ruler_ = new FixedRuler;
  auto* scroll = new QScrollArea(lists_);
  scroll->setWidget(ruler_);
  scroll->setWidgetResizable(false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tall enough for the scale, four sample lines, a small margin and the always-shown horizontal
  // scroll bar.
  scroll->setFixedHeight(FixedRuler::kScaleHeight + 4 * FixedRuler::kLineHeight + 8 +
                         scroll->horizontalScrollBar()->sizeHint().height());
  ruler_area_ = scroll;
  // Inserted above the grids; it stays hidden until a fixed layout has a sample line to measure.
  lists_layout_->insertWidget(0, ruler_area_);
  ruler_area_->hide();
  connect(ruler_, &FixedRuler::pointed, this, &TFrmSBTnsTxt::ShowTotal);
  // Double-clicks on the ruler close a column and drags move a column's end; their results are
  // shown through messages and the grids.
  connect(ruler_, &FixedRuler::closeRequested, this, [this](int n) { (void)CloseColumn(n); });
  connect(ruler_, &FixedRuler::endDragged, this,
          [this](int column, int n) { (void)MoveColumnEnd(column, n); });
  // Moving the selection redraws the ruler so it marks the selected column.
  connect(columns_grid_, &QTableWidget::currentCellChanged, this, [this] { ColumnsShown(); });
  tabs_ = new QTabWidget(this);
  auto* first = new QWidget(tabs_);
  auto* first_layout = new QVBoxLayout(first);
  first_layout->addWidget(cover_);
  first_layout->addWidget(lists_);
  tabs_->addTab(first, QStringLiteral("轉換設定"));
  source_ = new QPlainTextEdit(tabs_);
  source_->setReadOnly(true);
  source_->setLineWrapMode(QPlainTextEdit::NoWrap);
  source_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs_->addTab(source_, QStringLiteral("來源資料瀏覽"));
  preview_ = new QTableWidget(tabs_);
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabs_->addTab(preview_, QStringLiteral("欄位轉換瀏覽"));
  content()->addWidget(tabs_, 1);
  status_ = new QLabel(this);
  content()->addWidget(status_);
  // Index 2 is the preview tab; if the preview cannot be built the window returns to the settings
  // tab.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 2 && !Preview()) tabs_->setCurrentIndex(0);
  });

  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("選擇範例檔"),
                                                      path_->text(),
                                                      QStringLiteral("文字檔 (*.txt *.csv);;*"));
    if (file.isEmpty()) return;
    path_->setText(file);
    Cover();
  });
  // toggled fires whenever fixed_ changes state, which covers switching to delimited too.
  connect(fixed_, &QRadioButton::toggled, this, &TFrmSBTnsTxt::LayoutChosen);
  WatchSetting(separator_, SIGNAL(activated(int)));
  WatchSetting(qualifier_, SIGNAL(activated(int)));
  WatchSetting(header_, SIGNAL(clicked(bool)));
  WatchSetting(column_count_, SIGNAL(valueChanged(int)));
  // Load runs last because ShowSettings calls LayoutChosen, which uses the ruler area and column
  // widgets built above.
  Load();
}

// Fixed lengths enable the column count and length editing; delimited enables separator and
// qualifier. Either change covers the lists, except while Load is running.
void TFrmSBTnsTxt::LayoutChosen() {
  const bool fixed = fixed_->isChecked();
  separator_->setEnabled(!fixed);
  qualifier_->setEnabled(!fixed);
  column_count_->setEnabled(fixed);
  fixed_lengths_ = fixed;
  columns_grid_->setColumnHidden(3, !fixed);
  ruler_area_->setVisible(fixed && !ruler_line_.empty());
  add_column_->setVisible(fixed);
  delete_column_->setVisible(fixed);
  total_->setVisible(fixed);
  Cover();
}

void TFrmSBTnsTxt::ShowSettings(const ex::CompanyFormat& f) {
  (f.layout == ex::TextLayout::kFixed ? fixed_ : delimited_)->setChecked(true);
  separator_->setCurrentIndex(f.separator);
  qualifier_->setCurrentIndex(f.qualifier);
  header_->setChecked(f.header);
  LayoutChosen();
}

void TFrmSBTnsTxt::TakeSettings(ex::CompanyFormat* f) const {
  f->layout = fixed_->isChecked() ? ex::TextLayout::kFixed : ex::TextLayout::kDelimited;
  f->separator = separator_->currentIndex();
  f->qualifier = qualifier_->currentIndex();
  f->header = header_->isChecked();
}

// A refusal from reading sends focus back to the path; keeping columns still refreshes the line
// length, source view and ruler from the new sample.
bool TFrmSBTnsTxt::ReadColumns(bool keep_columns) {
  ex::SampleRead read = ex::ReadTextSample(format_, format_.sample_path, column_count_->value());
  if (read.refusal) {
    ShowRefusal(this, read.refusal);
    path_->setFocus();
    return false;
  }
  line_length_ = read.line_length;
  if (!keep_columns) format_.columns = std::move(read.columns);
  ShowTotal(0);
  ShowSource();
  ShowRuler(read.data_lines);
  return true;
}

// Rereads a stored definition's sample without prompting; a refusal is silently ignored. Only a
// delimited sample with the same column count refreshes the sample values, while fixed columns
// stay as stored.
void TFrmSBTnsTxt::Reopen() {
  ex::SampleRead read = ex::ReadTextSample(format_, format_.sample_path, 0);
  if (read.refusal) return;
  line_length_ = read.line_length;
  if (format_.layout == ex::TextLayout::kDelimited && read.columns.size() == format_.columns.size()) {
    for (std::size_t i = 0; i < read.columns.size(); ++i) format_.columns[i].sample = read.columns[i].sample;
  }
  ShowTotal(0);
  ShowSource();
  ShowRuler(read.data_lines);
}

// The first data line is the one CloseColumn and MoveColumnEnd measure column boundaries against;
// an empty sample hides the ruler.
void TFrmSBTnsTxt::ShowRuler(const std::vector<std::string>& lines) {
  ruler_line_ = lines.empty() ? std::string() : lines.front();
  ruler_->SetLines(lines);
  ruler_area_->setVisible(fixed_->isChecked() && !ruler_line_.empty());
  ColumnsShown();
}

void TFrmSBTnsTxt::ColumnsShown() {
  std::vector<int> lengths;
  for (const ex::FileColumn& c : format_.columns) lengths.push_back(c.length);
  ruler_->SetColumns(lengths, columns_grid_->currentRow());
}

// A position of 0 or less shows only the total line length; otherwise the pointed character number
// comes first.
void TFrmSBTnsTxt::ShowTotal(int position) {
  const QString total = QStringLiteral("文字檔總長:%1").arg(line_length_);
  status_->setText(position > 0 ? QStringLiteral("第%1個字元").arg(position) + QString(20, ' ') + total
                                : total);
}

// Works only for a fixed layout with a sample line and an uncovered window. An empty column list
// gets one column first, and without a valid selection the first column is the one closed.
bool TFrmSBTnsTxt::CloseColumn(int position) {
  if (!fixed_->isChecked() || ruler_line_.empty() || !lists_->isEnabled()) return false;
  if (format_.columns.empty()) format_.columns.push_back({});
  int index = columns_grid_->currentRow();
  if (index < 0 || index >= static_cast<int>(format_.columns.size())) index = 0;
  std::size_t at = 0;
  const ex::FormatRefusal refusal = ex::CloseColumnAt(
      &format_.columns, static_cast<std::size_t>(index), ruler_line_,
      static_cast<std::size_t>(std::max(position, 0)), &at);
  if (refusal) {
    ShowRefusal(this, refusal);
    // at is the row CloseColumnAt reports for the refusal, selected so the user sees which column
    // is at fault.
    columns_grid_->selectRow(static_cast<int>(at));
    columns_grid_->setFocus();
    return false;
  }
  changed_ = true;
  FillColumns();
  // The next double-click closes the next column.
  columns_grid_->selectRow(std::min(index + 1, columns_grid_->rowCount() - 1));
  return true;
}

bool TFrmSBTnsTxt::MoveColumnEnd(int column, int position) {
  if (!lists_->isEnabled() || column < 0 ||
      !ex::MoveColumnEnd(&format_.columns, static_cast<std::size_t>(column), ruler_line_,
                         static_cast<std::size_t>(std::max(position, 0)))) {
    // Redrawing from the unchanged lengths puts the dragged line back.
    ColumnsShown();  // the line goes back where it was
    return false;
  }
  changed_ = true;
  // FillColumns rebuilds the rows, so the selected row is taken first and restored after.
  const int current = columns_grid_->currentRow();
  FillColumns();
  columns_grid_->selectRow(current);
  return true;
}

void TFrmSBTnsTxt::ShowSource() {
  // Read in binary so line ends arrive unchanged; a trailing carriage return is stripped, and a
  // line that does not decode from Big5 is shown from its raw bytes.
  std::ifstream in(format_.sample_path, std::ios::binary);
  QStringList lines;
  std::string line;
  // A sample is a few lines; a large file shows its beginning.
  while (lines.size() < 500 && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines << Q(FromBig5(line).value_or(line));
  }
  source_->setPlainText(lines.join('\n'));
}

// Checks the current settings as Save would, then reads the sample through the same reader the
// transfer uses, filling the table from the header callback and one row per record.
bool TFrmSBTnsTxt::Preview() {
  const ex::CompanyFormat f = Format();
  const ex::FormatRefusal refusal = ex::CheckFormat(f, line_length_);
  if (refusal) {
    ShowRefusal(this, refusal);
    return false;
  }
  preview_->clear();
  preview_->setRowCount(0);
  int row = 0;
  const ex::FileRead read = ex::ReadCompanyFile(
      f, f.sample_path, 0,
      [this](const std::vector<std::string>& columns) {
        preview_->setColumnCount(static_cast<int>(columns.size()));
        QStringList heads;
        for (const std::string& c : columns) heads << Q(c);
        preview_->setHorizontalHeaderLabels(heads);
      },
      [this, &row](const ex::FileRecord& record) {
        preview_->setRowCount(row + 1);
        for (std::size_t c = 0; c < record.values.size(); ++c)
          preview_->setItem(row, static_cast<int>(c), Cell(Q(record.values[c])));
        // Returning false stops the reader, so the preview holds at most 500 records.
        return ++row < 500;
      });
  if (!read.ok) {
    ShowMessage(this, Box::kWarning, Q(read.message));
    return false;
  }
  return true;
}

// --- workbook -------------------------------------------------------------------------------

TFrmSBTnsXls::TFrmSBTnsXls(Desktop& desktop, const std::string& type_name, QWidget* parent)
    : FormatDesigner(desktop, type_name, ex::FileType::kExcel,
                     QStringLiteral("Excel 檔 格 式 定 義"), parent) {
  setObjectName("TFrmSBTnsXls");
  auto* settings = new QWidget(this);
  auto* grid = new QGridLayout(settings);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* browse = new QPushButton(QStringLiteral("…"), settings);
  browse->setMaximumWidth(28);
  sheet_ = new QLineEdit(QStringLiteral("1"), settings);
  title_row_ = new QLineEdit(QStringLiteral("1"), settings);
  data_row_ = new QLineEdit(QStringLiteral("2"), settings);
  // Each number accepts 0 to 65535; editing any of them covers the lists like other settings.
  for (QLineEdit* e : {sheet_, title_row_, data_row_}) {
    e->setValidator(new QIntValidator(0, 65535, e));
    e->setMaximumWidth(70);
    WatchSetting(e, SIGNAL(textEdited(QString)));
  }
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_);
  path_row->addWidget(browse);
  path_row->addStretch();
  grid->addWidget(new QLabel(QStringLiteral("檔案名稱："), settings), 0, 0);
  grid->addLayout(path_row, 0, 1, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("工作表："), settings), 1, 0);
  grid->addWidget(sheet_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("欄位定義列："), settings), 1, 2);
  grid->addWidget(title_row_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("資料起始列："), settings), 1, 4);
  grid->addWidget(data_row_, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("日期格式："), settings), 2, 0);
  grid->addWidget(date_format_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("日期分隔符號："), settings), 2, 2);
  grid->addWidget(date_separator_, 2, 3);
  grid->setColumnStretch(6, 1);
  Build(settings, false);
  // The workbook designer has no tabs, so the cover and lists go straight into the window.
  content()->addWidget(cover_);
  content()->addWidget(lists_, 1);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("選擇範例檔"), path_->text(), QStringLiteral("Excel (*.xlsx *.xls)"));
    if (file.isEmpty()) return;
    path_->setText(file);
    Cover();
  });
  Load();
}

void TFrmSBTnsXls::ShowSettings(const ex::CompanyFormat& f) {
  sheet_->setText(QString::number(f.sheet));
  title_row_->setText(QString::number(f.title_row));
  data_row_->setText(QString::number(f.data_row));
}

void TFrmSBTnsXls::TakeSettings(ex::CompanyFormat* f) const {
  f->sheet = Number(sheet_);
  f->title_row = Number(title_row_);
  f->data_row = Number(data_row_);
}

// The workbook and the table name their columns themselves; the first record gives the samples,
// and a column without a name is left out.
static bool ReadNamedColumns(const ex::CompanyFormat& f, std::vector<ex::FileColumn>* out,
                             std::string* message) {
  std::vector<std::string> names;
  std::vector<std::string> samples;
  // The record callback returns false after the first record, so only the header and one sample
  // row are read.
  const ex::FileRead read = ex::ReadCompanyFile(
      f, f.sample_path, 0, [&names](const std::vector<std::string>& c) { names = c; },
      [&samples](const ex::FileRecord& r) {
        samples = r.values;
        return false;
      });
  if (!read.ok) {
    *message = read.message;
    return false;
  }
  out->clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    // A name without a sample value gets an empty sample; length stays 0 because these columns are
    // named, not measured.
    out->push_back({names[i], i < samples.size() ? samples[i] : "", 0});
  }
  return true;
}

// Checks only the sheet and row settings: the copy has no bindings and a single dummy column, and
// a bindings refusal is ignored, so the reader is only called with usable settings.
bool TFrmSBTnsXls::ReadColumns(bool keep_columns) {
  const ex::FormatRefusal refusal = ex::CheckFormat(
      [this] {
        ex::CompanyFormat f = format_;
        f.fields.clear();  // only the settings are checked here
        f.columns = {{"x", "", 1}};
        return f;
      }(),
      0);
  if (refusal && refusal.field != ex::FormatField::kBindings) {
    ShowRefusal(this, refusal);
    if (refusal.field == ex::FormatField::kSheet) sheet_->setFocus();
    if (refusal.field == ex::FormatField::kTitleRow) title_row_->setFocus();
    if (refusal.field == ex::FormatField::kDataRow) data_row_->setFocus();
    return false;
  }
  std::vector<ex::FileColumn> columns;
  std::string message;
  if (!ReadNamedColumns(format_, &columns, &message)) {
    ShowMessage(this, Box::kWarning, Q(message));
    return false;
  }
  if (!keep_columns) format_.columns = std::move(columns);
  return true;
}

// --- dBASE ----------------------------------------------------------------------------------

TFrmSBTnsDBF::TFrmSBTnsDBF(Desktop& desktop, const std::string& type_name, QWidget* parent)
    : FormatDesigner(desktop, type_name, ex::FileType::kDbf,
                     QStringLiteral("DBF 檔 格 式 定 義"), parent) {
  setObjectName("TFrmSBTnsDBF");
  auto* settings = new QWidget(this);
  auto* row = new QHBoxLayout(settings);
  row->setContentsMargins(0, 0, 0, 0);
  auto* browse = new QPushButton(QStringLiteral("…"), settings);
  browse->setMaximumWidth(28);
  row->addWidget(new QLabel(QStringLiteral("檔案名稱："), settings));
  row->addWidget(path_);
  row->addWidget(browse);
  row->addStretch();
  // dBASE columns carry their own types, and ReadSample skips the date checks for this file type.
  date_format_->hide();
  date_separator_->hide();
  Build(settings, false);
  content()->addWidget(cover_);
  content()->addWidget(lists_, 1);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("選擇範例檔"), path_->text(), QStringLiteral("DBF (*.dbf *.DBF)"));
    if (file.isEmpty()) return;
    path_->setText(file);
    Cover();
  });
  Load();
}

bool TFrmSBTnsDBF::ReadColumns(bool keep_columns) {
  std::vector<ex::FileColumn> columns;
  std::string message;
  if (!ReadNamedColumns(format_, &columns, &message)) {
    ShowMessage(this, Box::kWarning, Q(message));
    return false;
  }
  if (!keep_columns) format_.columns = std::move(columns);
  return true;
}

// --- the chooser ----------------------------------------------------------------------------

namespace {
// The three arrays are indexed by the same kind number, so a caption, its prefix and the enabled
// file types stay in step.
const char* const kKindCaptions[] = {"客戶", "全繳代收", "扣款結果自訂格式"};
const char* const kKindPrefixes[] = {"CTDef", "NRDef", "RRDef"};
const char* const kTypeCaptions[] = {"文字檔", "Excel檔", "DBF檔"};
}  // namespace

TFrmSBTnsType::TFrmSBTnsType(Desktop& desktop, QWidget* parent)
    : TFrmBase(QStringLiteral("資料格式定義"), parent), desktop_(desktop) {
  setObjectName("TFrmSBTnsType");
  auto* row = new QHBoxLayout;
  auto* kind_box = new QGroupBox(QStringLiteral("資料類別"), this);
  auto* kind_layout = new QVBoxLayout(kind_box);
  // toggled fires for the button turned off as well, so only the one turned on runs KindChosen.
  for (int i = 0; i < 3; ++i) {
    kinds_[i] = new QRadioButton(QString::fromUtf8(kKindCaptions[i]), kind_box);
    kind_layout->addWidget(kinds_[i]);
    connect(kinds_[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) KindChosen();
    });
  }
  auto* type_box = new QGroupBox(QStringLiteral("檔案類型"), this);
  auto* type_layout = new QVBoxLayout(type_box);
  for (int i = 0; i < 3; ++i) {
    types_[i] = new QRadioButton(QString::fromUtf8(kTypeCaptions[i]), type_box);
    type_layout->addWidget(types_[i]);
  }
  auto* direction_box = new QGroupBox(QStringLiteral("定義方向"), this);
  auto* direction_layout = new QVBoxLayout(direction_box);
  export_ = new QRadioButton(QStringLiteral("匯出定義"), direction_box);
  import_ = new QRadioButton(QStringLiteral("匯入定義"), direction_box);
  direction_layout->addWidget(export_);
  direction_layout->addWidget(import_);
  for (QGroupBox* b : {kind_box, type_box, direction_box}) row->addWidget(b);
  content()->addLayout(row);
  content()->addStretch();

  QPushButton* ok = AddButton("BtnOk", Qt::Key_F2, QStringLiteral("F2：確定"));
  QPushButton* leave = AddButton("BtnExit", Qt::Key_F10, QStringLiteral("F10：離開"));
  connect(ok, &QPushButton::clicked, this, [this] {
    // The designer runs modally and is destroyed when exec returns, so each click builds a fresh
    // one with the current choices.
    std::unique_ptr<FormatDesigner> designer = MakeDesigner();
    designer->exec();
  });
  connect(leave, &QPushButton::clicked, this, [this] { Leave(); });
  // Checking the first kind runs KindChosen once, setting the initial enabled states and file
  // type.
  kinds_[0]->setChecked(true);
}

// Kind 2 allows only text, kind 1 text or workbook, kind 0 all three; only kind 1 may define an
// export, so the other kinds are forced to import.
void TFrmSBTnsType::KindChosen() {
  const int kind = kinds_[1]->isChecked() ? 1 : kinds_[2]->isChecked() ? 2 : 0;
  types_[1]->setEnabled(kind != 2);
  types_[2]->setEnabled(kind == 0);
  export_->setEnabled(kind == 1);
  if (kind != 1) import_->setChecked(true);
  if (!import_->isChecked() && !export_->isChecked()) import_->setChecked(true);
  // The file type of the kind's existing definition comes preselected.
  int type = 0;
  // The stored file type's value is used as the index into types_, falling back to text when that
  // type is disabled for this kind.
  std::optional<ex::CompanyFormat> stored = ex::LoadFormat(
      *desktop_.session.connectionPublic, std::string(kKindPrefixes[kind]) + "In");
  if (stored) type = static_cast<int>(stored->file_type);
  if (!types_[type]->isEnabled()) type = 0;
  types_[type]->setChecked(true);
}

// Prefix plus direction; for example, kind 1 with export chosen gives "NRDefOut", and every other
// case ends in "In".
std::string TFrmSBTnsType::TypeName() const {
  const int kind = kinds_[1]->isChecked() ? 1 : kinds_[2]->isChecked() ? 2 : 0;
  const bool out = kind == 1 && export_->isChecked();
  return std::string(kKindPrefixes[kind]) + (out ? "Out" : "In");
}

// A checked button that the current kind disabled is ignored, so the choice falls back to text.
ex::FileType TFrmSBTnsType::FileTypeChosen() const {
  if (types_[1]->isChecked() && types_[1]->isEnabled()) return ex::FileType::kExcel;
  if (types_[2]->isChecked() && types_[2]->isEnabled()) return ex::FileType::kDbf;
  return ex::FileType::kText;
}

std::unique_ptr<FormatDesigner> TFrmSBTnsType::MakeDesigner() {
  const std::string type = TypeName();
  switch (FileTypeChosen()) {
    case ex::FileType::kExcel: return std::make_unique<TFrmSBTnsXls>(desktop_, type, this);
    case ex::FileType::kDbf: return std::make_unique<TFrmSBTnsDBF>(desktop_, type, this);
    case ex::FileType::kText: break;
  }
  return std::make_unique<TFrmSBTnsTxt>(desktop_, type, this);
}

// The chooser window is registered under the "SB" key of the main registry.
void RegisterExchangeWindows(WindowRegistry& main, Desktop& desktop) {
  main.Register("SB", Opener<TFrmSBTnsType>(&main, &desktop));
}

}  // namespace duvo::ui
