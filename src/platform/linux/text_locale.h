#pragma once

namespace vukro {

/// Whether the locale the environment names is UTF-8, judged by its name as
/// terminals judge it: the first of LC_ALL, LC_CTYPE and LANG that is set and
/// not empty decides. Null stands for a variable that is not set.
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace vukro
