#pragma once
// Constants shared with the product.
#include <QString>
#include <QStringView>

namespace tunelog {

inline constexpr QStringView VersionMajor = u"6";
inline constexpr QStringView VersionMinor = u"06";

// Both version texts are valid integers.
bool LVConstsAreValid();

// Start-up check: when a version text is no number, shows "LVConsts: VersionMajor or
// VersionMinor is not a valid number." titled "Initialization Error"; start-up goes on.
void CheckLVConsts();

} // namespace tunelog
