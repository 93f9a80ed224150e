#pragma once

#include <string_view>

#include "run/command_split.h"
#include "screen/console.h"

namespace vukro {

/// How the I/O error report looks and where it goes.
enum class IoReportStyle {
  kDos,  ///< "Runtime error NNN at SSSS:OOOO." on standard output; exit code NNN
  kOs2,  ///< "I/O error: ..." and "RunError #..." on standard error; exit code 4
};

/// Everything in which the two programs differ. main() picks one and hands
/// it to the run; nothing else in the program asks which build it is.
struct Variant {
  /// The 21-character label under the logo.
  std::string_view versionLabel;
  /// Row 10 of the usage screen.
  std::string_view syntaxLine;
  /// Rounding of centred texts and the way CellWrite reaches the cells.
  ConsoleFlavour console;
  /// True where a Ctrl-Z ends the list file's data (DOS).
  bool ctrlZEndsData;
  IoReportStyle ioReport;
  /// How a command line handed over whole is split into arguments.
  SplitRule commandSplit;
};

/// Vukro, the DOS build.
extern const Variant kDosVariant;
/// Vukro2, the OS/2 build.
extern const Variant kOs2Variant;

}  // namespace vukro
