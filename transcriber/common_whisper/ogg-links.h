// Chained Ogg streams: one file holding complete Ogg streams one after the other (each
// link starts with its own beginning-of-stream pages), as `cat a.ogg b.ogg` makes. The
// Vorbis decoder reads one link only, so the links are found here and decoded in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it read.
using byte_reader = std::function<size_t(uint64_t offset, unsigned char *buffer, size_t size)>;

// The byte offset at which each link begins: {0} for a single stream, nothing for data
// that does not begin with an Ogg page. Only page headers are read. A page that is not
// where the one before it ends stops the walk: the rest stays with the link before it.
std::vector<uint64_t> ogg_link_offsets(const byte_reader &read_at);
