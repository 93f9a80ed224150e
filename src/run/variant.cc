/*
 * Fills in the two constant sets of behaviour switches that steer centring, cell writes, end of
 * data, error reports and command splitting.
 */
#include "run/variant.h"

namespace vukro {

const Variant kDosVariant{
    .versionLabel = "          Vukro v0.02",
    .syntaxLine = "Syntax: Vukro.exe <Datei> [-l<dupelog>] [-chaos]",
    .console = {.rounding = Rounding::kHalfAwayFromZero, .cellWriteStoresDirectly = true},
    .ctrlZEndsData = true,
    .ioReport = IoReportStyle::kDos,
    .commandSplit = SplitRule::kDos,
};

// The label's eight blanks and 13 characters make 21, as ten and 11 do above.
const Variant kOs2Variant{
    .versionLabel = "        Vukro/2 v0.02",
    .syntaxLine = "Syntax: Vukro2.exe <Datei> [-l<dupelog>] [-chaos]",
    .console = {.rounding = Rounding::kHalfToEven, .cellWriteStoresDirectly = false},
    .ctrlZEndsData = false,
    .ioReport = IoReportStyle::kOs2,
    .commandSplit = SplitRule::kOs2,
};

}  // namespace vukro
