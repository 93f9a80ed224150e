#pragma once

namespace vukro {

/// Takes the character type of the environment's locale for the whole
/// program, once, at start-up, and tells whether text from outside (the
/// arguments, the terminal) is UTF-8. A UTF-8 locale that is not installed
/// still counts as UTF-8, judged by its name.
bool SetUpLocale();

/// Whether the locale the environment names is UTF-8, judged by its name as
/// terminals judge it: the first of LC_ALL, LC_CTYPE and LANG that is set and
/// not empty decides. Null stands for a variable that is not set.
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace vukro
