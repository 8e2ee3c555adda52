// The escaping of fields in veltrane-cli's output, so that every line is one row and every TAB a
// field boundary whatever bytes a name holds.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Appends `field` to `out` with '\' as "\\", TAB "\t", LF "\n", CR "\r", any other byte below
// 0x20 and 0x7F as "\xHH" (lower-case hex), every other byte as it is.
void AppendEscaped(std::string& out, std::string_view field);

// Whether fields joined with a TAB between each two (`joined`, of `fields` fields) need no escape:
// the only bytes AppendEscaped would change are the fields - 1 TABs that join them.
bool JoinedFieldsArePlain(std::string_view joined, std::size_t fields);

}  // namespace veltrane
