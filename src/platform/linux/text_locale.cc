#include "platform/text_locale.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/linux/text_locale.h"

namespace vukro {
namespace {

bool NamesUtf8(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    for (const char* form : {"utf-8", "utf8"}) {
      const std::size_t length = std::string_view(form).size();
      if (name.size() - i >= length && strncasecmp(name.data() + i, form, length) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang}) {
    if (name != nullptr && *name != '\0') return NamesUtf8(name);
  }
  return false;
}

bool SetUpLocale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return NamesUtf8(nl_langinfo(CODESET));
  // The program goes on in the "C" locale; the terminal, which judges the
  // name alone, still shows UTF-8.
  return LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace vukro
