// A read-only grid over a scratch table of the work database: rows are read page by page as the
// grid scrolls, a selection column ("*") toggles on double-click, and the selected rows are
// counted and summed by the database.
#ifndef DUVO_CORE_UI_WORK_GRID_H_
#define DUVO_CORE_UI_WORK_GRID_H_

#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/background_fill.h"
#include "core/db/connection.h"
#include "core/db/schema.h"
#include "core/scratch_table.h"

namespace duvo::ui {

struct GridColumn {
  QString field;
  QString title;
  int width_chars = 10;
  bool number = false;  // right-aligned, with thousands separators
  QString mask;         // shown through a mask ("XX/XX"), as Str2Format does
};

class WorkTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `table` must be a table of that kind of database (a scratch table by default) and the fields
  // its columns (checked; db::Error otherwise).
  WorkTableModel(db::Connection& work, const QString& table, std::vector<GridColumn> columns,
                 const QString& order_by, QObject* parent = nullptr,
                 db::DbKind kind = db::DbKind::kWork);

  void setSelectionField(const QString& field) { selection_field_ = field; }
  void setAmountField(const QString& field) {
    amount_field_ = field;
    CountSelected();
  }
  // Rows whose value in this column is not empty (or, when_empty, is empty) are drawn in red
  // (checked; db::Error).
  void setAlertField(const QString& field, bool when_empty = false);

  void Reload();
  // While a fill goes on beside the grid: `rows` rows are committed with those totals. The first
  // page is read as soon as there are rows, the grid pages further as more come, and rows
  // cannot be toggled (their totals are the fill's own) until Reload counts the finished list.
  void Grow(const BackgroundFill::Progress& progress);
  bool growing() const { return growing_; }
  // Shows only the rows meeting a condition with bound values (empty: every row), ordered as
  // given (plain column names, checked).
  void SetFilter(const std::string& condition, const db::Params& params);
  void SetOrder(const QString& order_by);
  bool Toggle(int row);
  void SetAll(bool selected);
  std::int64_t SelectedCount() const { return selected_count_; }
  std::int64_t SelectedTotal() const { return selected_total_; }
  QString Value(int row, const QString& field) const;
  // The row's physical key, and the grid row of a key (reading further pages as needed; -1 when
  // the table has no such row).
  std::int64_t RowId(int row) const;
  int RowOf(std::int64_t id);
  int TotalRows() const { return total_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const std::vector<GridColumn>& columns() const { return columns_; }

 signals:
  void selectionChanged();

 private:
  struct CachedRow {
    std::int64_t id;
    std::vector<QString> values;
    bool alert = false;
  };
  std::vector<CachedRow> LoadPage(std::size_t offset) const;
  void CountSelected();

  ScratchTable table_;
  std::vector<GridColumn> columns_;
  QString order_by_;
  std::string filter_;
  db::Params filter_params_;
  QString selection_field_ = "WKACTIVE";
  QString amount_field_;
  QString alert_field_;
  bool alert_when_empty_ = false;
  std::vector<CachedRow> rows_;
  int total_ = 0;
  std::int64_t selected_count_ = 0;
  std::int64_t selected_total_ = 0;
  bool growing_ = false;
  static constexpr int kPage = 500;
};

// Runs the fill of a grid's table on a thread of its own and keeps the grid growing with it:
// the window shows the first rows while the rest are listed. Stopping (or destroying it) cancels
// the fill and waits for its thread; the rows it committed stay for the window to clear.
class ListFiller : public QObject {
  Q_OBJECT

 public:
  // `view` (may be none) keeps its current row across the reload at the end.
  ListFiller(WorkTableModel* model, QTableView* view, QObject* parent = nullptr);
  ~ListFiller() override { Stop(); }

  // Starts `job` and waits (up to `wait_ms`) for its first chunk of `first_rows` rows or its end,
  // so that a short list is complete at once and a long one shows its first page. The caller
  // then calls Poll (outside its busy panel) to show what is there.
  void Start(BackgroundFill::Job job, std::int64_t first_rows, int wait_ms = 5000);
  // Cancels a running fill and waits for it; true when one was running.
  bool Stop();
  bool filling() const { return fill_ != nullptr; }
  // The running fill (tests hold and step it); none when idle.
  BackgroundFill* fill() const { return fill_.get(); }
  // Checks the fill now (the timer does it every few tenths of a second).
  void Poll();
  // Whether the fill that last ended had committed part of its list before it failed. A fill
  // that fails before its first chunk leaves the earlier list as it was (its emptying is undone
  // with it); one that fails later leaves a list cut short, which is no list.
  bool cut_short() const { return cut_short_; }

 signals:
  void progressed();
  // The fill ended and the model was reloaded; `error` is empty when it went well.
  void finished(const QString& error);

 private:
  WorkTableModel* model_;
  QTableView* view_;
  std::unique_ptr<BackgroundFill> fill_;
  QTimer timer_;
  bool cut_short_ = false;
};

class TWorkGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TWorkGrid(QWidget* parent = nullptr);
  void setWorkModel(WorkTableModel* model);
  // Double-click toggles the selection column when on.
  void setToggleOnDoubleClick(bool on) { toggle_ = on; }

 private:
  WorkTableModel* model_ = nullptr;
  bool toggle_ = false;
};

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_WORK_GRID_H_
