// DosReplace: an atomic rename over an existing file (see dos_file.h).
#include <cstdio>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_host_call.h"
#include "platform/dos_name.h"

namespace plat {

DosErr DosReplace(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (DosErr e = HostPath(from, &src)) return e;
  if (DosErr e = HostPath(to, &dst)) return e;
  DosErr e = host::Run(host::Op::Other, [&] { return std::rename(src.c_str(), dst.c_str()); });
  return e == host::kIgnored ? kDosOk : e;
}

}  // namespace plat
