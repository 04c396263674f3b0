// The code tables of the payment service and the company's key sets.
#ifndef DUVO_AUTHORIZATION_UI_CODE_WINDOWS_H_
#define DUVO_AUTHORIZATION_UI_CODE_WINDOWS_H_

#include <QLabel>
#include <QLineEdit>

#include "authorization/code_tables.h"
#include "core/input_tracker.h"
#include "core/ui/desktop.h"
#include "core/ui/input_controls.h"
#include "core/ui/table_list.h"

namespace duvo::ui {

// One code table (kind 0 payment types, 1 fee codes, 2 transfer types): a grid over a scratch
// copy and an edit panel over it.
class TFrmS01ABG : public TFrmBase {
  Q_OBJECT

 public:
  TFrmS01ABG(Desktop& desktop, int kind, QWidget* parent = nullptr);
  QLineEdit* codeEdit() const { return code_; }
  QLineEdit* hintEdit() const { return hint_; }
  QWidget* panel() const { return panel_; }
  WorkTableModel* model() const { return model_.get(); }

 private:
  void Refill();
  void StartInsert();
  void StartEdit();
  void Save();
  void Delete();
  void Exit();
  void UpdateSave();
  void ClosePanel();

  Desktop& desktop_;
  int kind_;
  bool inserting_ = true;
  QString base_code_, base_hint_;
  TWorkGrid* grid_;
  std::unique_ptr<WorkTableModel> model_;
  QWidget* panel_;
  QLabel* panel_label_;
  QLineEdit* code_;
  Big5LineEdit* hint_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* edit_;
};

class TFrmS8DSetE : public TFrmBase {
  Q_OBJECT

 public:
  // pkind 0: add mode.
  TFrmS8DSetE(Desktop& desktop, std::int64_t pkind, QWidget* parent = nullptr);
  QLineEdit* field(const std::string& column) const { return fields_.at(column); }
  QPushButton* saveButton() const { return save_; }
  // Picks a value for a code field as its list would.
  void Choose(const std::string& column, const QString& code);

 private:
  void Load(std::int64_t pkind);
  void Track();
  void Save();
  void Delete();
  void Step(int delta);
  void Describe(const std::string& column);
  void OpenList(const std::string& column);
  std::vector<authorization::CodeEntry> Choices(const std::string& column) const;

  Desktop& desktop_;
  bool add_mode_;
  std::int64_t pkind_;
  TInputTracker tracker_;
  std::map<std::string, QLineEdit*> fields_;
  std::map<std::string, QLabel*> labels_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* prev_;
  QPushButton* next_;
};

class TFrmS8DSetG : public TFrmTableList {
  Q_OBJECT
 public:
  TFrmS8DSetG(Desktop& desktop, QWidget* parent = nullptr);
};

}  // namespace duvo::ui

#endif  // DUVO_AUTHORIZATION_UI_CODE_WINDOWS_H_
