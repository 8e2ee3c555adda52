// The separators of paths, as the platform layer reads them: the part of the platform below
// JoinPath, which every other part of it uses to build paths.
#pragma once

#include <string_view>

namespace veltrane {

// The separator that JoinPath and the synchronisation joins insert.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Whether a backslash can be part of a file name, so that text that shows paths must tell it from
// an escape: on POSIX it can; on Windows it is a separator and never part of a name.
inline constexpr bool kBackslashInNames = kSeparator != '\\';

// True when the last whole character of `folder` is a separator. On Windows a trailing byte of a
// double-byte character that happens to have the separator's code does not count. False for "".
bool EndsWithSeparator(std::string_view folder);

// True when `name` holds a separator, which a file name typed by the user must not: '/' on POSIX;
// '\\', '/' and ':' on Windows, where the trailing byte of a double-byte character is no separator
// whatever its code (0x5C, the code of '\\', is a common one in code page 932).
bool HoldsNameSeparator(std::string_view name);

}  // namespace veltrane
