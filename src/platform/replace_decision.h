#pragma once

namespace vukro {

/// How the new list takes the old one's place.
enum class ReplaceWay {
  kRename,   ///< a new file beside the list, renamed over it in one step
  kInPlace,  ///< the complete new list copied over the old file's bytes
};

/// What is known, at one moment of a run, about the list, its directory and
/// the new file. What is not known yet counts as no obstacle. Whether other
/// programs can be kept from writing the list during a copy in place (the
/// lease) is no fact of this choice: it makes no rename possible, and the
/// copy checks afterwards what was written meanwhile.
struct ReplaceFacts {
  /// The list has further hard links, which a rename would leave behind.
  bool extraLinks = false;
  /// This user may add and remove names in the list's directory.
  bool directoryWritable = true;
  /// The directory is append-only or immutable.
  bool directoryAppendOnly = false;
  /// The directory has the sticky bit: only owners may replace names.
  bool directorySticky = false;
  /// This user owns the list, the directory, or is root.
  bool mayReplaceInSticky = true;
  /// The list is a mount point of its own (a bind mount).
  bool listOnOwnMount = false;
  /// The new file could be given the list's owner, group and mode.
  bool ownerAndGroupKept = true;
  /// The new file could be given the list's extended attributes (ACLs among
  /// them), inode flags and project; on Windows, its hidden, system and
  /// archive attributes.
  bool attributesKept = true;
  /// The rename itself was refused, the list left as it was (on POSIX EBUSY,
  /// EXDEV, EPERM or EACCES).
  bool renameRefused = false;
};

/// The way that keeps the list what it is: a rename where one serves, else
/// an in-place copy, which keeps the inode, its links, owner and attributes.
ReplaceWay DecideReplaceWay(const ReplaceFacts& facts);

}  // namespace vukro
