#include "player_view.h"

#include <link.h>

#include <cstring>

struct _LVPlayerView {
    GtkWidget parent_instance;
    GdkTexture *frame;  // strong, or null
    double aspect;      // display width over height of `frame`, as stored
    GstVideoOrientationMethod orientation;
};

G_DEFINE_FINAL_TYPE(LVPlayerView, lv_player_view, GTK_TYPE_WIDGET)

namespace {

// The libraries of the GTK major versions before 4, by the start of their file names.
constexpr const char *kOtherGtk[] = {"libgtk-3.so", "libgtk-x11-2.0.so"};

int find_other_gtk(struct dl_phdr_info *info, size_t, void *found) {
    const char *path = info->dlpi_name ? info->dlpi_name : "";
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    for (const char *other : kOtherGtk)
        if (std::strncmp(name, other, std::strlen(other)) == 0) *static_cast<bool *>(found) = true;
    return *static_cast<bool *>(found);  // non-zero ends the walk
}

// The largest rectangle of the frame's aspect ratio that fits in width x height, centred.
graphene_rect_t fitted_rect(double width, double height, double aspect) {
    double w = width, h = height;
    if (width > height * aspect) w = height * aspect;  // pillarbox: bars left and right
    else h = width / aspect;                           // letterbox: bars above and below
    graphene_rect_t rect;
    graphene_rect_init(&rect, float((width - w) / 2), float((height - h) / 2), float(w), float(h));
    return rect;
}

// How a stored frame is drawn upright: turned clockwise by `degrees`, then mirrored.
struct Turn {
    GstVideoOrientationMethod method;
    float degrees;
    float mirror_x, mirror_y;
};

constexpr Turn kTurns[] = {
    {GST_VIDEO_ORIENTATION_90R, 90, 1, 1},    {GST_VIDEO_ORIENTATION_180, 180, 1, 1},
    {GST_VIDEO_ORIENTATION_90L, 270, 1, 1},   {GST_VIDEO_ORIENTATION_HORIZ, 0, -1, 1},
    {GST_VIDEO_ORIENTATION_VERT, 0, 1, -1},   {GST_VIDEO_ORIENTATION_UL_LR, 90, 1, -1},
    {GST_VIDEO_ORIENTATION_UR_LL, 90, -1, 1},
};

Turn turn_for(GstVideoOrientationMethod method) {
    for (const Turn &turn : kTurns)
        if (turn.method == method) return turn;
    return {GST_VIDEO_ORIENTATION_IDENTITY, 0, 1, 1};
}

void view_snapshot(GtkWidget *widget, GtkSnapshot *snapshot) {
    LVPlayerView *self = LV_PLAYER_VIEW(widget);
    const double width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return;
    const GdkRGBA black = {0, 0, 0, 1};
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, float(width), float(height));
    gtk_snapshot_append_color(snapshot, &black, &bounds);
    if (!self->frame || self->aspect <= 0) return;
    // Turned by a quarter, the frame stands the other way: its shown aspect is the inverse.
    const Turn turn = turn_for(self->orientation);
    const bool quarter = turn.degrees == 90 || turn.degrees == 270;
    const graphene_rect_t picture = fitted_rect(width, height, quarter ? 1 / self->aspect : self->aspect);
    const float shown_width = picture.size.width, shown_height = picture.size.height;
    // The frame drawn around the picture's centre, turned and mirrored there.
    gtk_snapshot_save(snapshot);
    graphene_point_t centre = GRAPHENE_POINT_INIT(picture.origin.x + shown_width / 2,
                                                  picture.origin.y + shown_height / 2);
    gtk_snapshot_translate(snapshot, &centre);
    gtk_snapshot_rotate(snapshot, turn.degrees);
    gtk_snapshot_scale(snapshot, turn.mirror_x, turn.mirror_y);
    const float stored_width = quarter ? shown_height : shown_width,
                stored_height = quarter ? shown_width : shown_height;
    graphene_rect_t stored;
    graphene_rect_init(&stored, -stored_width / 2, -stored_height / 2, stored_width, stored_height);
    gtk_snapshot_append_texture(snapshot, self->frame, &stored);
    gtk_snapshot_restore(snapshot);
}

void view_dispose(GObject *object) {
    g_clear_object(&LV_PLAYER_VIEW(object)->frame);
    G_OBJECT_CLASS(lv_player_view_parent_class)->dispose(object);
}

}  // namespace

static void lv_player_view_class_init(LVPlayerViewClass *klass) {
    G_OBJECT_CLASS(klass)->dispose = view_dispose;
    GTK_WIDGET_CLASS(klass)->snapshot = view_snapshot;
}

static void lv_player_view_init(LVPlayerView *self) {
    self->frame = nullptr;
    self->aspect = 0;
    self->orientation = GST_VIDEO_ORIENTATION_IDENTITY;
    gtk_widget_set_hexpand(GTK_WIDGET(self), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(self), TRUE);
}

gboolean lv_player_view_possible(void) {
    bool other = false;
    dl_iterate_phdr(find_other_gtk, &other);
    // Loaded under another name, the other GTK still shows by answering our own calls.
    return !other && gtk_get_major_version() == GTK_MAJOR_VERSION;
}

GtkWidget *lv_player_view_new(void) { return GTK_WIDGET(g_object_new(LV_TYPE_PLAYER_VIEW, nullptr)); }

void lv_player_view_show(LVPlayerView *view, GdkTexture *frame, double aspect, GstVideoOrientationMethod orientation) {
    if (frame) g_object_ref(frame);
    g_clear_object(&view->frame);
    view->frame = frame;
    view->aspect = aspect;
    view->orientation = orientation;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}
