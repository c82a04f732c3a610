/*
 * Checks that both version texts read as integers ("06" passes, as leading zeros are digits too)
 * and reports a failure through the shared error presenter.
 */
#include "foundation/LVConsts.h"

#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"

namespace tunelog {

bool LVConstsAreValid()
{
    return IsValidInteger(VersionMajor.toString()) && IsValidInteger(VersionMinor.toString());
}

void CheckLVConsts()
{
    if (!LVConstsAreValid())
        ReportError(QStringLiteral("LVConsts: VersionMajor or VersionMinor is not a valid number."),
                    QStringLiteral("Initialization Error"));
}

} // namespace tunelog
