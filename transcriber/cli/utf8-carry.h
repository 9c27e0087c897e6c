// Text that the engine hands over in pieces (segment texts, token texts) may end a piece
// inside a UTF-8 character, or hold bytes that are no UTF-8 at all. Every writer and the
// live printer pass their pieces, in order, through a utf8_carry, so that what they write
// is UTF-8: a character split between two pieces is written with the second, and bytes
// that never form a character are written as U+FFFD.
#pragma once

#include <string>
#include <string_view>

struct utf8_carry {
    std::string pending;  // the start of a character whose remaining bytes have not come yet

    // `piece` after what is pending, as whole characters; a character it leaves unfinished
    // is kept back for the next piece, or written as U+FFFD when `last` says none follows.
    std::string take(std::string_view piece, bool last = false);

    // U+FFFD when a character is still pending (its text ended inside it), else nothing.
    std::string finish();
};
