// Owned Leptonica objects, shared by the rooms that read and write pictures through Leptonica.
// Its destroy functions take the address of the caller's pointer, which they clear.
#pragma once

#include <handle.h>

#include <leptonica/allheaders.h>

namespace lv {

inline void release_pix(PIX *pix) noexcept { pixDestroy(&pix); }
inline void release_box(BOX *box) noexcept { boxDestroy(&box); }
inline void release_boxa(BOXA *boxes) noexcept { boxaDestroy(&boxes); }
inline void release_pixa(PIXA *images) noexcept { pixaDestroy(&images); }

using PixPtr = Handle<PIX, release_pix>;
using BoxPtr = Handle<BOX, release_box>;
using BoxaPtr = Handle<BOXA, release_boxa>;
using PixaPtr = Handle<PIXA, release_pixa>;

// Encoded bytes that Leptonica's writers allocate.
template <class T>
using LeptonicaMemory = Handle<T, lept_free>;

}  // namespace lv
