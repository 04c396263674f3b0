/*
 * A list window: a TWorkGrid over a WorkTableModel with F2 add, F4 delete, F5 edit and F10 exit
 * buttons, whose work comes from the on_add, on_edit and on_delete callbacks the owning window
 * sets. After each callback the model is reloaded and the row is selected again by its id. Edit
 * and delete are enabled only while the model has rows. The free functions ask the confirm
 * questions and walk an ordered key list for edit windows.
 */
#include "core/ui/table_list.h"

#include <QKeyEvent>
#include <algorithm>

namespace duvo::ui {

bool ConfirmDelete(QWidget* parent) {
  return AskYesNo(parent, Box::kWarning, QStringLiteral("確定刪除資料？\n"));
}

bool ConfirmDiscard(QWidget* parent) {
  return AskYesNo(parent, Box::kWarning, QStringLiteral("資料未存檔,確定放棄資料？\n"));
}

// Example: order {"A","B","C"}, current "B": delta +1 gives "C", delta +2 gives index 3, out of
// range, so "". A current key not in the list also gives "".
std::string StepInOrder(const std::vector<std::string>& order, const std::string& current,
                        int delta) {
  const auto it = std::find(order.begin(), order.end(), current);
  if (it == order.end()) return {};
  // A signed long lets a negative delta go below zero and be caught by the range check.
  const long index = (it - order.begin()) + delta;
  if (index < 0 || index >= static_cast<long>(order.size())) return {};
  return order[static_cast<std::size_t>(index)];
}

std::string RemoveFromOrder(std::vector<std::string>& order, const std::string& current) {
  const auto it = std::find(order.begin(), order.end(), current);
  if (it == order.end()) return {};
  const auto index = static_cast<std::size_t>(it - order.begin());
  order.erase(it);
  // Example: removing "C" from {"A","B","C"} leaves two keys, min(2, 1) selects "B", the new last;
  // removing "A" gives "B", now in its place.
  return order.empty() ? std::string() : order[std::min(index, order.size() - 1)];
}

// The callbacks are set after construction, so each button lambda checks its std::function before
// calling it.
TFrmTableList::TFrmTableList(const QString& title, db::Connection& connection, db::DbKind kind,
                             const QString& table, std::vector<GridColumn> columns,
                             const QString& order_by, QWidget* parent)
    : TFrmBase(title, parent) {
  grid_ = new TWorkGrid(this);
  grid_->setMinimumSize(720, 360);
  content()->addWidget(grid_);
  model_ = std::make_unique<WorkTableModel>(connection, table, std::move(columns), order_by,
                                            nullptr, kind);
  grid_->setWorkModel(model_.get());
  add_ = AddButton("BtnAdd", Qt::Key_F2);
  delete_ = AddButton("BtnDel", Qt::Key_F4);
  edit_ = AddButton("BtnEdit", Qt::Key_F5);
  QPushButton* exit = AddButton("BtnExit", Qt::Key_F10);
  // Reload selects again the row that was current before the add.
  connect(add_, &QPushButton::clicked, this, [this] {
    if (on_add) on_add();
    Reload();
  });
  connect(edit_, &QPushButton::clicked, this, [this] {
    const std::int64_t id = CurrentId();
    // CurrentId returns 0 when the grid has no current row.
    if (id == 0) {
      ShowMessage(this, Box::kWarning, QStringLiteral("無符合條件之資料!!\n"));
      return;
    }
    if (on_edit) on_edit(id);
    Reload();
    SelectId(id);
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    const std::int64_t id = CurrentId();
    if (id == 0 || !on_delete) return;
    // The row is taken before deleting, so the selection can land on the row that moved into its
    // place, or on the new last row.
    const int row = grid_->currentIndex().row();
    // on_delete asks its own question; false means nothing was deleted, so no note and no reload.
    if (!on_delete(id)) return;
    ShowStatusNote(buttonBar(), QStringLiteral("資料已刪除"));
    Reload();
    if (model_->rowCount() > 0) grid_->selectRow(std::min(row, model_->rowCount() - 1));
  });
  connect(exit, &QPushButton::clicked, this, [this] { Leave(); });
  // click() does nothing on a disabled button, so a double-click on an empty list does not edit.
  connect(grid_, &QTableView::doubleClicked, edit_, &QPushButton::click);
  UpdateButtons();
  // The list opens on its last row, or with focus on the add button when it has no rows.
  if (model_->rowCount() > 0) {
    grid_->selectRow(model_->rowCount() - 1);
    grid_->setFocus();
  } else {
    add_->setFocus();
  }
}

void TFrmTableList::keyPressEvent(QKeyEvent* event) {
  // Enter on the grid is consumed even when edit is disabled or hidden, so it never reaches
  // TFrmBase.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && grid_->hasFocus()) {
    if (edit_->isEnabled() && edit_->isVisible()) edit_->click();
    return;
  }
  TFrmBase::keyPressEvent(event);
}

void TFrmTableList::Reload() {
  // The id is taken before reloading because the row numbers can shift after the reload.
  const std::int64_t id = CurrentId();
  model_->Reload();
  if (id) SelectId(id);
  UpdateButtons();
}

void TFrmTableList::UpdateButtons() {
  const bool any = model_->TotalRows() > 0;
  edit_->setEnabled(any);
  delete_->setEnabled(any);
}

std::int64_t TFrmTableList::CurrentId() const {
  const QModelIndex index = grid_->currentIndex();
  return index.isValid() ? model_->RowId(index.row()) : 0;
}

QString TFrmTableList::CurrentValue(const QString& field) const {
  const QModelIndex index = grid_->currentIndex();
  return index.isValid() ? model_->Value(index.row(), field) : QString();
}

// RowOf gives a negative row when the id is no longer in the model; the selection then stays as it
// was.
void TFrmTableList::SelectId(std::int64_t id) {
  const int row = model_->RowOf(id);
  if (row >= 0) {
    grid_->selectRow(row);
    grid_->scrollTo(model_->index(row, 0));
  }
}

}  // namespace duvo::ui
