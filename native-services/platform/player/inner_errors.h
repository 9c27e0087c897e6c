// Error messages posted inside a pipeline, seen as they are posted, before any bin can drop them.
// decodebin drops the errors of an element it is still bringing up, so that it can try another
// one; but a demuxer's streaming thread may already have failed in that window (an MP4 without
// its index), and when decodebin then keeps the demuxer, no error ever reaches the pipeline's
// bus: the item would be prepared for ever.
#pragma once

#include <gst/gst.h>

#include <functional>

namespace lv::player {

// Receives each error message posted inside the pipeline, on the posting thread: the element
// that raised it and its error.
using InnerErrorReport = std::function<void(GstElement *origin, const GError *error)>;

// Starts handing `pipeline`'s inner errors to `report`, for as long as the pipeline lives.
void watch_inner_errors(GstElement *pipeline, InnerErrorReport report);

// Whether `element` is still inside `pipeline` and kept there: its bin no longer holds it in a
// locked state while trying it out, so an error it posted is no longer the bin's to recover from.
bool kept_in_pipeline(GstElement *pipeline, GstElement *element);

}  // namespace lv::player
