#include "form_font.h"

#include <QStringList>

namespace veltrane {

QFont FormFont() {
  // The layout's sizes were made for MS Sans Serif's narrow metrics; where it is missing, prefer a
  // face with the same widths as Microsoft's sans serif faces before the system's default sans.
  static const bool substituted = [] {
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("Arimo"), QStringLiteral("Arial")});
    return true;
  }();
  static_cast<void>(substituted);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace veltrane
