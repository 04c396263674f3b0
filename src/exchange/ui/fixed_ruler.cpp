/*
 * Draws the fixed-layout ruler and turns mouse gestures into signals. SetLines splits each Big5
 * line into glyphs that carry their byte offset and width. SetColumns turns column lengths into
 * running end bytes, and paintEvent draws the current column's span, the scale, the glyphs and the
 * boundaries, all placed through BoundaryX. Pressing near a boundary starts a drag, moving redraws
 * it, and releasing emits endDragged with the byte it snaps to. The widget does not change ends_
 * itself; a new SetColumns call must follow. Every move emits pointed, and a double-click emits
 * closeRequested.
 */
#include "exchange/ui/fixed_ruler.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "shared/big5_codec.h"

namespace duvo::ui {

namespace {

// The lead-byte range of a Big5 double-byte character.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

FixedRuler::FixedRuler(QWidget* parent) : QWidget(parent) {
  setObjectName("ruler");
  setMouseTracking(true);
  setCursor(Qt::IBeamCursor);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  setFont(font);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void FixedRuler::SetLines(const std::vector<std::string>& lines) {
  lines_.clear();
  for (const std::string& line : lines) {
    std::vector<Glyph> glyphs;
    for (std::size_t i = 0; i < line.size();) {
      // A lead byte that ends the line has no partner and is shown as a single byte.
      const bool pair = IsLead(static_cast<unsigned char>(line[i])) && i + 1 < line.size();
      const std::string bytes = line.substr(i, pair ? 2 : 1);
      // A byte pair Big5 does not know is shown as a mark of its width, never as other text.
      const QString text = QString::fromStdString(FromBig5(bytes).value_or(pair ? "□" : "?"));
      glyphs.push_back({text, static_cast<int>(i), pair ? 2 : 1});
      i += pair ? 2 : 1;
    }
    lines_.push_back(std::move(glyphs));
  }
  // The size hint depends on the widest line, so the layout is told and the widget resized before
  // repainting.
  updateGeometry();
  adjustSize();
  update();
}

void FixedRuler::SetColumns(const std::vector<int>& lengths, int current) {
  ends_.clear();
  int end = 0;
  for (int length : lengths) {
    // For example, lengths {3, 5, 0, 4} give ends {3, 8}.
    if (length <= 0) break;  // boundaries stop at the first column without a length
    end += length;
    ends_.push_back(end);
  }
  current_ = current;
  update();
}

// The widest line in bytes, taken from each line's last glyph as its start plus its width.
int FixedRuler::Bytes() const {
  int bytes = 0;
  for (const std::vector<Glyph>& line : lines_) {
    if (!line.empty()) bytes = std::max(bytes, line.back().byte + line.back().width);
  }
  return bytes;
}

QSize FixedRuler::sizeHint() const {
  // Room for ten more bytes, so the end of the line can be pointed at.
  const int lines = std::max<int>(1, static_cast<int>(lines_.size()));
  // At least one line's height is reserved even before any lines are set.
  return {BoundaryX(Bytes() + 10) + kLeft, kScaleHeight + lines * kLineHeight + 4};
}

int FixedRuler::BoundaryNear(int x) const {
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    // The first boundary within 3 pixels wins; -1 means none is near.
    if (std::abs(BoundaryX(ends_[i]) - x) <= 3) return static_cast<int>(i);
  }
  return -1;
}

void FixedRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const int bytes = Bytes() + 10;
  const int bottom = height() - 1;

  // The current column's span, so the clerk sees which column a double-click closes.
  const int closed = static_cast<int>(ends_.size());
  // current_ equal to the boundary count is the open column after the last boundary, drawn to the
  // end of the scale: with ends {3, 8} and current 2, the span runs from byte 8 to Bytes()+10.
  if (current_ >= 0 && current_ <= closed) {
    const int start = current_ == 0 ? 0 : ends_[static_cast<std::size_t>(current_ - 1)];
    const int end = current_ < closed ? ends_[static_cast<std::size_t>(current_)] : bytes;
    p.fillRect(QRect(BoundaryX(start), kScaleHeight, BoundaryX(end) - BoundaryX(start),
                     bottom - kScaleHeight),
               QColor(255, 247, 200));
  }

  // The scale: a tick per byte, longer every five, numbered every ten.
  p.fillRect(QRect(0, 0, width(), kScaleHeight), pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::WindowText));
  QFont small = font();
  small.setPixelSize(10);
  p.setFont(small);
  for (int n = 0; n <= bytes; ++n) {
    const int x = BoundaryX(n);
    const int tick = n % 10 == 0 ? 10 : n % 5 == 0 ? 7 : 3;
    p.drawLine(x, kScaleHeight - tick, x, kScaleHeight - 1);
    if (n % 10 == 0 && n > 0) {
      p.drawText(QRect(x - 20, 0, 40, kScaleHeight - 10), Qt::AlignCenter, QString::number(n));
    }
  }
  p.drawLine(0, kScaleHeight - 1, width(), kScaleHeight - 1);

  // The sample lines, each character on its bytes.
  p.setFont(font());
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const int top = kScaleHeight + static_cast<int>(l) * kLineHeight;
    // The first line, the one the boundaries cut, uses the text colour; the others are dimmed.
    p.setPen(l == 0 ? pal.color(QPalette::Text) : pal.color(QPalette::PlaceholderText));
    for (const Glyph& g : lines_[l]) {
      p.drawText(QRect(BoundaryX(g.byte), top, g.width * kPitch, kLineHeight), Qt::AlignCenter,
                 g.text);
    }
  }

  // The boundaries; the one being dragged follows the pointer.
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    const bool dragged = static_cast<int>(i) == dragging_;
    const int x = dragged ? drag_x_ : BoundaryX(ends_[i]);
    p.setPen(QPen(dragged ? QColor(0, 90, 200) : QColor(200, 0, 0), dragged ? 2 : 1));
    p.drawLine(x, 2, x, bottom);
  }
}

void FixedRuler::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (dragging_ >= 0) {
    // Keeps the dragged line from going left of the margin.
    drag_x_ = std::max(kLeft, x);
    update();
  } else {
    setCursor(BoundaryNear(x) >= 0 ? Qt::SplitHCursor : Qt::IBeamCursor);
  }
  // Emitted during drags too, so the position readout follows the pointer.
  emit pointed(PositionAt(x - kLeft));
}

void FixedRuler::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  // A press away from every boundary sets -1, and the release then does nothing.
  dragging_ = BoundaryNear(x);
  drag_x_ = x;
}

void FixedRuler::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ < 0) return;
  const int column = dragging_;
  dragging_ = -1;
  const int x = event->position().toPoint().x();
  // The boundary goes after the byte nearest the pointer.
  const int position = std::max(0, (x - kLeft + kPitch / 2) / kPitch);
  update();
  // Dropping the boundary back on its own byte emits nothing.
  if (position != ends_[static_cast<std::size_t>(column)]) emit endDragged(column, position);
}

void FixedRuler::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Cancels any drag that the double-click's press started.
  dragging_ = -1;
  emit closeRequested(PositionAt(event->position().toPoint().x() - kLeft));
}

}  // namespace duvo::ui
