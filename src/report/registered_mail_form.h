// The post office's bulk registered-mail list, painted as its printed form: the sender's header,
// twenty numbered lines per page and the notes and receipt block at the foot. Painting needs
// QtGui only.
#ifndef DUVO_REPORT_REGISTERED_MAIL_FORM_H_
#define DUVO_REPORT_REGISTERED_MAIL_FORM_H_

#include <QFont>
#include <QPagedPaintDevice>
#include <QRectF>
#include <QString>
#include <string>
#include <vector>

#include "report/mail_documents.h"

namespace duvo::report {

inline constexpr int kMailFormLinesPerPage = 20;

// The seven notes to the sender printed at the foot of every page.
const std::vector<std::string>& RegisteredMailNotes();

class RegisteredMailRenderer {
 public:
  explicit RegisteredMailRenderer(const RegisteredMailForm& form);
  int PageCount() const;
  // Paints every page on A4 portrait. False when the device cannot be painted on.
  bool Print(QPagedPaintDevice* device) const;

 private:
  void PaintPage(class QPainter& p, const QRectF& area, int page) const;
  double Header(QPainter& p, const QRectF& area) const;
  double ColumnHeads(QPainter& p, const QRectF& area, double y) const;
  void Footer(QPainter& p, const QRectF& area, double top) const;

  const RegisteredMailForm& form_;
};

// The list as a PDF file (whole or absent). False with a message.
bool WriteRegisteredMailPdf(const RegisteredMailForm& form, const QString& path, QString* error);

}  // namespace duvo::report

#endif  // DUVO_REPORT_REGISTERED_MAIL_FORM_H_
