#include "run/refusal_notes.h"

namespace vukro {
namespace {

/// A link of someone else led where that user has no file.
constexpr std::string_view kForeignLinkNote = "Die Verknuepfung gehoert einem anderen Benutzer.";
/// A file of the kernel (proc, sysfs and the like).
constexpr std::string_view kPseudoFileNote = "Das ist keine Datei auf einem Datentraeger.";

}  // namespace

std::string_view ListRefusalNote(ListRefusal refusal) {
  switch (refusal) {
    case ListRefusal::kForeignLink:
      return kForeignLinkNote;
    case ListRefusal::kHardLinks:
      return "Die Liste hat weitere harte Links.";
    case ListRefusal::kPseudoFile:
      return kPseudoFileNote;
    case ListRefusal::kBusy:
      return "Ein anderer Lauf bearbeitet diese Liste.";
    case ListRefusal::kNoLocks:
      return kNoLocksNote;
    case ListRefusal::kNone:
    case ListRefusal::kUnopenable:
      break;
  }
  return {};
}

std::string_view LogRefusalNote(LogRefusal refusal) {
  switch (refusal) {
    case LogRefusal::kForeignLink:
      return kForeignLinkNote;
    case LogRefusal::kPseudoFile:
      return kPseudoFileNote;
    case LogRefusal::kNone:
    case LogRefusal::kUnopenable:
      break;
  }
  return {};
}

}  // namespace vukro
