// The list window most master-data functions use: a read-only grid over one table with F2 add,
// F4 delete, F5 maintain (also double-click or Enter) and F10 leave. The window supplies what
// each key does; the list keeps the buttons enabled by whether rows exist.
#ifndef DUVO_CORE_UI_TABLE_LIST_H_
#define DUVO_CORE_UI_TABLE_LIST_H_

#include <functional>
#include <memory>

#include "core/ui/form_conventions.h"
#include "core/ui/work_grid.h"

namespace duvo::ui {

class TFrmTableList : public TFrmBase {
  Q_OBJECT

 public:
  TFrmTableList(const QString& title, db::Connection& connection, db::DbKind kind,
                const QString& table, std::vector<GridColumn> columns, const QString& order_by,
                QWidget* parent = nullptr);

  // What the keys do. on_delete returns true when it deleted (after its own question).
  std::function<void()> on_add;
  std::function<void(std::int64_t row_id)> on_edit;
  std::function<bool(std::int64_t row_id)> on_delete;

  void Reload();
  std::int64_t CurrentId() const;
  QString CurrentValue(const QString& field) const;
  void SelectId(std::int64_t id);
  TWorkGrid* grid() const { return grid_; }
  WorkTableModel* model() const { return model_.get(); }
  QPushButton* addButton() const { return add_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* deleteButton() const { return delete_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateButtons();

  TWorkGrid* grid_;
  std::unique_ptr<WorkTableModel> model_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* edit_;
};

// Asks "確定刪除資料？" (Yes/No, No preselected).
bool ConfirmDelete(QWidget* parent);
// Asks "資料未存檔,確定放棄資料？" (Yes/No, No preselected).
bool ConfirmDiscard(QWidget* parent);

// An edit window's walk through the keys of its list (F7/F8, and what F4 leaves).
// The key `delta` steps from `current`; empty outside the list.
std::string StepInOrder(const std::vector<std::string>& order, const std::string& current,
                        int delta);
// Takes `current` out of the list and gives the key to show next: the one now in its place, or the
// new last; empty when the list is empty.
std::string RemoveFromOrder(std::vector<std::string>& order, const std::string& current);

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_TABLE_LIST_H_
