/* The player benchmark's host: drives libLumivaneImage's player as the host application does (on
 * the main thread, iterating GLib's default main context), beside a bare playbin with the same
 * sinks as the baseline measured in the same process. Run by bench_player.py.
 *
 *   bench_player_host play FILE [window]  plays FILE to its end (the view shown in a window or not)
 *   bench_player_host state FILE          lv_player_state per call vs the bare position and
 *                                         duration queries, paused and playing
 *   bench_player_host seek FILE COUNT     median landing time of COUNT random seeks vs the bare
 *                                         flushing accurate seek, paused
 *   bench_player_host ready FILE COUNT    median load-to-ready time (lv_player_load to state 1)
 *                                         vs GstDiscoverer's discovery of the same file
 */
#include "lumivane_image.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtk/gtk.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean tick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

static double now_seconds(void) { return g_get_monotonic_time() / 1e6; }

static int settled(lv_player *p) { return lv_player_state(p, NULL, NULL, NULL, NULL, 0) != 0; }

static int run_until_settled(lv_player *p) {
    double end = now_seconds() + 30;
    while (!settled(p) && now_seconds() < end) g_main_context_iteration(NULL, TRUE);
    return lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1;
}

static lv_player *loaded(const char *file) {
    lv_player *p = lv_player_create();
    if (!p) {
        fprintf(stderr, "no player\n");
        exit(1);
    }
    lv_player_load(p, file);
    if (!run_until_settled(p)) {
        fprintf(stderr, "%s did not become ready\n", file);
        exit(1);
    }
    return p;
}

/* The baseline: a playbin doing the work the library does (frames converted to RGBA, to an appsink
 * keeping the newest, audio through a volume element to the null audio sink), prerolled. */
static GstElement *bare_playbin(const char *file) {
    GError *error = NULL;
    GstElement *playbin = gst_parse_launch(
        "playbin flags=video+audio+text+deinterlace+soft-colorbalance "
        "video-sink=\"appsink caps=video/x-raw,format=RGBA max-buffers=1 drop=true enable-last-sample=false "
        "wait-on-eos=false\" "
        "audio-sink=\"volume ! fakeaudiosink\"",
        &error);
    if (!playbin) {
        fprintf(stderr, "baseline pipeline: %s\n", error ? error->message : "?");
        exit(1);
    }
    gchar *uri = gst_filename_to_uri(file, NULL);
    g_object_set(playbin, "uri", uri, NULL);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (gst_element_get_state(playbin, NULL, NULL, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) {
        fprintf(stderr, "baseline did not preroll\n");
        exit(1);
    }
    return playbin;
}

static void play(const char *file, int in_window) {
    GtkWidget *window = NULL;
    lv_player *p = loaded(file);
    if (in_window && lv_player_view(p)) {
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 960, 540);
        gtk_window_set_child(GTK_WINDOW(window), lv_player_view(p));
        gtk_window_present(GTK_WINDOW(window));
    }
    lv_player_play(p, 1);
    int32_t playing = 1;
    double at = 0, length = 0;
    while (playing) {
        g_main_context_iteration(NULL, TRUE);
        lv_player_state(p, &at, &length, &playing, NULL, 0);
    }
    printf("played %.2f of %.2f s\n", at, length);
    lv_player_destroy(p);
    if (window) gtk_window_destroy(GTK_WINDOW(window));
}

static void state(const char *file) {
    enum { kCalls = 20000 };
    lv_player *p = loaded(file);
    GstElement *bare = bare_playbin(file);
    double at, length;
    int32_t playing;
    char message[256];
    gint64 position, duration;
    for (int phase = 0; phase < 2; phase++) {
        const char *name = phase ? "playing" : "paused";
        if (phase) {
            lv_player_play(p, 1);
            gst_element_set_state(bare, GST_STATE_PLAYING);
            double end = now_seconds() + 1;
            while (now_seconds() < end) g_main_context_iteration(NULL, FALSE);
        }
        double start = now_seconds();
        for (int i = 0; i < kCalls; i++) lv_player_state(p, &at, &length, &playing, message, sizeof message);
        const double library = (now_seconds() - start) * 1e9 / kCalls;
        start = now_seconds();
        for (int i = 0; i < kCalls; i++) {
            gst_element_query_position(bare, GST_FORMAT_TIME, &position);
            gst_element_query_duration(bare, GST_FORMAT_TIME, &duration);
        }
        const double baseline = (now_seconds() - start) * 1e9 / kCalls;
        printf("lv_player_state, %s: %.0f ns per call; bare position and duration queries %.0f ns; ratio %.2f\n", name,
               library, baseline, library / baseline);
    }
    gst_element_set_state(bare, GST_STATE_NULL);
    gst_object_unref(bare);
    lv_player_destroy(p);
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *values, int count) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void seek(const char *file, int count) {
    lv_player *p = loaded(file);
    GstElement *bare = bare_playbin(file);
    double length = 0;
    lv_player_state(p, NULL, &length, NULL, NULL, 0);
    GstBus *bus = gst_element_get_bus(bare);
    double *library = g_new(double, count), *baseline = g_new(double, count);
    GRand *random = g_rand_new_with_seed(12);
    for (int i = 0; i < count; i++) {
        double target = g_rand_double_range(random, 0, length - 0.5);

        double start = now_seconds();
        lv_player_seek(p, target);
        while (lv_player_seeking(p)) g_main_context_iteration(NULL, TRUE);
        library[i] = now_seconds() - start;

        start = now_seconds();
        gst_element_seek_simple(bare, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                (gint64)(target * GST_SECOND));
        GstMessage *done = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
        baseline[i] = now_seconds() - start;
        if (done) gst_message_unref(done);
    }
    double lib = median(library, count), base = median(baseline, count);
    printf(
        "seek landing, median of %d: lv_player_seek to lv_player_seeking = 0 %.1f ms; bare seek to ASYNC_DONE "
        "%.1f ms; ratio %.2f\n",
        count, lib * 1e3, base * 1e3, lib / base);
    g_rand_free(random);
    g_free(library);
    g_free(baseline);
    gst_object_unref(bus);
    gst_element_set_state(bare, GST_STATE_NULL);
    gst_object_unref(bare);
    lv_player_destroy(p);
}

/* Load to ready: the time from lv_player_load until lv_player_state first reads 1, polled from a
 * host that blocks in its main context between polls, as a host does. In one player reused for
 * every load (the host's usual case), and in a new player each time (lv_player_create included).
 * The baseline is a discoverer's synchronous discovery of the same file: its first preroll. */
/* Lets a pipeline that is ready finish what it does after (filling its queues), so that the next
 * measurement does not share the cores with it. */
static void settle(void) {
    double end = now_seconds() + 0.3;
    while (now_seconds() < end) g_main_context_iteration(NULL, TRUE);
}

static void ready(const char *file, int count) {
    double *reused = g_new(double, count), *fresh = g_new(double, count), *baseline = g_new(double, count);
    lv_player *p = lv_player_create();
    GstDiscoverer *discoverer = gst_discoverer_new(30 * GST_SECOND, NULL);
    gchar *uri = gst_filename_to_uri(file, NULL);
    for (int i = -1; i < count; i++) { /* the first round warms the caches and is not counted */
        double start = now_seconds();
        lv_player_load(p, file);
        if (!run_until_settled(p)) exit(1);
        double one = now_seconds() - start;
        settle();

        start = now_seconds();
        lv_player *q = lv_player_create();
        lv_player_load(q, file);
        if (!run_until_settled(q)) exit(1);
        double two = now_seconds() - start;
        settle();
        lv_player_destroy(q);

        start = now_seconds();
        GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri, NULL);
        double three = now_seconds() - start;
        if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
            fprintf(stderr, "the discoverer failed on %s\n", file);
            exit(1);
        }
        g_object_unref(info);
        settle();
        if (i >= 0) reused[i] = one, fresh[i] = two, baseline[i] = three;
    }
    double a = median(reused, count), b = median(fresh, count), base = median(baseline, count);
    printf(
        "load to ready, median of %d: one player reused %.1f ms (ratio %.2f); a new player each time %.1f ms "
        "(ratio %.2f); GstDiscoverer %.1f ms\n",
        count, a * 1e3, a / base, b * 1e3, b / base, base * 1e3);
    g_free(uri);
    g_object_unref(discoverer);
    lv_player_destroy(p);
    g_free(reused);
    g_free(fresh);
    g_free(baseline);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s play FILE [window] | state FILE | seek FILE COUNT | ready FILE COUNT\n", argv[0]);
        return 2;
    }
    gst_init(NULL, NULL);
    gtk_init_check();
    g_timeout_add(10, tick, NULL); /* wakes the blocking iteration now and then */
    if (strcmp(argv[1], "play") == 0) play(argv[2], argc > 3 && strcmp(argv[3], "window") == 0);
    else if (strcmp(argv[1], "state") == 0) state(argv[2]);
    else if (strcmp(argv[1], "seek") == 0) seek(argv[2], argc > 3 ? atoi(argv[3]) : 50);
    else if (strcmp(argv[1], "ready") == 0) ready(argv[2], argc > 3 ? atoi(argv[3]) : 20);
    else return 2;
    return 0;
}
