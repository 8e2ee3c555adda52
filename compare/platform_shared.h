// What the POSIX and Windows sides of the platform layer share: the part each side gives, and
// the part kept once for both.
#pragma once

namespace veltrane {

// Each side: the user's date and time separators as the locale names them, '/' and ':' where it
// names none.
void ReadSeparators(char& date, char& time);

// Drops the separators read so far, so that the next DateSeparator or TimeSeparator reads them
// again. Must not run while another thread may read them.
void ForgetSeparators();

}  // namespace veltrane
