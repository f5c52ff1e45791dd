// The exported entry of libquorva-ondemand.so; everything else in it is hidden.

#include "ondemand/entry.h"

#include <cstring>
#include <type_traits>

#include "ondemand/implementations.h"

extern "C" __attribute__((visibility("default"))) const void* quorva_ondemand_library(const char* executableVersion,
                                                                                      const char** libraryVersion) {
  // Checked before any C++ type crosses: another version may lay out the table
  // or the interfaces differently.
  *libraryVersion = QUORVA_VERSION;
  if (std::strcmp(executableVersion, QUORVA_VERSION) != 0) return nullptr;
  return &quorva::ondemand::builtIn();
}

// The entry's type is what the executable casts the symbol to.
static_assert(std::is_same_v<decltype(&quorva_ondemand_library), QuorvaOnDemandEntry>);
