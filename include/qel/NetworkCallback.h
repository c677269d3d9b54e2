// The host's network-status callback: (status 0 success / 1 failure, kind,
// URL or null, bytes, 0, false, user pointer); its result is ignored.
#pragma once

namespace qel {

using NetworkCallback = bool (*)(signed char status, short kind, const char* url, unsigned long bytes, int reserved,
                                 bool flag, void* user);

}  // namespace qel
