#include "platform/text_locale.h"

#include <clocale>

namespace vukro {

bool SetUpLocale() {
  std::setlocale(LC_CTYPE, "");
  // On Windows the arguments come as UTF-8 (converted from the UTF-16
  // command line) and the console is drawn in UTF-16, whatever the locale.
  return true;
}

}  // namespace vukro
