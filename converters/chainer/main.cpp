// Chainer: started by the main program without arguments in the work
// directory of a vectorization run.
#include <exception>

#include "converters/chainer/chainer.h"
#include "platform/cores.h"

int main() {
  try {
    chainer::ChainerOptions options;
    options.mostThreads = platform::ConverterThreadsAllowed();
    return chainer::RunChainer(options);
  } catch (...) {
    return 1;
  }
}
