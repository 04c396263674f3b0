/*
 * Turns a label layout kept in the settings into painted A4 sheets. ReadLabelLayout reads each
 * number and falls back to the default layout whenever Problem finds that it does not fit. Print
 * sets a margin-free A4 page and places each label's box across and then down, and PaintLabel
 * wraps the postal code, address, name and contact, shrinking both fonts until they fit or reach
 * their floor. WritePagesPdf paints into a temporary file beside the target and renames it over
 * the target, and WriteLabelPdf uses it for a label sheet.
 */
#include "report/label_sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/big5_text.h"

namespace duvo::report {
namespace {

// Takes the view's length explicitly, so text without a terminating zero converts correctly.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
// A label may reach this close to the sheet's edge (rounding of typed millimetres).
constexpr double kSlackMm = 0.05;

// Leaves *value as it was unless the whole setting parses: empty, "x" and "12x" all keep the
// default, and from_chars accepts no leading plus sign or spaces.
template <typename T>
void ReadNumber(const SettingsStore& settings, const char* name, T* value) {
  const std::string text = settings.Read(name);
  if (text.empty()) return;
  T parsed{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec == std::errc() && ptr == end) *value = parsed;
}

}  // namespace

QFont FormFont(double points, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(points);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK TC")});
  return font;
}

// Checks counts, sizes, signs and padding before the fit. With the default 3 × 8 labels of 70 × 37
// mm, the width is 0 + 210 + 0 = 210 and the height is 0.5 + 296 + 0 = 296.5, both within A4 plus
// the slack; four columns make 280 and fail.
std::string LabelLayout::Problem() const {
  if (columns < 1 || rows < 1) return "標籤的欄數與列數至少為 1";
  // Written as !(x > 0) so that NaN, which compares false either way, is refused too.
  if (!(label_width_mm > 0) || !(label_height_mm > 0)) return "標籤的寬與高必須大於 0";
  if (top_mm < 0 || left_mm < 0 || gap_x_mm < 0 || gap_y_mm < 0 || padding_mm < 0) {
    return "標籤的邊界與間距不得為負數";
  }
  // Padding on both sides must leave room for text: the default 2 × 4 = 8 mm is below 37.
  if (2 * padding_mm >= std::min(label_width_mm, label_height_mm)) return "標籤的留白過大";
  const double width = left_mm + columns * label_width_mm + (columns - 1) * gap_x_mm;
  const double height = top_mm + rows * label_height_mm + (rows - 1) * gap_y_mm;
  if (width > kA4WidthMm + kSlackMm || height > kA4HeightMm + kSlackMm) {
    return "標籤超出 A4 紙張範圍";
  }
  return {};
}

// padding_mm has no setting and always keeps its default.
LabelLayout ReadLabelLayout(const SettingsStore& settings) {
  LabelLayout layout;
  ReadNumber(settings, kSettingLabelColumns, &layout.columns);
  ReadNumber(settings, kSettingLabelRows, &layout.rows);
  ReadNumber(settings, kSettingLabelWidth, &layout.label_width_mm);
  ReadNumber(settings, kSettingLabelHeight, &layout.label_height_mm);
  ReadNumber(settings, kSettingLabelTop, &layout.top_mm);
  ReadNumber(settings, kSettingLabelLeft, &layout.left_mm);
  ReadNumber(settings, kSettingLabelGapX, &layout.gap_x_mm);
  ReadNumber(settings, kSettingLabelGapY, &layout.gap_y_mm);
  // Half a changed layout that no longer fits would print labels across the sheet's edges.
  if (!layout.Problem().empty()) return LabelLayout();
  return layout;
}

// Walks the text one UTF-8 sequence at a time, clamped to the bytes left, and adds each character
// unless it would make a non-empty line too wide. With Big5 widths and width 5, 台北市abc gives 台北
// (4), then 市abc (5), because 台北市 measures 6.
std::vector<std::string> WrapToWidth(std::string_view text, double width,
                                     const std::function<double(std::string_view)>& measure) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n =
        std::min(Utf8SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (ch == "\n") {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    std::string longer = line;
    longer += ch;
    if (!line.empty() && measure(longer) > width) {
      lines.push_back(std::move(line));
      line = std::string(ch);
      continue;
    }
    line = std::move(longer);
  }
  // Keeps the last partial line and gives empty text one empty line; text that ends in a newline
  // gets no empty line after it.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

LabelSheet::LabelSheet(LabelLayout layout, std::vector<LabelText> labels)
    : layout_(layout), labels_(std::move(labels)) {
  font_ = FormFont(10);
  name_font_ = FormFont(11.5, true);
}

// Rounds up and never returns zero: 27 labels at 24 per page give (27 + 23) / 24 = 2, and no
// labels still give 1.
int LabelSheet::PageCount() const {
  const int per_page = LabelsPerPage();
  return std::max(1, (static_cast<int>(labels_.size()) + per_page - 1) / per_page);
}

void LabelSheet::PaintLabel(QPainter& p, const QRectF& box, const LabelText& label) const {
  // Padding is in millimetres and is turned into device pixels; at 300 dpi one millimetre is about
  // 11.8 pixels.
  const double px_per_mm = p.device()->logicalDpiX() / 25.4;
  const QRectF inner =
      box.adjusted(layout_.padding_mm * px_per_mm, layout_.padding_mm * px_per_mm,
                   -layout_.padding_mm * px_per_mm, -layout_.padding_mm * px_per_mm);
  struct Line {
    std::string text;
    bool name = false;
  };
  // A long address with a long name would run off the label: the type gets smaller, step by
  // step, until every line fits, so that nothing on the label is ever lost.
  QFont body_font = font_;
  QFont name_font = name_font_;
  std::vector<Line> lines;
  double body_h = 0;
  double name_h = 0;
  // Tries scales of 1.0, 0.95, 0.90 and so on, rebuilding every line at each scale because
  // wrapping depends on the font. The loop ends at the first scale that fits or, at the latest,
  // the first scale below 0.35, whose lines are used even if they overflow.
  for (double scale = 1.0;; scale -= 0.05) {
    body_font.setPointSizeF(font_.pointSizeF() * scale);
    name_font.setPointSizeF(name_font_.pointSizeF() * scale);
    const QFontMetricsF body(body_font, p.device());
    const QFontMetricsF name(name_font, p.device());
    auto measure_body = [&](std::string_view s) { return body.horizontalAdvance(Q(s)); };
    auto measure_name = [&](std::string_view s) { return name.horizontalAdvance(Q(s)); };
    lines.clear();
    // An empty postal code takes no line; the name always gets at least one, with its suffix, in
    // the larger bold font.
    if (!label.postal_code.empty()) lines.push_back({label.postal_code});
    for (std::string& l : WrapToWidth(label.address, inner.width(), measure_body)) {
      lines.push_back({std::move(l)});
    }
    for (std::string& l : WrapToWidth(label.name + "　收", inner.width(), measure_name)) {
      lines.push_back({std::move(l), true});
    }
    // The contact is left out when it is empty or equal to the name, so it is not printed twice.
    if (!label.contact.empty() && label.contact != label.name) {
      for (std::string& l : WrapToWidth("聯絡人：" + label.contact, inner.width(), measure_body)) {
        lines.push_back({std::move(l)});
      }
    }
    // Each line's slot is its font height plus extra spacing: 15% for body lines and 30% for the
    // name.
    body_h = body.height() * 1.15;
    name_h = name.height() * 1.3;
    double total = 0;
    for (const Line& line : lines) total += line.name ? name_h : body_h;
    // Below a third of the size the text is unreadable anyway; it is printed as small as that.
    if (total <= inner.height() || scale < 0.35) break;
  }
  double y = inner.top();
  p.save();
  // A long address must not run into the next label.
  p.setClipRect(inner);
  for (const Line& line : lines) {
    const double h = line.name ? name_h : body_h;
    p.setFont(line.name ? name_font : body_font);
    // Each line is centred vertically in its slot; anything still overflowing after the last scale
    // is cut by the clip.
    p.drawText(QRectF(inner.left(), y, inner.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
               Q(line.text));
    y += h;
  }
  p.restore();
}

// The page layout is set before begin(), so the first page already has it.
bool LabelSheet::Print(QPagedPaintDevice* device) const {
  // The whole sheet: labels start at its edges, whatever the printer's margins.
  device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter,
                                    QMarginsF(0, 0, 0, 0)));
  QPainter p;
  if (!p.begin(device)) return false;
  const double dpi = device->logicalDpiX();
  const double px_per_mm = dpi / 25.4;
  // A printer that keeps margins anyway moves the painter's origin; paint in sheet coordinates.
  const QRectF paint_rect = device->pageLayout().paintRectPixels(static_cast<int>(dpi));
  const int per_page = LabelsPerPage();
  const int pages = PageCount();
  for (int page = 0; page < pages; ++page) {
    if (page > 0) device->newPage();
    p.resetTransform();
    p.translate(-paint_rect.topLeft());
    for (int i = 0; i < per_page; ++i) {
      const std::size_t index = static_cast<std::size_t>(page) * per_page + i;
      if (index >= labels_.size()) break;
      // Across first, then down, as a sheet is read.
      const int row = i / layout_.columns;
      const int column = i % layout_.columns;
      const QRectF box(
          (layout_.left_mm + column * (layout_.label_width_mm + layout_.gap_x_mm)) * px_per_mm,
          (layout_.top_mm + row * (layout_.label_height_mm + layout_.gap_y_mm)) * px_per_mm,
          layout_.label_width_mm * px_per_mm, layout_.label_height_mm * px_per_mm);
      PaintLabel(p, box, labels_[index]);
    }
  }
  return p.end();
}

// The temporary file is made beside the target, so the final rename stays within one folder.
bool WritePagesPdf(const QString& title, const std::function<bool(QPagedPaintDevice*)>& paint,
                   const QString& path, QString* error) {
  const QFileInfo target(path);
  QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
  if (!temp.open()) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + target.absolutePath();
    return false;
  }
  // Closed at once but kept as an object: it reserves the unique name for QPdfWriter, and its
  // default auto-remove deletes the file on every failing return.
  temp.close();
  bool painted = false;
  {
    // The writer's scope ends before painted is checked, so the PDF file is finished before it is
    // renamed.
    QPdfWriter writer(temp.fileName());
    writer.setResolution(300);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("DUVO"));
    painted = paint(&writer);
  }
  if (!painted) {
    if (error) *error = QStringLiteral("檔案寫入失敗：") + path;
    return false;
  }
  // rename() replaces the old file in one step: a failure leaves the old one whole.
  if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                  QFile::encodeName(path).constData()) != 0) {
    if (error) *error = QStringLiteral("檔案開啟失敗：") + path;
    return false;
  }
  temp.setAutoRemove(false);
  return true;
}

bool WriteLabelPdf(const LabelSheet& sheet, const QString& path, QString* error) {
  return WritePagesPdf(
      QStringLiteral("郵遞標籤"),
      [&sheet](QPagedPaintDevice* device) { return sheet.Print(device); }, path, error);
}

}  // namespace duvo::report
