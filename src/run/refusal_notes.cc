/*
 * Turns the reason a list, log or temporary file was refused into the German sentence that can
 * stand as the note of a FailReason. The list's notes borrow the log's wording where the cause is
 * the same, so a change to those texts shows up in both. An empty result means there is nothing to
 * add, and Fail then prints its message alone.
 */
#include "run/refusal_notes.h"

namespace vukro {

std::string ListRefusalNote(ListRefusal refusal, long lockHolder) {
  switch (refusal) {
    case ListRefusal::kSharedLink:
      return std::string(LogRefusalNote(WalkRefusal::kSharedLink));
    case ListRefusal::kOtherProcessLink:
      return std::string(LogRefusalNote(WalkRefusal::kOtherProcessLink));
    case ListRefusal::kUntrustedFile:
      return std::string(LogRefusalNote(WalkRefusal::kUntrustedFile));
    // Not passed on like its neighbours, because this text names the list where the log's says
    // only "Datei".
    case ListRefusal::kHardLinks:
      return "Die Liste hat weitere harte Links.";
    case ListRefusal::kPseudoFile:
      return std::string(LogRefusalNote(WalkRefusal::kPseudoFile));
    case ListRefusal::kBusy:
      return "Ein anderer Lauf bearbeitet diese Liste.";
    // A holder of 4711 appends " (PID 4711)"; zero or a negative number leaves the sentence alone.
    // The braces keep `note` out of the later cases, which could not jump past its initialisation.
    case ListRefusal::kLockedByOther: {
      std::string note = "Die Liste ist von einem anderen Prozess gesperrt.";
      if (lockHolder > 0) note += " (PID " + std::to_string(lockHolder) + ")";
      return note;
    }
    case ListRefusal::kNoLocks:
      return std::string(kNoLocksNote);
    case ListRefusal::kNone:
    case ListRefusal::kUnopenable:
      break;
  }
  return {};
}

// The views refer to string literals, so they stay valid for the whole program.
std::string_view LogRefusalNote(WalkRefusal refusal) {
  switch (refusal) {
    case WalkRefusal::kSharedLink:
      return "In diesem Verzeichnis duerfen andere Namen aendern; einer Verknuepfung dort wird "
             "nicht gefolgt: den wirklichen Pfad angeben.";
    case WalkRefusal::kOtherProcessLink:
      return "Die Verknuepfung fuehrt in einen anderen Prozess.";
    case WalkRefusal::kUntrustedFile:
      return "In diesem Verzeichnis duerfen andere Namen aendern, und die Datei gehoert weder "
             "Ihnen noch seinem Besitzer noch (beschreibbar) seiner Gruppe: den Pfad ausserhalb "
             "angeben oder den Besitzer aendern.";
    case WalkRefusal::kHardLinks:
      return "Die Datei hat weitere harte Links.";
    case WalkRefusal::kPseudoFile:
      return "Das ist keine Datei auf einem Datentraeger.";
    case WalkRefusal::kNone:
    case WalkRefusal::kNotRegular:
      break;
  }
  return {};
}

std::string ForeignScratchNote(std::string_view owner) {
  std::string note = "Die Datei dieses Namens gehoert ";
  note += owner;
  note += '.';
  return note;
}

// `owner` is read only for kForeignOwner.
std::string ScratchRefusalNote(ScratchRefusal refusal, std::string_view owner) {
  switch (refusal) {
    case ScratchRefusal::kNoLocks:
      return std::string(kNoLocksNote);
    case ScratchRefusal::kBusy:
      return std::string(kBusyDirectoryNote);
    case ScratchRefusal::kForeignOwner:
      return ForeignScratchNote(owner);
    case ScratchRefusal::kNone:
      break;
  }
  return {};
}

}  // namespace vukro
