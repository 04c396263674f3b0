// Printing for the post: the customers' mailing addresses, chosen in a list, as address labels or
// as the post office's bulk registered-mail list.
#ifndef DUVO_MASTERDATA_UI_MAILING_WINDOW_H_
#define DUVO_MASTERDATA_UI_MAILING_WINDOW_H_

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/work_grid.h"
#include "masterdata/mailing.h"
#include "report/ui/report_preview.h"

namespace duvo::ui {

class TFrmS5CCtmP : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmS5CCtmP(Desktop& desktop, QWidget* parent = nullptr);
  ~TFrmS5CCtmP() override { DetachFields(); }

  QRadioButton* keyChoice(masterdata::MailingKey key) const { return keys_[static_cast<int>(key)]; }
  QLineEdit* searchEdit() const { return search_; }
  QLabel* searchLabel() const { return search_label_; }
  QRadioButton* labelsChoice() const { return labels_; }
  QRadioButton* registeredChoice() const { return registered_; }
  QLineEdit* startEdit() const { return start_; }
  QLabel* countLabel() const { return count_; }
  TWorkGrid* grid() const { return grid_; }
  WorkTableModel* model() const { return model_.get(); }
  QPushButton* allButton() const { return all_; }
  QPushButton* printButton() const { return print_; }
  bool Covered() const { return cover_->currentIndex() == 0; }

  // Where labels are printed; tests put a printer of their own here (the default asks the
  // system's print dialog).
  using LabelPrinter = std::function<report::PrintOutcome(const report::PagePainter&)>;
  void setLabelPrinter(LabelPrinter printer) { label_printer_ = std::move(printer); }

  // F9: the chosen customers to labels (printer or preview, as the print panel says) or to the
  // registered-mail list in the preview.
  void Print();
  // The labels to their printer, and the message of the outcome.
  void PrintLabels(const std::vector<report::LabelText>& labels);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  masterdata::MailingKey Key() const;
  void KeyChanged();
  void Search();
  void ToggleAll();
  void UpdateSelection();
  void OutputChanged();
  void Refuse(const masterdata::MailingRefusal& refusal);

  Desktop& desktop_;
  QRadioButton* keys_[3];
  QLabel* search_label_;
  QLineEdit* search_;
  QRadioButton* labels_;
  QRadioButton* registered_;
  QLabel* start_label_;
  QLineEdit* start_;
  std::unique_ptr<WorkTableModel> model_;
  TWorkGrid* grid_;
  QStackedWidget* cover_;
  QLabel* count_caption_;
  QLabel* count_;
  QPushButton* all_;
  QPushButton* print_;
  LabelPrinter label_printer_;
};

}  // namespace duvo::ui

#endif  // DUVO_MASTERDATA_UI_MAILING_WINDOW_H_
