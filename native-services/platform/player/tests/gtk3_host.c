/* A host on GTK 3 that loads the library (and with it GTK 4) at run time: the library's calls
 * into GTK reach the host's GTK 3 first, so the player cannot have a GTK 4 view in this process.
 * It plays without one, as without a display; nothing hangs, and nothing is written on standard
 * error. Usage: gtk3_host LIBRARY MEDIA_DIR */
#include "lumivane_image.h"

#include <gtk/gtk.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int failures;

#define CHECK(cond, what)                                                             \
    do {                                                                              \
        if (!(cond)) {                                                                \
            printf("%s:%d: check failed: %s: %s\n", __FILE__, __LINE__, #cond, what); \
            failures++;                                                               \
        }                                                                             \
    } while (0)

/* The exports, found in the library loaded at run time. */
static lv_player *(*player_create)(void);
static void (*player_destroy)(lv_player *);
static GtkWidget *(*player_view)(lv_player *);
static void (*player_load)(lv_player *, const char *);
static void (*player_play)(lv_player *, int32_t);
static void (*player_seek)(lv_player *, double);
static int32_t (*player_seeking)(lv_player *);
static int32_t (*player_state)(lv_player *, double *, double *, int32_t *, char *, int32_t);

static int load_library(const char *path) {
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    *(void **)&player_create = dlsym(library, "lv_player_create");
    *(void **)&player_destroy = dlsym(library, "lv_player_destroy");
    *(void **)&player_view = dlsym(library, "lv_player_view");
    *(void **)&player_load = dlsym(library, "lv_player_load");
    *(void **)&player_play = dlsym(library, "lv_player_play");
    *(void **)&player_seek = dlsym(library, "lv_player_seek");
    *(void **)&player_seeking = dlsym(library, "lv_player_seeking");
    *(void **)&player_state = dlsym(library, "lv_player_state");
    return player_create && player_destroy && player_view && player_load && player_play && player_seek &&
           player_seeking && player_state;
}

static gboolean tick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

static double position(lv_player *p) {
    double at = 0;
    player_state(p, &at, NULL, NULL, NULL, 0);
    return at;
}
static int ready(lv_player *p) { return player_state(p, NULL, NULL, NULL, NULL, 0) == 1; }
static int moving(lv_player *p) { return position(p) > 0.5; }
static int landed(lv_player *p) { return !player_seeking(p); }

static int run_until(lv_player *p, int (*condition)(lv_player *), double seconds) {
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * 1e6);
    while (!condition(p)) {
        if (g_get_monotonic_time() > end) return 0;
        g_main_context_iteration(NULL, TRUE);
    }
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    CHECK(gtk_init_check(&argc, &argv), "GTK 3 on a display");
    g_timeout_add(10, tick, NULL);
    char clip[4096];
    snprintf(clip, sizeof clip, "%s/clip.mp4", argv[2]);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL); /* the host's own GTK 3 window */
    gtk_widget_show(window);

    /* Standard error goes to a file while the library runs. */
    fflush(stderr);
    FILE *captured = tmpfile();
    int kept = dup(2);
    dup2(fileno(captured), 2);
    alarm(60); /* a hang ends the test */
    CHECK(load_library(argv[1]), "the library loads");
    if (failures) return 1;

    lv_player *p = player_create();
    CHECK(p != NULL, "a player");
    CHECK(player_view(p) == NULL, "no view in a GTK 3 process");
    player_load(p, clip);
    CHECK(run_until(p, ready, 20), "the clip is ready");
    player_play(p, 1);
    CHECK(run_until(p, moving, 10), "it plays");
    player_seek(p, 2.0);
    CHECK(run_until(p, landed, 10) && position(p) >= 2.0, "it seeks");
    player_destroy(p);
    alarm(0);

    fflush(stderr);
    dup2(kept, 2);
    char text[2048] = "";
    rewind(captured);
    size_t length = fread(text, 1, sizeof text - 1, captured);
    text[length] = 0;
    CHECK(length == 0, text);
    gtk_widget_destroy(window);
    printf("gtk3: %d failed checks\n", failures);
    return failures ? 1 : 0;
}
