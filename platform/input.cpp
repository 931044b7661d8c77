// Keyboard state queries.
#include "platform/input.h"

#include <utility>

namespace platform {
namespace {
// The function-local static is built on first use, so a query can be installed even during another
// file's static initialization.
std::function<bool()>& Query() {
  static std::function<bool()> query;
  return query;
}
}  // namespace

bool IsArrowKeyHeld() { return Query() ? Query()() : false; }

std::function<bool()> SetArrowKeyQuery(std::function<bool()> query) {
  return std::exchange(Query(), std::move(query));
}

}  // namespace platform
