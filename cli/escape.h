// The escaping of fields in veltrane-cli's output, so that every line is one row and every TAB a
// field boundary whatever bytes a name holds.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Appends `field` to `out` with every byte below 0x20 and 0x7F written visibly, and every other
// byte as it is:
//   on Linux, '\' as "\\", TAB "\t", LF "\n", CR "\r", any other such byte "\xHH";
//   on Windows, where '\' separates folders and names hold no byte below 0x20, a '\' as it is
//   and such a byte (one a network share hands over all the same) as "<HH>": '<' and '>' are
//   never in a Windows name, so the form is not mistaken for a name or a separator.
// HH is two lower-case hex digits.
void AppendEscaped(std::string& out, std::string_view field);

// Whether AppendEscaped would append `field` as it is.
bool FieldIsPlain(std::string_view field);

}  // namespace veltrane
