// The shipped library's user: a person at the GTK windows. Nothing in the environment swaps
// them for anything else; the scripted driver exists only in the tests' build of the library.
#include "user_driver.h"

namespace lv::updates {

std::unique_ptr<UserDriver> make_standard_user_driver() { return make_gtk_user_driver(); }

}  // namespace lv::updates
