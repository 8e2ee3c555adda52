// What the POSIX and Windows sides of the platform layer share: the part each side gives, and
// the part kept once for both.
#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane {

// Each side: the user's date and time separators as the locale names them, '/' and ':' where it
// names none.
void ReadSeparators(char& date, char& time);

// Drops the separators read so far, so that the next DateSeparator or TimeSeparator reads them
// again. Must not run while another thread may read them.
void ForgetSeparators();

// Shared: how many leading bytes of two paths both sides' CompareNames may leave out of the
// locale's comparison. That is the stretch both begin with, up to and including the last separator
// byte in it ("/photos/2026/" of "/photos/2026/a.jpg" and "/photos/2026/b/c.jpg"), where what
// follows on both sides begins with an ASCII character; else 0. The order stays that of the whole
// paths: the stretch weighs the same on both sides at every level of the comparison, and nothing
// after it takes its weight from what comes before (no contraction or prefix rule spans a
// separator, and an ASCII character is no combining mark and never weighs after the one before it,
// as a Japanese repeat mark does). A separator byte ends a character in every encoding: in UTF-8 it
// is never part of a longer sequence, and in a Windows code page no lead byte has its value, so
// both texts after the stretch convert as they would within the whole. Sorted paths share long
// stretches, and the locale's comparison costs time for every character of them.
std::size_t SharedFolders(std::string_view a, std::string_view b);

}  // namespace veltrane
