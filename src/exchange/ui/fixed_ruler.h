// The ruler of a fixed-layout text definition: the first lines of the sample under a scale of
// byte positions, in a fixed pitch so that each Big5 byte takes one step. The clerk reads the
// field boundaries off the data: a double-click closes the current column at the byte under the
// pointer, and a boundary line can be dragged to another byte.
#ifndef DUVO_EXCHANGE_UI_FIXED_RULER_H_
#define DUVO_EXCHANGE_UI_FIXED_RULER_H_

#include <QWidget>
#include <string>
#include <vector>

namespace duvo::ui {

class FixedRuler : public QWidget {
  Q_OBJECT

 public:
  // Pixels per byte; a double-byte character takes two steps.
  static constexpr int kPitch = 8;
  static constexpr int kScaleHeight = 24;
  static constexpr int kLineHeight = 18;

  explicit FixedRuler(QWidget* parent = nullptr);

  // The sample's data lines as Big5 bytes; the first one is the line the boundaries cut.
  void SetLines(const std::vector<std::string>& lines);
  // The columns' lengths in bytes, and the column the next double-click closes (-1: none).
  void SetColumns(const std::vector<int>& lengths, int current);
  const std::vector<int>& ends() const { return ends_; }

  // The byte (from 1) under x, and the x of the boundary after byte n: for tests and drawing.
  static int PositionAt(int x) { return x < 0 ? 0 : x / kPitch + 1; }
  static int BoundaryX(int n) { return kLeft + n * kPitch; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // The pointer is over byte `position` (from 1).
  void pointed(int position);
  // Double-click on byte `position`.
  void closeRequested(int position);
  // Boundary of column `column` dropped after byte `position`.
  void endDragged(int column, int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  static constexpr int kLeft = 4;
  // A character of a line: its text, its first byte (from 0) and its width in bytes.
  struct Glyph {
    QString text;
    int byte = 0;
    int width = 1;
  };
  int BoundaryNear(int x) const;
  int Bytes() const;

  std::vector<std::vector<Glyph>> lines_;
  std::vector<int> ends_;  // the end byte of each column with a length, in order
  int current_ = -1;
  int dragging_ = -1;  // the column whose end is being dragged
  int drag_x_ = 0;
};

}  // namespace duvo::ui

#endif  // DUVO_EXCHANGE_UI_FIXED_RULER_H_
