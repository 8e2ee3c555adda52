/*
 * Gives TCopyError values a name and a readable sentence through the standard error-code
 * interface. A std::error_code built from such a value and this category reaches the sentence
 * through message, so these failures can be handled by the same code as errors of the system. The
 * category keeps no state of its own.
 */
#include <string>

#include "platform.h"

namespace veltrane {

namespace {

class TCopyErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "veltrane-copy"; }
  std::string message(int code) const override {
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator left without a text. A code matching no case falls through to the general
    // sentence below.
    switch (static_cast<TCopyError>(code)) {
      case TCopyError::DestinationReadOnly:
        return "the destination file is read-only";
      case TCopyError::DestinationHidden:
        return "the destination file is hidden";
      case TCopyError::SourceNotAFile:
        return "the file to copy is not a regular file";
      case TCopyError::DestinationNotAFile:
        return "the destination is not a regular file";
      case TCopyError::BadName:
        return "the file name is empty or holds a path";
      case TCopyError::SourceMissing:
        return "the file to copy is gone";
      case TCopyError::ChangedSinceComparison:
        return "the destination is no longer older than the file to copy";
      case TCopyError::NoTime:
        return "a file's time cannot be compared";
      case TCopyError::DestinationFolderChanged:
        return "the destination folder is no longer the one that was compared";
      case TCopyError::DestinationChangedDuringCopy:
        return "the destination changed while the copy was written";
      case TCopyError::SourceChangedDuringCopy:
        return "the file to copy changed while it was read";
      case TCopyError::DestinationSpelledOtherwise:
        return "the destination folder holds this name as another file's, spelled otherwise";
      case TCopyError::SourceSizeMismatch:
        return "the file to copy gave another number of bytes than its size";
    }
    return "unknown copy error";
  }
};

}  // namespace

const std::error_category& CopyErrorCategory() {
  // Error categories compare by address, so every caller must get this same object. It is built on
  // the first call, which the language makes safe across threads.
  static const TCopyErrorCategory category;
  return category;
}

}  // namespace veltrane
