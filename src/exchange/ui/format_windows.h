// The company's own file layouts: the chooser of the kind, file type and direction, and the
// designers that bind the columns of a sample file to the system's fields (text, workbook and
// dBASE table). The definitions themselves live in exchange/company_format.h.
#ifndef DUVO_EXCHANGE_UI_FORMAT_WINDOWS_H_
#define DUVO_EXCHANGE_UI_FORMAT_WINDOWS_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <string>

#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/window_registry.h"
#include "exchange/company_format.h"
#include "exchange/ui/fixed_ruler.h"

namespace duvo::ui {

// What the designers have in common: the sample file, the date settings, the two lists (file
// columns and system fields) with binding, and F2 read / F5 save / F10 leave.
class FormatDesigner : public TFrmBase {
  Q_OBJECT

 public:
  FormatDesigner(Desktop& desktop, const std::string& type_name, exchange::FileType file_type,
                 const QString& title, QWidget* parent);

  QLineEdit* pathEdit() const { return path_; }
  QComboBox* dateFormat() const { return date_format_; }
  QLineEdit* dateSeparator() const { return date_separator_; }
  QTableWidget* columnsGrid() const { return columns_grid_; }
  QTableWidget* fieldsGrid() const { return fields_grid_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* addColumnButton() const { return add_column_; }
  QPushButton* deleteColumnButton() const { return delete_column_; }
  QLabel* totalLabel() const { return total_; }
  bool changed() const { return changed_; }
  const std::string& typeName() const { return format_.type_name; }

  // F2: reads the sample file and builds the lists. False when a check stopped it.
  bool ReadSample();
  // F5: the checks, the question before replacing another file type, the save.
  bool Save();
  // 設定 / 移除: binds the current file column to the current system field, or unbinds it.
  void Bind();
  void Unbind();
  // 上移 / 下移 (export definitions): swaps the current field with its neighbour.
  void MoveField(int delta);
  // The definition as the window shows it.
  exchange::CompanyFormat Format() const;

 protected slots:
  // Editing a setting covers the lists until F2 reads the sample again.
  void Cover();

 protected:
  // The file type's own settings in and out of the form, and its reading of the sample.
  virtual void ShowSettings(const exchange::CompanyFormat& f) = 0;
  virtual void TakeSettings(exchange::CompanyFormat* f) const = 0;
  // Fills format_.columns from the sample; false after showing why not.
  virtual bool ReadColumns(bool keep_columns) = 0;
  virtual QString MissingDefinition() const = 0;
  virtual QString MissingSample() const = 0;
  // Shows the stored columns again when the sample is there (opening a definition).
  virtual void Reopen() {}
  // The file columns were shown again (lengths or the current column may have changed).
  virtual void ColumnsShown() {}
  bool eventFilter(QObject* watched, QEvent* event) override;

  void Build(QWidget* settings, bool fixed_lengths);
  void Load();
  void FillColumns();
  void FillFields();
  void Uncover();
  void WatchSetting(QObject* sender, const char* signal);
  bool AskKeepColumns() const;

  Desktop& desktop_;
  exchange::CompanyFormat format_;
  std::size_t line_length_ = 0;
  bool fixed_lengths_ = false;
  bool loading_ = false;
  bool changed_ = false;
  QLineEdit* path_;
  QComboBox* date_format_;
  QLineEdit* date_separator_;
  QTableWidget* columns_grid_;
  QTableWidget* fields_grid_;
  QWidget* lists_;
  // Above the two lists, inside what the cover disables (the text designer's ruler).
  QVBoxLayout* lists_layout_;
  QLabel* cover_;
  QLabel* total_;
  QPushButton* save_;
  QPushButton* up_;
  QPushButton* down_;
  QPushButton* add_column_;
  QPushButton* delete_column_;
  QTabWidget* tabs_ = nullptr;

 private:
  void LeaveWindow();
  void EditLength(int row, int column);
};

// 文 字 檔 格 式 定 義: fixed lengths in bytes or delimited with separator and qualifier.
class TFrmSBTnsTxt : public FormatDesigner {
  Q_OBJECT

 public:
  TFrmSBTnsTxt(Desktop& desktop, const std::string& type_name, QWidget* parent = nullptr);

  QRadioButton* fixedLayout() const { return fixed_; }
  QRadioButton* delimitedLayout() const { return delimited_; }
  QComboBox* separator() const { return separator_; }
  QComboBox* qualifier() const { return qualifier_; }
  QCheckBox* header() const { return header_; }
  QSpinBox* columnCount() const { return column_count_; }
  QTabWidget* tabs() const { return tabs_; }
  QPlainTextEdit* sourceView() const { return source_; }
  QTableWidget* previewGrid() const { return preview_; }
  QLabel* statusLine() const { return status_; }
  FixedRuler* ruler() const { return ruler_; }
  QWidget* rulerArea() const { return ruler_area_; }
  // "欄位轉換瀏覽": the sample read through the definition; false when a check refused it.
  bool Preview();
  // The ruler's double-click on byte `position` (from 1): closes the current file column there.
  bool CloseColumn(int position);
  // The ruler's drag: column `column` now ends after byte `position`.
  bool MoveColumnEnd(int column, int position);

 protected:
  void ShowSettings(const exchange::CompanyFormat& f) override;
  void TakeSettings(exchange::CompanyFormat* f) const override;
  bool ReadColumns(bool keep_columns) override;
  QString MissingDefinition() const override { return QStringLiteral("文字檔尚未定義!!"); }
  QString MissingSample() const override { return QStringLiteral("TXT定義檔不存在!"); }
  void Reopen() override;
  void ColumnsShown() override;

 private:
  void ShowSource();
  void LayoutChosen();
  void ShowRuler(const std::vector<std::string>& lines);
  void ShowTotal(int position);

  QRadioButton* fixed_;
  QRadioButton* delimited_;
  QComboBox* separator_;
  QComboBox* qualifier_;
  QCheckBox* header_;
  QSpinBox* column_count_;
  QPlainTextEdit* source_;
  QTableWidget* preview_;
  QLabel* status_;
  QWidget* ruler_area_;
  FixedRuler* ruler_;
  std::string ruler_line_;  // the sample line the ruler cuts (Big5 bytes)
};

// The workbook designer: sheet, title row and first data row.
class TFrmSBTnsXls : public FormatDesigner {
  Q_OBJECT

 public:
  TFrmSBTnsXls(Desktop& desktop, const std::string& type_name, QWidget* parent = nullptr);
  QLineEdit* sheet() const { return sheet_; }
  QLineEdit* titleRow() const { return title_row_; }
  QLineEdit* dataRow() const { return data_row_; }

 protected:
  void ShowSettings(const exchange::CompanyFormat& f) override;
  void TakeSettings(exchange::CompanyFormat* f) const override;
  bool ReadColumns(bool keep_columns) override;
  QString MissingDefinition() const override { return QStringLiteral("Excel檔尚未定義!!"); }
  QString MissingSample() const override { return QStringLiteral("EXCEL定義檔不存在!"); }

 private:
  QLineEdit* sheet_;
  QLineEdit* title_row_;
  QLineEdit* data_row_;
};

// The dBASE table designer (customer import only): the table's fields are the file columns.
class TFrmSBTnsDBF : public FormatDesigner {
  Q_OBJECT

 public:
  TFrmSBTnsDBF(Desktop& desktop, const std::string& type_name, QWidget* parent = nullptr);

 protected:
  void ShowSettings(const exchange::CompanyFormat&) override {}
  void TakeSettings(exchange::CompanyFormat*) const override {}
  bool ReadColumns(bool keep_columns) override;
  QString MissingDefinition() const override { return QStringLiteral("DBF檔尚未定義!!"); }
  QString MissingSample() const override { return QStringLiteral("DBF定義檔不存在!"); }
};

// 資料格式定義: which definition to design.
class TFrmSBTnsType : public TFrmBase {
  Q_OBJECT

 public:
  explicit TFrmSBTnsType(Desktop& desktop, QWidget* parent = nullptr);

  QRadioButton* kind(int index) const { return kinds_[index]; }
  QRadioButton* fileType(int index) const { return types_[index]; }
  QRadioButton* exportChoice() const { return export_; }
  QRadioButton* importChoice() const { return import_; }
  // The type name and file type the choices name ("NRDefOut", text).
  std::string TypeName() const;
  exchange::FileType FileTypeChosen() const;
  // The designer of the chosen file type, not yet shown.
  std::unique_ptr<FormatDesigner> MakeDesigner();

 private:
  void KindChosen();

  Desktop& desktop_;
  QRadioButton* kinds_[3];
  QRadioButton* types_[3];
  QRadioButton* export_;
  QRadioButton* import_;
};

// SB: the chooser.
void RegisterExchangeWindows(WindowRegistry& main, Desktop& desktop);

}  // namespace duvo::ui

#endif  // DUVO_EXCHANGE_UI_FORMAT_WINDOWS_H_
