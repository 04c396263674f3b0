// The print panel every list window opens with F9: where the output goes (printer, preview, text
// file, spreadsheet file, spreadsheet program) and, for the two files, the path. Each file kind
// remembers its own last path for the window.
#ifndef DUVO_CORE_UI_PRINT_PANEL_H_
#define DUVO_CORE_UI_PRINT_PANEL_H_

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <map>
#include <vector>

#include "core/output_paths.h"
#include "core/settings_store.h"
#include "core/ui/form_conventions.h"

namespace duvo::ui {

class TPrintPanel : public TFrmBase {
  Q_OBJECT

 public:
  // window_name keys the remembered paths ("TFrmS5ACmG" -> "TFrmS5ACmG.TextPath").
  TPrintPanel(SettingsStore& settings, const QString& window_name,
              const std::vector<OutputKind>& offered, QWidget* parent = nullptr);

  OutputKind kind() const { return kind_; }
  QString path() const { return path_->text().trimmed(); }
  void setKind(OutputKind kind);
  void setPath(const QString& path) { path_->setText(path); }
  QRadioButton* choice(OutputKind kind) const;
  QLineEdit* pathEdit() const { return path_; }

 private:
  void Run();
  void Browse();
  std::string PathKey(OutputKind kind) const;

  SettingsStore& settings_;
  QString window_name_;
  OutputKind kind_;
  std::map<OutputKind, QRadioButton*> choices_;
  QLabel* path_label_;
  QLineEdit* path_;
  QPushButton* browse_;
};

QString OutputCaption(OutputKind kind);

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_PRINT_PANEL_H_
