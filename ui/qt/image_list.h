// The list's check box pictures: two 16 by 16 pictures on white, an empty box and a ticked box.
#pragma once

#include <QObject>
#include <QPixmap>

#include <array>

namespace veltrane {

class TImageList : public QObject {
  Q_OBJECT

 public:
  static constexpr int kEmptyBox = 0;
  static constexpr int kTickedBox = 1;
  static constexpr int kSize = 16;

  explicit TImageList(QObject* parent = nullptr);

  const QPixmap& Picture(int index) const { return pictures_.at(static_cast<std::size_t>(index)); }

 private:
  std::array<QPixmap, 2> pictures_;
};

}  // namespace veltrane
