#pragma once

namespace vukro {

/// Makes the keyboard break wait until ReleaseBreaks has been called as often.
void HoldBreaks();
/// Lets a waiting keyboard break go on once no hold is left.
void ReleaseBreaks();

}  // namespace vukro
