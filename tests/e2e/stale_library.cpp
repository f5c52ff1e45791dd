// Stands in for a libquorva-ondemand.so left over from another version of
// quorva: it answers the entry as such a library would, and refuses.

#include "ondemand/entry.h"

extern "C" __attribute__((visibility("default"))) const void* quorva_ondemand_library(const char*,
                                                                                      const char** libraryVersion) {
  *libraryVersion = "0.1.0";
  return nullptr;
}
