// One owning handle for every C object the libraries hold: a unique_ptr whose deleter is the
// object's own release function, named once where the handle type is declared.
//
//   using XmlDocument = lv::Handle<xmlDoc, xmlFreeDoc>;
//   using Pix = lv::Handle<PIX, [](PIX *p) { pixDestroy(&p); }>;   // release through a T**
#pragma once

#include <memory>

namespace lv {

template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T *object) const noexcept {
        Release(object);
    }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace lv
