#include "SysUtils.h"

namespace qx {

void Abort() { throw EAbort(); }

}  // namespace qx
