// Readable test names for tables of cases: GoogleTest shows a parameter struct it cannot print as
// its bytes, in test listings, in the test names ctest takes from them and in failure messages.
// With `using test::PrintTo;` in a test file's namespace, a case struct with a `Name` shows that
// name instead.
#pragma once

#include <ostream>
#include <string_view>

namespace veltrane::test {

template <typename TCase>
requires requires(const TCase& row) {
  std::string_view(row.Name);
}
void PrintTo(const TCase& row, std::ostream* out) {
  *out << row.Name;
}

}  // namespace veltrane::test
