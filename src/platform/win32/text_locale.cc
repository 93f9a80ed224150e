#include "platform/text_locale.h"

#include <clocale>
#include <cstring>
#include <string_view>

namespace vukro {

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang}) {
    if (name == nullptr || *name == '\0') continue;
    const std::string_view text(name);
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (const char* form : {"utf-8", "utf8"}) {
        const std::size_t length = std::strlen(form);
        if (text.size() - i >= length && _strnicmp(name + i, form, length) == 0) return true;
      }
    }
    return false;
  }
  return false;
}

bool SetUpLocale() {
  std::setlocale(LC_CTYPE, "");
  // On Windows the arguments come as UTF-8 (converted from the UTF-16
  // command line) and the console is drawn in UTF-16, whatever the locale.
  return true;
}

}  // namespace vukro
