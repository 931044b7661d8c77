/* A stand-in for the scanner library with one gray-only source whose device
   answers sane_start with the status in FAKE_SCANNER_START_STATUS (default 8,
   the cover is open): the device that does not answer, for the tests. */
#include <stdlib.h>
#include <string.h>

typedef int Word;
typedef struct {
  const char *name, *vendor, *model, *type;
} Device;
typedef struct {
  Word min, max, quant;
} Range;
typedef struct {
  const char *name, *title, *desc;
  int type, unit;
  Word size, cap;
  int constraint_type;
  const void* constraint;
} Option;

static const Device device = {"fake:0", "Lumo", "stand-in", "virtual device"};
static const Device* devices[] = {&device, 0};
static const char* modes[] = {"Gray", 0};
static const Option count = {"", "", "", 1, 0, 4, 0, 0, 0};
static const Option mode = {"mode", "Mode", "", 3, 0, 8, 0, 3, modes};
/* Only its address matters: sane_open hands it out as the handle, and no function here reads or
   writes through it. */
static int handle_value;

Word sane_init(Word* version, void* authorize) {
  (void)authorize;
  /* The major number sits in the top byte, so this reports version 1.0.0; a caller that does not
     want the version may pass null. */
  if (version) *version = 1 << 24;
  return 0;
}
void sane_exit(void) {}
Word sane_get_devices(const Device*** list, Word local) {
  (void)local;
  *list = devices;
  return 0;
}
Word sane_open(const char* name, void** handle) {
  if (strcmp(name, "fake:0") != 0) return 4;
  *handle = &handle_value;
  return 0;
}
void sane_close(void* handle) { (void)handle; }
const Option* sane_get_option_descriptor(void* handle, Word index) {
  (void)handle;
  return index == 0 ? &count : index == 1 ? &mode : 0;
}
Word sane_control_option(void* handle, Word index, int action, void* value, Word* info) {
  (void)handle;
  (void)action;
  (void)value;
  (void)info;
  /* Any action on the mode option succeeds, with value and info left unwritten; every other index
     gets 4. */
  return index == 1 ? 0 : 4;
}
Word sane_get_parameters(void* handle, void* parameters) {
  (void)handle;
  (void)parameters;
  return 4;
}
Word sane_start(void* handle) {
  (void)handle;
  /* Read anew at each start, so a test can change the answer while the library stays loaded. Text
     that is no number becomes 0 through atoi, which counts as success. */
  const char* status = getenv("FAKE_SCANNER_START_STATUS");
  return status ? atoi(status) : 8;
}
Word sane_read(void* handle, unsigned char* data, Word max, Word* length) {
  (void)handle;
  (void)data;
  (void)max;
  *length = 0;
  /* No data ever comes, so even a start that answered 0 yields no pixels. */
  return 5;
}
void sane_cancel(void* handle) { (void)handle; }
