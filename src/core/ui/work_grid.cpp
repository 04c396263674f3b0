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
      work_(work),
      table_(table),
      columns_(std::move(columns)),
      order_by_(order_by),
      kind_(kind) {
  const db::TableDef* def = db::FindTable(kind, S(table));
  if (!def) throw db::Error("沒有這個資料表：" + S(table));
  table_ = Q(def->name);
  for (const GridColumn& c : columns_) {
    if (!def->FindColumn(S(c.field))) throw db::Error("工作資料表沒有欄位：" + S(c.field));
  }
  for (const QString& part : order_by.split(',', Qt::SkipEmptyParts)) {
    QString name = part.trimmed().section(' ', 0, 0);
    if (!db::IsPlainIdentifier(S(name))) throw db::Error("排序欄位不合法：" + S(part));
  }
  Reload();
}

void WorkTableModel::setAlertField(const QString& field) {
  const db::TableDef* def = db::FindTable(kind_, S(table_));
  if (!def || !def->FindColumn(S(field))) throw db::Error("工作資料表沒有欄位：" + S(field));
  alert_field_ = field;
  Reload();
}

void WorkTableModel::Reload() {
  beginResetModel();
  total_ = static_cast<int>(work_
                                .Scalar("SELECT COUNT(*) FROM " + S(table_) +
                                            (filter_.empty() ? std::string() : " WHERE " + filter_),
                                        filter_params_)
                                .AsInt());
  rows_ = LoadPage(0);
  CountSelected();
  endResetModel();
  emit selectionChanged();
}

std::vector<WorkTableModel::CachedRow> WorkTableModel::LoadPage(std::size_t offset) const {
  std::vector<CachedRow> page;
  std::string sql = "SELECT " + work_.RowIdName() + " AS GRIDROWID";
  for (const GridColumn& c : columns_) sql += ", " + S(c.field);
  if (!alert_field_.isEmpty()) sql += ", COALESCE(" + S(alert_field_) + ", '') <> '' AS GRIDALERT";
  sql += " FROM " + S(table_);
  if (!filter_.empty()) sql += " WHERE " + filter_;
  sql += " ORDER BY " + (order_by_.isEmpty() ? work_.RowIdName() : S(order_by_));
  sql += " LIMIT ? OFFSET ?";
  db::Params params = filter_params_;
  params.emplace_back(kPage);
  params.emplace_back(static_cast<long long>(offset));
  work_.QueryEach(sql, params, [this, &page](const db::Row& row) {
    CachedRow cached{row.Int("GRIDROWID"), {}};
    for (std::size_t i = 0; i < columns_.size(); ++i)
      cached.values.push_back(Q(row[i + 1].AsText()));
    if (!alert_field_.isEmpty()) cached.alert = row.Int("GRIDALERT") != 0;
    page.push_back(std::move(cached));
    return true;
  });
  return page;
}

bool WorkTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<int>(rows_.size()) < total_;
}

void WorkTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  std::vector<CachedRow> page = LoadPage(rows_.size());
  if (page.empty()) return;
  const int first = static_cast<int>(rows_.size());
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
    if (column.number && !value.isEmpty())
      return QLocale(QLocale::English).toString(value.toLongLong());
    if (!column.mask.isEmpty()) return Q(Str2Format(S(value), S(column.mask)));
    return value;
  }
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
  filter_ = condition;
  filter_params_ = params;
  Reload();
}

void WorkTableModel::SetOrder(const QString& order_by) {
  for (const QString& part : order_by.split(',', Qt::SkipEmptyParts)) {
    if (!db::IsPlainIdentifier(S(part.trimmed().section(' ', 0, 0)))) {
      throw db::Error("排序欄位不合法：" + S(part));
    }
  }
  order_by_ = order_by;
  Reload();
}

std::int64_t WorkTableModel::RowId(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
  return rows_[static_cast<std::size_t>(row)].id;
}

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
  const db::TableDef* def = db::FindTable(kind_, S(table_));
  if (!def || !def->FindColumn(S(selection_field_))) return;  // a list without a selection
  const std::string where = " WHERE " + S(selection_field_) + " = '*'";
  selected_count_ = work_.Scalar("SELECT COUNT(*) FROM " + S(table_) + where).AsInt();
  selected_total_ = amount_field_.isEmpty()
                        ? 0
                        : work_
                              .Scalar("SELECT COALESCE(SUM(" + S(amount_field_) + "), 0) FROM " +
                                      S(table_) + where)
                              .AsInt();
}

bool WorkTableModel::Toggle(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  CachedRow& cached = rows_[static_cast<std::size_t>(row)];
  std::unique_ptr<db::Row> current = work_.QueryOne(
      "SELECT " + S(selection_field_) + " AS GRIDSELECTED, " +
          (amount_field_.isEmpty() ? std::string("0") : S(amount_field_)) + " AS GRIDAMOUNT FROM " +
          S(table_) + " WHERE " + work_.RowIdName() + " = ?",
      {static_cast<long long>(cached.id)});
  if (!current) return false;
  const bool was_selected = current->Text("GRIDSELECTED") == "*";
  const QString now = was_selected ? QString() : QStringLiteral("*");
  const std::int64_t sign = was_selected ? -1 : 1;
  selected_count_ += sign;
  selected_total_ += sign * current->Int("GRIDAMOUNT");
  work_.Execute("UPDATE " + S(table_) + " SET " + S(selection_field_) + " = ? WHERE " +
                    work_.RowIdName() + " = ?",
                {S(now), static_cast<long long>(cached.id)});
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
  work_.Execute("UPDATE " + S(table_) + " SET " + S(selection_field_) + " = ?",
                {selected ? "*" : ""});
  Reload();
}

TWorkGrid::TWorkGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(24);
  verticalHeader()->hide();
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (toggle_ && model_) model_->Toggle(index.row());
  });
}

void TWorkGrid::setWorkModel(WorkTableModel* model) {
  model_ = model;
  setModel(model);
  const int char_width = QFontMetrics(font()).horizontalAdvance('0');
  for (std::size_t i = 0; i < model->columns().size(); ++i) {
    setColumnWidth(static_cast<int>(i), (model->columns()[i].width_chars + 1) * char_width);
  }
}

}  // namespace duvo::ui
