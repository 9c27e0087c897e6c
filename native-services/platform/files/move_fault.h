// Which item a failed rename is about. The errno alone does not tell whether the source or the
// destination is at fault, nor which folder on the way; the two paths are looked at again, in
// the order the kernel checks them.
#pragma once

#include "moved_item.h"

#include <string>

namespace lv {

MoveFault rename_fault(int code, const std::string &source, const std::string &destination);

}  // namespace lv
