#pragma once
// The library's one exported symbol. Its C signature never changes, so an
// executable can ask any library, older or newer, which version it is from
// before a single C++ type crosses between them.

#define QUORVA_ONDEMAND_ENTRY "quorva_ondemand_library"

extern "C" {
// The library's ondemand::Library when `executableVersion` is the version it
// was built for, else null; sets *libraryVersion to that version either way.
using QuorvaOnDemandEntry = const void* (*)(const char* executableVersion, const char** libraryVersion);
}
