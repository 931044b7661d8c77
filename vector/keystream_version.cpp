// The version note of libkeystream.so, the shared build of the key stream
// that the suite ships beside its programs.
#include "platform/version_note.h"

LUMO_VERSION_NOTE(4, 5, 0, 0);
