// The installer's own texts.
#pragma once

namespace setup::texts {

// Holds the installer's captions, progress lines and error messages as constant char arrays, while
// many dialog labels are written directly in the dialogs. Texts with %s are templates that take
// one name before they are shown.
inline constexpr char kCaption[] = "LumoW32 Setup";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kProgressCaption[] = "Progress Info";
inline constexpr char kCopying[] = "Copying program files...";
inline constexpr char kUpdatingLibraries[] = "Updating system libraries...";
inline constexpr char kUpdatingRegistry[] = "Updating Windows registry...";
inline constexpr char kDefaultGroup[] = "Lumo Works";
// Both sizes are fixed texts, not sums over the files, so they must be edited when the shipped
// files change.
inline constexpr char kSpaceWithSamples[] = "1.74 MB";
inline constexpr char kSpaceWithoutSamples[] = "1.38 MB";
// Escaped bytes keep the text independent of the source file's encoding.
inline constexpr char kMegabytes[] = "\xD0\x9C\xD0\xB1";  // the abbreviation shown after free space

inline constexpr char kNoMemory[] = "Not enough memory to continue the installation";
inline constexpr char kWriteError[] = "Error when writing files";
inline constexpr char kInfMissing[] = "The file 'setup.inf' is missing";
inline constexpr char kCopyError[] = "Error when copying the file '%s'.";
inline constexpr char kVersionError[] = "The version of the file '%s' can't be read.";
inline constexpr char kFolderNotFull[] = "Enter the full path of the folder, beginning with '/'.";
inline constexpr char kFolderError[] = "The folder '%s' can't be created.";
inline constexpr char kGroupError[] = "The program group '%s' can't be created.";
inline constexpr char kRestartProgram[] =
    "To finish the program installation, LumoW32 should be restarted: the updated libraries "
    "are used from its next start.";

}  // namespace setup::texts
