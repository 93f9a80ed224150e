#pragma once

namespace vukro {

/// Takes the character type of the environment's locale for the whole
/// program, once, at start-up, and tells whether text from outside (the
/// arguments, the terminal) is UTF-8. A UTF-8 locale that is not installed
/// still counts as UTF-8, judged by its name.
bool SetUpLocale();

}  // namespace vukro
