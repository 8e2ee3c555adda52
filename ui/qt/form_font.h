// The font every window of the program asks for.
#pragma once

#include <QFont>

namespace veltrane {

// "MS Sans Serif" with 11-pixel characters; the platform substitutes the nearest font it has.
QFont FormFont();

}  // namespace veltrane
