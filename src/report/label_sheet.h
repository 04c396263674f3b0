// Address labels on sheets of self-adhesive labels: the sheet's layout (columns, rows, label size,
// margins and gaps, kept in the settings), each label painted with the postal code, the address
// (wrapped to the label's measured width), the name and the contact. Painting needs QtGui only.
#ifndef DUVO_REPORT_LABEL_SHEET_H_
#define DUVO_REPORT_LABEL_SHEET_H_

#include <QFont>
#include <QPagedPaintDevice>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_store.h"
#include "report/mail_documents.h"

namespace duvo::report {

// Millimetres on an A4 sheet. The default is the common sheet of 3 × 8 labels of 70 × 37 mm
// (three across fill the width; eight down leave half a millimetre above and below).
struct LabelLayout {
  int columns = 3;
  int rows = 8;
  double label_width_mm = 70;
  double label_height_mm = 37;
  double top_mm = 0.5;
  double left_mm = 0;
  double gap_x_mm = 0;    // between two labels side by side
  double gap_y_mm = 0;    // between two rows
  double padding_mm = 4;  // the text keeps this far from the label's edge
  // Empty when the labels fit on an A4 sheet; otherwise why not.
  std::string Problem() const;
};

// Names of the layout's values in the settings file.
inline constexpr char kSettingLabelColumns[] = "LabelColumns";
inline constexpr char kSettingLabelRows[] = "LabelRows";
inline constexpr char kSettingLabelWidth[] = "LabelWidthMm";
inline constexpr char kSettingLabelHeight[] = "LabelHeightMm";
inline constexpr char kSettingLabelTop[] = "LabelTopMm";
inline constexpr char kSettingLabelLeft[] = "LabelLeftMm";
inline constexpr char kSettingLabelGapX[] = "LabelGapXMm";
inline constexpr char kSettingLabelGapY[] = "LabelGapYMm";

// The layout kept in the settings; a value that is missing or not a number keeps its default,
// and a layout that would not fit the sheet is replaced by the default whole.
LabelLayout ReadLabelLayout(const SettingsStore& settings);

// Text cut into lines no wider than `width` as `measure` gives widths; a line never ends inside a
// character, and a character wider than the whole width still gets a line of its own.
std::vector<std::string> WrapToWidth(std::string_view text, double width,
                                     const std::function<double(std::string_view)>& measure);

class LabelSheet {
 public:
  LabelSheet(LabelLayout layout, std::vector<LabelText> labels);

  int LabelsPerPage() const { return layout_.columns * layout_.rows; }
  int PageCount() const;
  // Paints every sheet on the device (a QPrinter or a QPdfWriter), with A4 and no margins set: the
  // layout places the labels on the whole sheet. False when the device cannot be painted on.
  bool Print(QPagedPaintDevice* device) const;

 private:
  void PaintLabel(class QPainter& p, const QRectF& box, const LabelText& label) const;

  LabelLayout layout_;
  std::vector<LabelText> labels_;
  QFont font_;
  QFont name_font_;
};

// The label sheets as a PDF file (whole or absent). False with a message.
bool WriteLabelPdf(const LabelSheet& sheet, const QString& path, QString* error);

// Paints pages into a PDF file that appears whole or not at all: written under a temporary name
// beside it, then renamed. `paint` returns false when it could not paint.
bool WritePagesPdf(const QString& title, const std::function<bool(QPagedPaintDevice*)>& paint,
                   const QString& path, QString* error);

// The font of labels and forms: Latin letters and digits from DejaVu Sans, Chinese from Noto Sans
// CJK TC (as the reports, so numbers stay searchable in the PDF's text).
QFont FormFont(double points, bool bold = false);

}  // namespace duvo::report

#endif  // DUVO_REPORT_LABEL_SHEET_H_
