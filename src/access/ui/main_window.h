// The main window with the menu built from the user's rights, and the About window.
#ifndef DUVO_ACCESS_UI_MAIN_WINDOW_H_
#define DUVO_ACCESS_UI_MAIN_WINDOW_H_

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "access/login.h"
#include "core/ui/desktop.h"
#include "setup/startup.h"
#include "core/ui/form_conventions.h"
#include "core/ui/window_registry.h"

namespace duvo::ui {

class TFrmMainZam : public QMainWindow, public WindowRegistry {
  Q_OBJECT

 public:
  explicit TFrmMainZam(Desktop& desktop, QWidget* parent = nullptr);

  // Shows and enables the items for the current user and company.
  void BuildMenu();
  // What the user can reach now (ids of shown items).
  std::set<std::string> VisibleItems() const;
  // Runs an item as if chosen from the menu.
  void Trigger(const std::string& id);
  QAction* Action(const std::string& id) const;
  QString statusText() const;
  void Register(const std::string& id, std::function<void()> open) override;
  QWidget* host() override { return this; }
  // The ids of every item with a window (registered), shown or not.
  std::vector<std::string> RegisteredItems() const;

 signals:
  void loggedOut();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Refresh();
  void ToggleHiddenItem();
  void Open(const std::string& id);
  void LogOut();
  void Upgrade();
  void OpenManual();

  Desktop& desktop_;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  std::map<std::string, std::function<void()>> openers_;
  QLabel* date_label_;
  QLabel* user_label_;
  QLabel* version_label_;
  QLabel* background_;
  bool leaving_allowed_ = false;
};

class TFrmAbout : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmAbout(Desktop& desktop, QWidget* parent = nullptr);
  QWidget* editPanel() const { return panel_; }

 private:
  void Load();
  void SaveEdits();

  Desktop& desktop_;
  QLabel* tel_;
  QLabel* mobile_;
  QLabel* contact_;
  QLabel* mail_;
  QLabel* memo1_;
  QLabel* addr_;
  QWidget* panel_;
  std::vector<QLineEdit*> fields_;
};

}  // namespace duvo::ui

#endif  // DUVO_ACCESS_UI_MAIN_WINDOW_H_
