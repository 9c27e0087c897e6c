// The player's view: a GTK 4 widget that shows the newest video frame upright, scaled to fit its
// bounds with the frame's aspect ratio kept, on black bars. It reads its size at every draw,
// so the picture follows every size change.
#pragma once

#include <gst/video/video.h>
#include <gtk/gtk.h>

G_BEGIN_DECLS

#define LV_TYPE_PLAYER_VIEW (lv_player_view_get_type())
G_DECLARE_FINAL_TYPE(LVPlayerView, lv_player_view, LV, PLAYER_VIEW, GtkWidget)

// Whether GTK 4 widgets can be made in this process. Not when the process already runs another
// GTK major version (a GTK 3 host): both export the same names, so the host's GTK answers our
// calls, and GTK 4 cannot register its types beside it. The player then has no view.
gboolean lv_player_view_possible(void);

// A new view showing nothing but its background (floating reference, like every widget).
GtkWidget *lv_player_view_new(void);

// Shows `frame` (or nothing, when null) turned or flipped as `orientation` says (the stream's
// orientation tag); `aspect` is the frame's display width over height as stored, before that.
void lv_player_view_show(LVPlayerView *view, GdkTexture *frame, double aspect, GstVideoOrientationMethod orientation);

G_END_DECLS
