// Finding an entry point in one of the system's own modules: shared objects
// that hold code a program needs only sometimes (the Qt code of a window or
// of drawing into a picture), loaded at the first use so that a program run
// without it never maps the libraries behind it.
#pragma once

namespace platform {

// The symbol `entry` of the module file `module`, looked for beside the
// running program, then in lib/lumo beside its bin folder (as installed),
// then in bin beside its folder (the build tree's tests sit in a folder
// beside bin). Null when no module there loads or holds the entry. A loaded
// module stays loaded for the life of the process: Qt cannot be unloaded.
void* FindModuleEntry(const char* module, const char* entry);

}  // namespace platform
