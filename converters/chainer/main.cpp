// Chainer: started by the main program without arguments in the work
// directory of a vectorization run.
#include <exception>

#include "converters/chainer/chainer.h"

int main() {
  try {
    return chainer::RunChainer({});
  } catch (...) {
    return 1;
  }
}
