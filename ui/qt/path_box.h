// A path box of the main window: an editable drop-down of earlier paths. Each entry keeps the
// exact bytes of its path, so entries whose texts show alike (names that are not UTF-8) stay
// apart and each compares its own folder.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QString>

namespace veltrane {

class TPathBox : public QComboBox {
  Q_OBJECT

 public:
  // Item data role of an entry's path bytes.
  static constexpr int kPathRole = Qt::UserRole;

  explicit TPathBox(QWidget* parent = nullptr);

  // The bytes of the shown path: those the program put there or of the entry picked from the
  // list, while the text is still the one shown with them; otherwise the typed text as UTF-8.
  QByteArray Path() const;
  // Shows `path` as the box's text, as the program does: raises no change event.
  void SetPath(const QByteArray& path);

  // True when an entry holds exactly the bytes `path`.
  bool HoldsPath(const QByteArray& path) const;
  // Puts an entry showing `text` at the top, holding Path() when `text` is the shown text and
  // `text` as UTF-8 otherwise. The box's text stays as it was.
  void InsertAtTop(const QString& text);

  // Opens the list on the entry that holds the shown path, in view; on no entry (and scrolled to
  // the newest) when none holds it.
  void showPopup() override;

 private:
  void Picked(int index);

  QString shown_;
  QByteArray bytes_;
};

}  // namespace veltrane
