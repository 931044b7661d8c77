// A library that holds only a version note, built in several versions.
#include "platform/version_note.h"

LUMO_VERSION_NOTE(FIXTURE_MAJOR, FIXTURE_MINOR, 0, 0);

extern "C" int version_fixture_minor() { return FIXTURE_MINOR; }
