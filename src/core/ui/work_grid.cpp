/*
 * Shows a scratch table of the work database in a Qt grid without loading it all. The model keeps
 * a cache of rows, reads the first page on Reload, and reads more through canFetchMore/fetchMore
 * as the view scrolls. Selection totals are counted by the table once per Reload and then adjusted
 * by each Toggle. ListFiller runs a BackgroundFill on a timer and feeds its progress to Grow; when
 * the fill ends, ListFiller reloads the model and puts the clerk back on the same row. Toggle is
 * refused from the first Grow until the next Reload, because the totals during that time come from
 * the fill. TWorkGrid sizes its columns from their widths in characters, and toggles rows on
 * double-click when that is turned on.
 */
#include "core/ui/work_grid.h"

#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>

#include "core/dates.h"
#include "core/db/schema.h"
#include "core/ui/form_conventions.h"

namespace duvo::ui {

WorkTableModel::WorkTableModel(db::Connection& work, const QString& table,
                               std::vector<GridColumn> columns, const QString& order_by,
                               QObject* parent, db::DbKind kind)
    : QAbstractTableModel(parent),
      table_(work, S(table), kind),
      columns_(std::move(columns)),
      order_by_(order_by) {
  // Every column field and the order are checked against the table before the first query runs. A
  // bad name throws db::Error, so the constructor never builds a query that contains it.
  for (const GridColumn& c : columns_) table_.RequireColumn(S(c.field));
  ScratchTable::RequireOrder(S(order_by));
  // No amount field is set yet at this point, so setAmountField has to count the selection again
  // once it is given.
  Reload();
}

void WorkTableModel::setAlertField(const QString& field, bool when_empty) {
  // The field is checked before it is stored, so a failed call leaves the previous alert field in
  // effect. The Reload is needed because each cached row gets its alert flag in LoadPage.
  table_.RequireColumn(S(field));
  alert_field_ = field;
  alert_when_empty_ = when_empty;
  Reload();
}

void WorkTableModel::Reload() {
  // Clearing growing_ lets Toggle work again. The totals now come from the table itself rather
  // than from the fill.
  growing_ = false;
  beginResetModel();
  total_ = static_cast<int>(table_.Count({filter_, filter_params_}));
  // Only the first kPage (500) rows are read here. For example, a table of 1200 rows gives
  // TotalRows 1200 but rowCount 500 until fetchMore runs.
  rows_ = LoadPage(0);
  CountSelected();
  endResetModel();
  emit selectionChanged();
}

void WorkTableModel::Grow(const BackgroundFill::Progress& progress) {
  if (!growing_) {
    // The list starts anew: whatever was shown belongs to the previous one.
    beginResetModel();
    // This reset runs only on the first Grow after Start. Later progress updates only change the
    // totals and append pages.
    rows_.clear();
    endResetModel();
    growing_ = true;
  }
  // While the list grows, the row count and the selection totals come from the fill's progress,
  // not from queries on the table.
  total_ = static_cast<int>(progress.rows);
  selected_count_ = progress.selected;
  selected_total_ = progress.amount;
  // A page is fetched here only while the cache holds less than one page. For example, progress of
  // 200 rows loads those 200 rows, and later progress of 900 rows fetches from offset 200. Pages
  // after the first are fetched by the view as it scrolls.
  if (rows_.size() < static_cast<std::size_t>(kPage) && canFetchMore({})) fetchMore({});
  emit selectionChanged();
}

std::vector<WorkTableModel::CachedRow> WorkTableModel::LoadPage(std::size_t offset) const {
  std::vector<std::string> fields;
  for (const GridColumn& c : columns_) fields.push_back(S(c.field));
  std::vector<CachedRow> page;
  for (ScratchTable::PageRow& row :
       table_.Page(fields, S(alert_field_), {filter_, filter_params_}, S(order_by_), kPage,
                   static_cast<std::int64_t>(offset))) {
    // The row's alert flag is compared with alert_when_empty_. With the default false, a row with
    // its flag set is drawn red; with true, the meaning is reversed.
    CachedRow cached{row.id, {}, !alert_field_.isEmpty() && row.alert != alert_when_empty_};
    for (const std::string& value : row.values) cached.values.push_back(Q(value));
    page.push_back(std::move(cached));
  }
  return page;
}

bool WorkTableModel::canFetchMore(const QModelIndex& parent) const {
  // The model is a flat table, so only the root can fetch. During a fill, total_ is the fill's
  // committed row count.
  return !parent.isValid() && static_cast<int>(rows_.size()) < total_;
}

void WorkTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  std::vector<CachedRow> page = LoadPage(rows_.size());
  // An empty page inserts nothing, so the view is never told about an empty range of rows.
  if (page.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // The range is inclusive. For example, 500 cached rows plus a page of 500 new rows announces
  // rows 500 to 999.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(page.begin()),
               std::make_move_iterator(page.end()));
  endInsertRows();
}

int WorkTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WorkTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant WorkTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const GridColumn& column = columns_[static_cast<std::size_t>(index.column())];
  const QString& value =
      rows_[static_cast<std::size_t>(index.row())].values[static_cast<std::size_t>(index.column())];
  if (role == Qt::DisplayRole) {
    // The English locale gives comma separators, so "1003" is shown as "1,003". An empty number
    // cell skips this and falls through to the mask check.
    if (column.number && !value.isEmpty())
      return QLocale(QLocale::English).toString(value.toLongLong());
    if (!column.mask.isEmpty()) return Q(Str2Format(S(value), S(column.mask)));
    return value;
  }
  // The red applies to every cell of an alert row, whatever the column.
  if (role == Qt::ForegroundRole && rows_[static_cast<std::size_t>(index.row())].alert) {
    return QColor(Qt::red);
  }
  if (role == Qt::TextAlignmentRole && column.number) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant WorkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < static_cast<int>(columns_.size())) {
    return columns_[static_cast<std::size_t>(section)].title;
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

void WorkTableModel::SetFilter(const std::string& condition, const db::Params& params) {
  // The condition and its parameters are stored together, and both Count and Page use the pair, so
  // the total and the rows always match the same filter.
  filter_ = condition;
  filter_params_ = params;
  Reload();
}

void WorkTableModel::SetOrder(const QString& order_by) {
  // The order is checked before it is stored, so a refused order leaves the current one in place.
  ScratchTable::RequireOrder(S(order_by));
  order_by_ = order_by;
  Reload();
}

std::int64_t WorkTableModel::RowId(int row) const {
  // A row outside the cache returns 0. ListFiller treats an id of 0 as meaning there is no row to
  // restore.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
  return rows_[static_cast<std::size_t>(row)].id;
}

// The search scans the cache, then fetches the next page and scans again from the start. It can
// end up pulling the whole list into memory. It returns -1 only after every row has been fetched.
int WorkTableModel::RowOf(std::int64_t id) {
  while (true) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return static_cast<int>(i);
    }
    if (!canFetchMore({})) return -1;
    fetchMore({});
  }
}

QString WorkTableModel::Value(int row, const QString& field) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  // Fields are matched without regard to case. Only fields shown as columns have values, so any
  // other field returns an empty string.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) {
      return rows_[static_cast<std::size_t>(row)].values[i];
    }
  }
  return {};
}

// The totals are counted once per reload and then kept up by each toggle: a list of many
// thousands of rows must not be summed again on every double-click.
void WorkTableModel::CountSelected() {
  selected_count_ = selected_total_ = 0;
  // With an amount field set, the table sums that field over the selected rows.
  if (!table_.HasColumn(S(selection_field_))) return;  // a list without a selection
  const ScratchTable::Totals totals = table_.Selected(S(selection_field_), S(amount_field_));
  selected_count_ = totals.count;
  selected_total_ = totals.amount;
}

bool WorkTableModel::Toggle(int row) {
  // While the list grows, the totals are the fill's own, so a toggle could not be counted against
  // them.
  if (growing_) return false;
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  CachedRow& cached = rows_[static_cast<std::size_t>(row)];
  // The mark and the amount are read from the table, not from the cache, so the adjustment below
  // uses the stored state.
  const std::optional<ScratchTable::Mark> mark =
      table_.MarkOf(cached.id, S(selection_field_), S(amount_field_));
  if (!mark) return false;
  const QString now = mark->selected ? QString() : QStringLiteral("*");
  // For example, toggling a selected row worth 1001 takes the count from 600 to 599 and lowers the
  // total by 1001.
  const std::int64_t sign = mark->selected ? -1 : 1;
  selected_count_ += sign;
  selected_total_ += sign * mark->amount;
  table_.SetSelected(cached.id, S(selection_field_), !mark->selected);
  // Every column bound to the selection field is updated, and each one is announced on its own so
  // the view repaints only that cell.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].field.compare(selection_field_, Qt::CaseInsensitive) == 0) {
      cached.values[i] = now;
      emit dataChanged(index(row, static_cast<int>(i)), index(row, static_cast<int>(i)));
    }
  }
  emit selectionChanged();
  return true;
}

void WorkTableModel::SetAll(bool selected) {
  // The whole table is written at once, and the Reload then counts the selection again and reads
  // the first page anew.
  table_.SetAllSelected(S(selection_field_), selected);
  Reload();
}

ListFiller::ListFiller(WorkTableModel* model, QTableView* view, QObject* parent)
    : QObject(parent), model_(model), view_(view) {
  // The timer runs Poll every 150 ms while a fill runs.
  timer_.setInterval(150);
  connect(&timer_, &QTimer::timeout, this, &ListFiller::Poll);
}

void ListFiller::Start(BackgroundFill::Job job, std::int64_t first_rows, int wait_ms) {
  // Stopping first ensures only one fill runs at a time, and that the previous one has been joined
  // before the new one starts.
  Stop();
  fill_ = std::make_unique<BackgroundFill>(std::move(job));
  // An empty progress puts the model into its growing state and clears the old rows before any new
  // ones arrive.
  model_->Grow({});
  // This call blocks for up to wait_ms. The first Poll is left to the caller, and after it the
  // timer takes over.
  fill_->WaitForRows(first_rows, wait_ms);
  timer_.start();
}

bool ListFiller::Stop() {
  // The timer is stopped first, so no Poll can run while the fill is being torn down.
  timer_.stop();
  if (!fill_) return false;
  fill_.reset();  // cancels and joins
  return true;
}

void ListFiller::Poll() {
  if (!fill_) return;
  if (!fill_->Finished()) {
    model_->Grow(fill_->progress());
    emit progressed();
    return;
  }
  timer_.stop();
  QString error;
  cut_short_ = false;
  try {
    // Wait rethrows the job's exception. A failure after some rows were committed marks the list
    // as cut short.
    fill_->Wait();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    cut_short_ = fill_->progress().rows > 0;
  }
  // The fill is released before Reload, so that filling() is already false while the finished list
  // is read.
  fill_.reset();
  // The whole list is read again in its order (rows listed later may sort before those shown);
  // the row the clerk stands on stays current.
  const QModelIndex current = view_ ? view_->currentIndex() : QModelIndex();
  const std::int64_t id = current.isValid() ? model_->RowId(current.row()) : 0;
  model_->Reload();
  // An id of 0 means no row was current before the reload, so there is nothing to restore.
  if (id != 0) {
    // RowOf may fetch further pages until it reaches the row, even one far down the list.
    const int row = model_->RowOf(id);
    if (row >= 0) view_->selectRow(row);
  }
  emit finished(error);
}

TWorkGrid::TWorkGrid(QWidget* parent) : QTableView(parent) {
  // Whole rows are selected, one at a time, and no cell can be edited. Rows are 24 px high and
  // have no row numbers.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(24);
  verticalHeader()->hide();
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double-click toggles only when toggling is turned on and a model has been set. Rows past
    // the cache are refused by Toggle.
    if (toggle_ && model_) model_->Toggle(index.row());
  });
}

void TWorkGrid::setWorkModel(WorkTableModel* model) {
  model_ = model;
  setModel(model);
  // Widths are measured in widths of the digit '0'. For example, with a 7 px digit, a width_chars
  // of 12 gives (12 + 1) × 7 = 91 px.
  const int char_width = QFontMetrics(font()).horizontalAdvance('0');
  for (std::size_t i = 0; i < model->columns().size(); ++i) {
    setColumnWidth(static_cast<int>(i), (model->columns()[i].width_chars + 1) * char_width);
  }
  // The widths above are the least; a column grows to its longest value as rows come.
  KeepColumnsFitted(this);
}

}  // namespace duvo::ui
