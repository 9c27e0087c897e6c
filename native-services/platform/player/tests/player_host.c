/* Drives the built player as the host does: on the main thread, iterating GLib's default main
 * context until the state changes. Usage: player_host MEDIA_DIR GROUP [OUTPUT_DIR]
 * with GROUP one of: states, inputs, landing, truncated, headless, volume, view, cycles. Exits non-zero on the first
 * failed check. */
#include "lumivane_image.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gtk/gtk.h>

#include <malloc.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static const char *media_dir;
static int failures;

#define CHECK(cond, ...)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                                            \
            fprintf(stderr, "\n");                                                   \
            failures++;                                                              \
        }                                                                            \
    } while (0)

static const char *media(const char *name) {
    static char path[4096];
    snprintf(path, sizeof path, "%s/%s", media_dir, name);
    return path;
}

static gboolean tick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

/* Iterates the main context for `seconds`. */
static void run_for(double seconds) {
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * 1e6);
    while (g_get_monotonic_time() < end) g_main_context_iteration(NULL, TRUE);
}

typedef int (*condition)(lv_player *);
static int is_settled(lv_player *p) { return lv_player_state(p, NULL, NULL, NULL, NULL, 0) != 0; }
static int not_seeking(lv_player *p) { return !lv_player_seeking(p); }
static int stopped(lv_player *p) {
    int playing = 1;
    lv_player_state(p, NULL, NULL, &playing, NULL, 0);
    return !playing;
}
static int moving(lv_player *p) {
    double at = 0;
    lv_player_state(p, &at, NULL, NULL, NULL, 0);
    return at > 0.3;
}

/* Iterates the main context until `cond` holds; returns whether it did within `seconds`. */
static int run_until(lv_player *p, condition cond, double seconds) {
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * 1e6);
    while (!cond(p)) {
        if (g_get_monotonic_time() > end) return 0;
        g_main_context_iteration(NULL, TRUE);
    }
    return 1;
}

static lv_player *loaded(const char *name) {
    lv_player *p = lv_player_create();
    lv_player_load(p, media(name));
    CHECK(run_until(p, is_settled, 20), "%s never settled", name);
    return p;
}

static void *create_elsewhere(void *out) {
    *(lv_player **)out = lv_player_create();
    return NULL;
}

static void null_handle_and_thread(void) {
    double at = 5, length = 5;
    int32_t playing = 5;
    char message[8] = "keep";
    lv_player_load(NULL, media("clip.wav"));
    lv_player_play(NULL, 1);
    lv_player_seek(NULL, 1);
    lv_player_volume(NULL, 1);
    lv_player_destroy(NULL);
    CHECK(lv_player_view(NULL) == NULL, "view of null");
    CHECK(lv_player_seeking(NULL) == 0, "seeking of null");
    CHECK(lv_player_state(NULL, &at, &length, &playing, message, sizeof message) == 0, "state of null");
    CHECK(at == 0 && length == 0 && playing == 0 && strcmp(message, "keep") == 0, "null reads as zero");

    lv_player *other = (lv_player *)&other;
    pthread_t thread;
    pthread_create(&thread, NULL, create_elsewhere, &other);
    pthread_join(thread, NULL);
    CHECK(other == NULL, "created off the main thread");
}

static void before_any_load(void) {
    lv_player *p = lv_player_create();
    CHECK(p != NULL, "create");
    double at = 5, length = 5;
    int32_t playing = 5;
    CHECK(lv_player_state(p, &at, &length, &playing, NULL, 0) == 0, "no item");
    CHECK(at == 0 && length == 0 && playing == 0, "no item reads zero: %g %g %d", at, length, playing);
    lv_player_play(p, 1);
    lv_player_state(p, NULL, NULL, &playing, NULL, 0);
    CHECK(playing == 0, "no item: not playing after play");
    lv_player_seek(p, 2);
    CHECK(lv_player_seeking(p) == 1, "seek without item is pending until its completion");
    CHECK(run_until(p, not_seeking, 5), "seek without item completes");
    CHECK(lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 0, "still no item");
    lv_player_destroy(p);
}

typedef struct {
    const char *name, *message;
} failing_item;
static void failing_items(const failing_item *unplayable, size_t count);

static const char kDamaged[] = "O arquivo está danificado ou incompleto e não pode ser reproduzido.";

static void formats(void) {
    static const struct {
        const char *name;
        double length;
    } playable[] = {{"clip.mp4", 3}, {"clip.mp3", 2},  {"clip.wav", 2},
                    {"clip.ogg", 2}, {"clip.webm", 2}, {"clip.flac", 2}};
    for (size_t i = 0; i < sizeof playable / sizeof *playable; i++) {
        lv_player *p = lv_player_create();
        lv_player_load(p, media(playable[i].name));
        CHECK(lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 0, "%s: preparing right after load", playable[i].name);
        CHECK(run_until(p, is_settled, 20), "%s never settled", playable[i].name);
        double at = -1, length = -1;
        int32_t playing = -1;
        char message[256] = "";
        int32_t state = lv_player_state(p, &at, &length, &playing, message, sizeof message);
        CHECK(state == 1, "%s: ready, got %d (%s)", playable[i].name, state, message);
        CHECK(fabs(length - playable[i].length) < 0.15, "%s: duration %g", playable[i].name, length);
        CHECK(at < 0.05 && playing == 0, "%s: at start, paused: %g %d", playable[i].name, at, playing);
        lv_player_destroy(p);
    }

    static const failing_item unplayable[] = {{"text.txt", "O arquivo não está em um formato de mídia reconhecido."},
                                              {"missing.mp4", "O arquivo “missing.mp4” não foi encontrado."}};
    failing_items(unplayable, sizeof unplayable / sizeof *unplayable);

    /* No path at all: the item fails at once, with the fixed message as it has no description. */
    lv_player *p = lv_player_create();
    lv_player_load(p, NULL);
    char message[128] = "";
    CHECK(lv_player_state(p, NULL, NULL, NULL, message, sizeof message) == -1, "a null path fails");
    CHECK(strcmp(message, "Não foi possível reproduzir o arquivo.") == 0, "the fixed message: %s", message);
    lv_player_destroy(p);
}

/* Items that cannot play: they fail at every poll with their reason in Portuguese, never read
 * as playing, and the next load recovers. */
static void failing_items(const failing_item *unplayable, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const char *name = unplayable[i].name;
        lv_player *p = loaded(name);
        char message[256] = "";
        CHECK(lv_player_state(p, NULL, NULL, NULL, message, sizeof message) == -1, "%s fails", name);
        CHECK(strcmp(message, unplayable[i].message) == 0, "%s: the reason: %s", name, message);
        lv_player_play(p, 1);
        int32_t playing = -1;
        CHECK(lv_player_state(p, NULL, NULL, &playing, NULL, 0) == -1 && playing == 0, "%s: not playing", name);
        run_for(0.2);
        CHECK(lv_player_state(p, NULL, NULL, NULL, NULL, 0) == -1, "%s: fails at every poll", name);
        char untouched[4] = "abc";
        CHECK(lv_player_state(p, NULL, NULL, NULL, untouched, 0) == -1 && strcmp(untouched, "abc") == 0,
              "capacity 0 writes nothing");
        CHECK(lv_player_state(p, NULL, NULL, NULL, untouched, 1) == -1 && untouched[0] == 0 && untouched[1] == 'b',
              "capacity 1 writes the NUL only");
        /* A playable file loaded after a failed one is ready again. */
        lv_player_load(p, media("clip.wav"));
        CHECK(run_until(p, is_settled, 20) && lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1,
              "%s: recovers with the next load", name);
        lv_player_destroy(p);
    }
}

/* An MP4 cut before its index: its demuxer fails while decodebin is still bringing it up, which
 * hides the error from the bus. It must fail every time, however the threads interleave. */
static void truncated(void) {
    static const failing_item truncated[] = {{"truncated.mp4", kDamaged}};
    failing_items(truncated, 1);
    int unsettled = 0;
    char message[256] = "";
    for (int i = 0; i < 60; i++) {
        lv_player *p = lv_player_create();
        lv_player_load(p, media("truncated.mp4"));
        if (!run_until(p, is_settled, 10)) unsettled++;
        CHECK(lv_player_state(p, NULL, NULL, NULL, message, sizeof message) != 1, "a truncated file never plays");
        lv_player_destroy(p);
    }
    CHECK(unsettled == 0, "%d of 60 loads never settled", unsettled);
    CHECK(strcmp(message, kDamaged) == 0, "the reason: %s", message);
    printf("truncated.mp4, 60 loads: %d unsettled; last reason: %s\n", unsettled, message);
}

/* Standard error, sent to a file while the library runs: what the file holds at the end was
 * written on the host's standard error by the library or the libraries under it. */
static int kept_stderr = -1;
static FILE *captured_stderr;

static void capture_stderr(void) {
    fflush(stderr);
    captured_stderr = tmpfile();
    kept_stderr = dup(2);
    dup2(fileno(captured_stderr), 2);
}

static void check_stderr_empty(const char *what) {
    fflush(stderr);
    dup2(kept_stderr, 2);
    close(kept_stderr);
    char text[2048] = "";
    rewind(captured_stderr);
    size_t length = fread(text, 1, sizeof text - 1, captured_stderr);
    text[length] = 0;
    fclose(captured_stderr);
    CHECK(length == 0, "%s wrote on standard error:\n%s", what, text);
}

/* What is not a regular file never reaches the pipeline: the load returns at once (a pipe is not
 * opened, so no writer is waited for) and the item fails with a sentence naming it. */
static void inputs(void) {
    char *dir = g_dir_make_tmp("lv-player-inputs-XXXXXX", NULL);
    char path[512], target[512];
    snprintf(path, sizeof path, "%s/canal", dir);
    CHECK(mkfifo(path, 0600) == 0, "a named pipe");
    snprintf(target, sizeof target, "%s/atalho", dir);
    CHECK(symlink(path, target) == 0, "a link to it");
    snprintf(path, sizeof path, "%s/pasta.mp4", dir);
    CHECK(mkdir(path, 0700) == 0, "a folder");
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s/tomada", dir);
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    CHECK(bind(listening, (struct sockaddr *)&address, sizeof address) == 0, "a socket");
    /* A name that is not UTF-8 is used as it is, and shown with U+FFFD in a message. */
    snprintf(path, sizeof path, "%s/som\xe9.wav", dir);
    CHECK(symlink(media("clip.wav"), path) == 0, "a playable file with a name that is not UTF-8");

    static const struct {
        const char *name, *message;
    } cases[] = {
        {"canal", "“canal” não é um arquivo comum e não pode ser reproduzido."},
        {"atalho", "“atalho” não é um arquivo comum e não pode ser reproduzido."},
        {"tomada", "“tomada” não é um arquivo comum e não pode ser reproduzido."},
        {"/dev/null", "“null” não é um arquivo comum e não pode ser reproduzido."},
        {"pasta.mp4", "“pasta.mp4” é uma pasta, não um arquivo de mídia."},
        {"som\xe9.wav/faixa.wav", "O arquivo “faixa.wav” não foi encontrado."},
        {"caf\xe9.mp3", "O arquivo “caf\xef\xbf\xbd.mp3” não foi encontrado."},
    };
    alarm(60); /* a load that blocks ends the test */
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        if (cases[i].name[0] == '/') snprintf(path, sizeof path, "%s", cases[i].name);
        else snprintf(path, sizeof path, "%s/%s", dir, cases[i].name);
        lv_player *p = lv_player_create();
        gint64 start = g_get_monotonic_time();
        lv_player_load(p, path);
        CHECK(g_get_monotonic_time() - start < 500000, "%s: the load returns at once", cases[i].name);
        char message[256] = "";
        CHECK(lv_player_state(p, NULL, NULL, NULL, message, sizeof message) == -1, "%s fails", cases[i].name);
        CHECK(strcmp(message, cases[i].message) == 0, "%s: the reason: %s", cases[i].name, message);
        lv_player_play(p, 1);
        lv_player_seek(p, 1);
        int32_t playing = -1;
        lv_player_state(p, NULL, NULL, &playing, NULL, 0);
        CHECK(playing == 0, "%s: a failed item does not play", cases[i].name);
        CHECK(run_until(p, not_seeking, 5), "%s: the seek is over", cases[i].name);
        lv_player_destroy(p);
    }
    if (geteuid() != 0) { /* root may open any file */
        snprintf(path, sizeof path, "%s/fechado.wav", dir);
        FILE *file = fopen(path, "w");
        if (file) fclose(file);
        chmod(path, 0);
        lv_player *p = lv_player_create();
        lv_player_load(p, path);
        char message[256] = "";
        CHECK(lv_player_state(p, NULL, NULL, NULL, message, sizeof message) == -1 &&
                  strcmp(message, "Você não tem permissão para abrir o arquivo “fechado.wav”.") == 0,
              "unreadable: %s", message);
        lv_player_destroy(p);
        unlink(path);
    }

    snprintf(path, sizeof path, "%s/som\xe9.wav", dir);
    lv_player *p = lv_player_create();
    lv_player_load(p, path);
    CHECK(run_until(p, is_settled, 20) && lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1,
          "a name that is not UTF-8 plays");
    lv_player_destroy(p);
    alarm(0);

    close(listening);
    static const char *made[] = {"canal", "atalho", "tomada", "som\xe9.wav"};
    for (size_t i = 0; i < sizeof made / sizeof *made; i++) {
        snprintf(path, sizeof path, "%s/%s", dir, made[i]);
        unlink(path);
    }
    snprintf(path, sizeof path, "%s/pasta.mp4", dir);
    rmdir(path);
    rmdir(dir);
    g_free(dir);
}

/* Without a display the player has no view, and still plays. */
static void headless(void) {
    capture_stderr();
    lv_player *p = lv_player_create();
    CHECK(p != NULL, "created without a display");
    if (!p) return;
    CHECK(lv_player_view(p) == NULL, "no view without a display");
    lv_player_load(p, media("clip.mp4"));
    CHECK(run_until(p, is_settled, 20) && lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1, "ready");
    lv_player_play(p, 1);
    CHECK(run_until(p, moving, 10), "plays");
    lv_player_seek(p, 2.0);
    CHECK(run_until(p, not_seeking, 10), "seeks");
    lv_player_destroy(p);
    /* Failing items say why in the message buffer only. */
    p = loaded("text.txt");
    lv_player_destroy(p);
    check_stderr_empty("a player without a display");
}

static double position(lv_player *p) {
    double at = -1;
    lv_player_state(p, &at, NULL, NULL, NULL, 0);
    return at;
}

static void seeks(void) {
    lv_player *p = loaded("clip.mp4");
    static const double targets[][2] = {{1.5, 1.5}, {-3, 0}, {NAN, 0}, {2.2, 2.2}};
    for (size_t i = 0; i < sizeof targets / sizeof *targets; i++) {
        lv_player_seek(p, targets[i][0]);
        CHECK(lv_player_seeking(p) == 1, "seeking right after the request");
        CHECK(run_until(p, not_seeking, 10), "seek to %g lands", targets[i][0]);
        CHECK(fabs(position(p) - targets[i][1]) < 0.05, "seek to %g lands at %g", targets[i][0], position(p));
    }

    /* Quick succession: only the newest seek's completion clears the flag. */
    lv_player_seek(p, 0.5);
    lv_player_seek(p, 1.0);
    lv_player_seek(p, 2.0);
    CHECK(lv_player_seeking(p) == 1, "three seeks pending");
    CHECK(run_until(p, not_seeking, 10), "the newest lands");
    CHECK(fabs(position(p) - 2.0) < 0.05, "at the newest target: %g", position(p));

    /* A load clears the flag at once; the old completion does not set it again. */
    lv_player_seek(p, 1.0);
    lv_player_load(p, media("clip.wav"));
    CHECK(lv_player_seeking(p) == 0, "a load clears the flag");
    for (int i = 0; i < 50; i++) {
        run_for(0.02);
        CHECK(lv_player_seeking(p) == 0, "stays clear");
    }
    lv_player_destroy(p);
}

/* Iterates until the seek lands; every position read on the way is the seek's target (a
 * progress bar does not jump back). Returns whether it landed within `seconds`. */
static int lands_reading_target(lv_player *p, double target, double seconds, const char *what) {
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * 1e6);
    int off_target = 0;
    double seen = 0;
    while (lv_player_seeking(p)) {
        if (g_get_monotonic_time() > end) return 0;
        double at = position(p);
        if (fabs(at - target) > 1e-6) off_target++, seen = at;
        g_main_context_iteration(NULL, TRUE);
    }
    CHECK(off_target == 0, "%s: %d reads off the target %g during the seek (%g)", what, off_target, target, seen);
    return 1;
}

static const char *const kClips[] = {"clip.mp4", "clip.mp3", "clip.wav", "clip.ogg", "clip.webm", "clip.flac"};
enum { kClipCount = sizeof kClips / sizeof *kClips };

/* A seek asked for while the item is being prepared (a host resuming at a saved position) waits
 * for the preroll, then lands there; play asked for meanwhile starts from there. */
static void seek_while_preparing(void) {
    for (int i = 0; i < kClipCount; i++) {
        for (int play_at_once = 0; play_at_once < 2; play_at_once++) {
            lv_player *p = lv_player_create();
            lv_player_load(p, media(kClips[i]));
            lv_player_seek(p, 1.5);
            if (play_at_once) lv_player_play(p, 1);
            CHECK(lv_player_seeking(p) == 1, "%s: seeking while the item prepares", kClips[i]);
            CHECK(lands_reading_target(p, 1.5, 20, kClips[i]), "%s: the early seek lands", kClips[i]);
            double at = position(p);
            CHECK(lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1, "%s: ready", kClips[i]);
            CHECK(at >= 1.45 && at < (play_at_once ? 1.7 : 1.55), "%s: landed at %g", kClips[i], at);
            if (!play_at_once) lv_player_play(p, 1);
            run_for(0.3);
            CHECK(position(p) > 1.55, "%s: plays on from 1.5: %g", kClips[i], position(p));
            lv_player_destroy(p);
        }
    }
}

/* Pause, then seek at once, round after round: the pause's own preroll does not land the seek. */
static void pause_then_seek(void) {
    lv_player *p = loaded("clip.mp4");
    int early = 0;
    for (int round = 0; round < 30; round++) {
        const double target = 0.25 + 0.09 * round;
        lv_player_play(p, 1);
        run_for(0.05 + 0.01 * (round % 5));
        lv_player_play(p, 0);
        lv_player_seek(p, target);
        char what[64];
        snprintf(what, sizeof what, "round %d", round);
        CHECK(lands_reading_target(p, target, 10, what), "round %d lands", round);
        double first = position(p);
        run_for(0.1);
        double later = position(p);
        if (fabs(first - target) > 0.05 || fabs(later - target) > 0.05) early++;
    }
    CHECK(early == 0, "%d of 30 seeks read as landed before they had", early);
    lv_player_destroy(p);
}

/* Seeks one after another while playing: no position read, during a seek or between them, falls
 * back to 0. */
static void positions_during_seeks(void) {
    lv_player *p = loaded("clip.webm");
    lv_player_play(p, 1);
    GRand *random = g_rand_new_with_seed(7);
    int reads = 0, zeros = 0;
    for (int i = 0; i < 40; i++) {
        lv_player_seek(p, g_rand_double_range(random, 0.2, 1.8));
        gint64 end = g_get_monotonic_time() + 100000;
        while (g_get_monotonic_time() < end) {
            reads++;
            if (position(p) == 0) zeros++;
            g_main_context_iteration(NULL, FALSE);
        }
    }
    CHECK(zeros == 0, "%d of %d position reads were 0", zeros, reads);
    g_rand_free(random);
    lv_player_destroy(p);
}

/* A seek past the end lands at the end, whatever the format, and stays paused there. */
static void seek_past_end(void) {
    static const double targets[] = {100, 1e9, INFINITY};
    for (int i = 0; i < kClipCount; i++) {
        for (size_t t = 0; t < sizeof targets / sizeof *targets; t++) {
            lv_player *p = loaded(kClips[i]);
            double length = 0, at = -1;
            int32_t playing = -1;
            lv_player_state(p, NULL, &length, NULL, NULL, 0);
            lv_player_seek(p, targets[t]);
            CHECK(lands_reading_target(p, length, 10, kClips[i]), "%s: the seek to %g lands", kClips[i], targets[t]);
            CHECK(lv_player_state(p, &at, NULL, &playing, NULL, 0) == 1, "%s: ready at the end", kClips[i]);
            CHECK(at <= length && at > length - 0.05 && playing == 0, "%s: seek to %g: at %g of %g, playing %d",
                  kClips[i], targets[t], at, length, playing);
            lv_player_play(p, 1);
            CHECK(run_until(p, stopped, 5), "%s: play at the end stops there", kClips[i]);
            CHECK(fabs(position(p) - length) < 0.05, "%s: still at the end: %g", kClips[i], position(p));
            lv_player_destroy(p);
        }
    }
}

static void playback(void) {
    /* Playing to the end: paused there. */
    lv_player *p = loaded("clip.wav");
    lv_player_play(p, 1);
    int32_t playing = 0;
    lv_player_state(p, NULL, NULL, &playing, NULL, 0);
    CHECK(playing == 1, "playing after play");
    CHECK(run_until(p, stopped, 10), "stops at the end");
    double at = 0, length = 0;
    CHECK(lv_player_state(p, &at, &length, &playing, NULL, 0) == 1, "still ready at the end");
    CHECK(playing == 0 && fabs(at - length) < 0.1 && length > 1.9, "paused at the end: %g of %g", at, length);
    run_for(0.3);
    CHECK(fabs(position(p) - length) < 0.1 && stopped(p), "stays at the end");

    /* From the end a seek back and play run again. */
    lv_player_seek(p, 0.5);
    CHECK(run_until(p, not_seeking, 10) && fabs(position(p) - 0.5) < 0.05, "back from the end");
    lv_player_play(p, 1);
    run_for(0.5);
    CHECK(position(p) > 0.8 && !stopped(p), "plays again: %g", position(p));

    /* Pause holds the position. */
    lv_player_play(p, 0);
    run_for(0.1);
    double held = position(p);
    run_for(0.4);
    CHECK(fabs(position(p) - held) < 0.02 && stopped(p), "pause holds %g, now %g", held, position(p));

    /* A load while playing: the new item is prepared, paused, from its start. */
    lv_player_load(p, media("clip.mp4"));
    lv_player_play(p, 1);
    CHECK(run_until(p, moving, 10), "the mp4 plays");
    lv_player_load(p, media("clip.mp3"));
    lv_player_state(p, NULL, NULL, &playing, NULL, 0);
    CHECK(playing == 0, "a load pauses");
    CHECK(run_until(p, is_settled, 20) && lv_player_state(p, &at, &length, NULL, NULL, 0) == 1, "mp3 ready");
    CHECK(fabs(length - 2) < 0.15 && at < 0.05, "the new item from its start: %g of %g", at, length);
    lv_player_destroy(p);

    /* Destroy with a seek pending: its completion arrives later and touches nothing freed. */
    p = loaded("clip.mp4");
    lv_player_play(p, 1);
    lv_player_seek(p, 2.5);
    lv_player_destroy(p);
    run_for(0.5);
}

/* An audio sink of the highest rank that records the loudest sample it renders: the system's
 * audio output as the player picks it. */
static float loudest;
typedef struct {
    GstBaseSink parent;
} ProbeSink;
typedef struct {
    GstBaseSinkClass parent;
} ProbeSinkClass;
G_DEFINE_TYPE(ProbeSink, probe_sink, GST_TYPE_BASE_SINK)
static GstFlowReturn probe_render(GstBaseSink *sink, GstBuffer *buffer) {
    (void)sink;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const float *samples = (const float *)map.data;
        for (gsize i = 0; i < map.size / sizeof(float); i++)
            if (fabsf(samples[i]) > loudest) loudest = fabsf(samples[i]);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_FLOW_OK;
}
static void probe_sink_class_init(ProbeSinkClass *klass) {
    static GstStaticPadTemplate pad = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("audio/x-raw,format=F32LE,layout=interleaved,rate=44100,channels=[1,2]"));
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &pad);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Probe", "Sink/Audio", "Loudest sample", "tests");
    GST_BASE_SINK_CLASS(klass)->render = probe_render;
}
static void probe_sink_init(ProbeSink *self) { gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE); }

static void volume(void) {
    gst_init(NULL, NULL);
    gst_element_register(NULL, "lvprobeaudiosink", GST_RANK_PRIMARY + 1000, probe_sink_get_type());
    static const struct {
        float volume;
        float low, high;
    } cases[] = {{0, 0, 0}, {1, 0.45f, 0.55f}, {0.25f, 0.11f, 0.14f}};
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        lv_player *p = loaded("clip.wav"); /* a sine peaking at 0.5 */
        lv_player_volume(p, cases[i].volume);
        lv_player_play(p, 1);
        run_for(0.4); /* what was queued before the change has played out */
        loudest = 0;
        run_for(0.6);
        CHECK(loudest >= cases[i].low && loudest <= cases[i].high, "volume %g: loudest %g", cases[i].volume, loudest);
        lv_player_destroy(p);
    }
}

static long status_field(const char *field) {
    FILE *file = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    while (file && fgets(line, sizeof line, file))
        if (strncmp(line, field, strlen(field)) == 0) value = strtol(line + strlen(field), NULL, 10);
    if (file) fclose(file);
    return value;
}

/* Bytes the allocator holds for live blocks: unlike the resident size, it does not move with
 * fragmentation or with pages the allocator keeps for later. 0 under a sanitizer's allocator. */
static long heap_in_use(void) {
    struct mallinfo2 info = mallinfo2();
    return (long)((info.uordblks + info.hblkhd) / 1024);
}

/* GStreamer objects alive (elements, pads, buffers, caps, ...), as the leaks tracer counts them;
 * -1 when the tracer is not active. */
static long live_gst_objects(void) {
    long count = -1;
    GList *tracers = gst_tracing_get_active_tracers();
    for (GList *t = tracers; t; t = t->next) {
        if (strcmp(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer") != 0) continue;
        GstStructure *live = NULL;
        g_signal_emit_by_name(t->data, "get-live-objects", &live);
        const GValue *list = live ? gst_structure_get_value(live, "live-objects-list") : NULL;
        count = list ? (long)gst_value_list_get_size(list) : -1;
        /* Not freed: in GStreamer 1.22 the list holds no references of its own to the objects
         * it names, so freeing it would release theirs. */
    }
    g_list_free_full(tracers, gst_object_unref);
    return count;
}

typedef struct {
    long resident, heap, threads, objects;
} footprint;

static footprint measure(void) {
    malloc_trim(0); /* free pages the allocator keeps back are not growth */
    footprint f = {status_field("VmRSS:"), heap_in_use(), status_field("Threads:"), live_gst_objects()};
    return f;
}

/* Create, load, (play,) (seek,) destroy, a hundred times: once the caches are warm (20 cycles)
 * nothing may grow. Each leaked pipeline would cost about 1 MB, each leaked element its pads
 * and buffers; threads of finished items must all be gone. */
static void cycles(void) {
    setenv("GST_TRACERS", "leaks", 0); /* read by the player's gst_init */
    footprint base = {0};
    const int count = getenv("LUMIVANE_PLAYER_CYCLES") ? atoi(getenv("LUMIVANE_PLAYER_CYCLES")) : 100;
    for (int i = 0; i < count; i++) {
        lv_player *p = lv_player_create();
        lv_player_load(p, media(i % 2 ? "clip.mp4" : "clip.webm"));
        CHECK(run_until(p, is_settled, 20) && lv_player_state(p, NULL, NULL, NULL, NULL, 0) == 1, "cycle %d", i);
        if (i % 4 == 1) lv_player_play(p, 1);
        if (i % 3 == 0) lv_player_seek(p, 1.0);
        run_for(0.02);
        lv_player_destroy(p);
        run_for(0.02);
        if (getenv("LUMIVANE_PLAYER_TRACE") && i % 10 == 9)
            printf("cycle %d: %ld kB resident, %ld kB heap, %ld threads\n", i + 1, status_field("VmRSS:"),
                   heap_in_use(), status_field("Threads:"));
        if (i == 19) base = measure();
    }
    run_for(0.3);
    footprint end = measure();
    printf("after 20 cycles: %ld kB resident, %ld kB heap, %ld threads, %ld GStreamer objects\n", base.resident,
           base.heap, base.threads, base.objects);
    printf("after %d: %ld kB resident, %ld kB heap, %ld threads, %ld GStreamer objects\n", count, end.resident,
           end.heap, end.threads, end.objects);
    CHECK(end.threads <= base.threads, "threads grew: %ld -> %ld", base.threads, end.threads);
    CHECK(end.objects >= 0, "the leaks tracer counts GStreamer objects");
    CHECK(end.objects <= base.objects, "GStreamer objects left behind: %ld -> %ld", base.objects, end.objects);
#if !defined(__SANITIZE_ADDRESS__)
    /* A sanitizer's allocator keeps freed blocks in quarantine: sizes say nothing there. */
    CHECK(end.heap - base.heap < 1024, "heap grew: %ld -> %ld kB", base.heap, end.heap);
    CHECK(end.resident - base.resident < 8 * 1024, "resident memory grew: %ld -> %ld kB", base.resident, end.resident);
#endif
}

/* The view rendered as the window shows it, read back as RGBA bytes. */
static guchar *render_view(GtkWidget *view, int *width, int *height, const char *png) {
    *width = gtk_widget_get_width(view);
    *height = gtk_widget_get_height(view);
    GdkPaintable *paintable = gtk_widget_paintable_new(view);
    GtkSnapshot *snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, *width, *height);
    GskRenderNode *node = gtk_snapshot_free_to_node(snapshot);
    guchar *pixels = NULL;
    if (node) {
        graphene_rect_t viewport;
        graphene_rect_init(&viewport, 0, 0, (float)*width, (float)*height);
        GdkTexture *texture = gsk_renderer_render_texture(gtk_native_get_renderer(gtk_widget_get_native(view)), node,
                                                          &viewport);
        if (png) gdk_texture_save_to_png(texture, png);
        pixels = g_malloc((gsize)*width * *height * 4);
        gdk_texture_download(texture, pixels, (gsize)*width * 4); /* B G R A in memory, premultiplied */
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return pixels;
}

static int near(const guchar *bgra, int r, int g, int b) {
    return abs(bgra[2] - r) <= 24 && abs(bgra[1] - g) <= 24 && abs(bgra[0] - b) <= 24;
}

static void view(const char *output_dir) {
    lv_player *p = lv_player_create();
    GtkWidget *widget = lv_player_view(p);
    CHECK(widget != NULL && GTK_IS_WIDGET(widget), "a widget");
    if (!widget) return;
    GtkWidget *window = gtk_window_new();
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_child(GTK_WINDOW(window), widget);
    lv_player_load(p, media("bars.mp4"));
    lv_player_seek(p, 0.5);
    const char *hold = getenv("LUMIVANE_PLAYER_HOLD"); /* seconds to show each size, for a screenshot */
    static const struct {
        int width, height;
        const char *name;
    } sizes[] = {{640, 240, "view-wide.png"}, {240, 480, "view-tall.png"}, {400, 300, "view-exact.png"}};
    /* The 75% bars from left to right: white, yellow, cyan, green, magenta, red, blue. */
    static const int bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                   {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    for (size_t s = 0; s < sizeof sizes / sizeof *sizes; s++) {
        gtk_widget_set_size_request(widget, sizes[s].width, sizes[s].height);
        gtk_window_present(GTK_WINDOW(window));
        run_until(p, not_seeking, 10);
        run_for(0.5);
        if (hold) { /* for a screenshot of the real window */
            printf("showing %s\n", sizes[s].name);
            fflush(stdout);
            run_for(atof(hold));
        }
        char png[4096];
        snprintf(png, sizeof png, "%s/%s", output_dir, sizes[s].name);
        int width = 0, height = 0;
        guchar *pixels = render_view(widget, &width, &height, png);
        CHECK(width == sizes[s].width && height == sizes[s].height, "view follows its size: %dx%d", width, height);
        CHECK(pixels != NULL, "rendered");
        if (!pixels || width != sizes[s].width || height != sizes[s].height) continue;
        /* The 4:3 picture fitted inside, centred. */
        double pw = width, ph = height;
        if (pw > ph * 4 / 3) pw = ph * 4 / 3;
        else ph = pw * 3 / 4;
        double left = (width - pw) / 2, top = (height - ph) / 2;
        if (left > 4) {
            CHECK(near(pixels + ((height / 2) * width + (int)(left / 2)) * 4, 0, 0, 0), "pillarbox bar black");
            CHECK(near(pixels + ((height / 2) * width + width - 1 - (int)(left / 2)) * 4, 0, 0, 0), "right bar black");
        }
        if (top > 4) {
            CHECK(near(pixels + ((int)(top / 2) * width + width / 2) * 4, 0, 0, 0), "letterbox bar black");
            CHECK(near(pixels + ((height - 1 - (int)(top / 2)) * width + width / 2) * 4, 0, 0, 0), "bottom bar black");
        }
        for (int b = 0; b < 7; b++) {
            int x = (int)(left + pw * (b + 0.5) / 7), y = (int)(top + ph * 0.3);
            const guchar *px = pixels + (y * width + x) * 4;
            CHECK(near(px, bars[b][0], bars[b][1], bars[b][2]), "%s bar %d at %d,%d: %d %d %d", sizes[s].name, b, x, y,
                  px[2], px[1], px[0]);
        }
        g_free(pixels);
    }
    lv_player_destroy(p);
    gtk_window_destroy(GTK_WINDOW(window));
    run_for(0.1);
}

/* The colour at the centre of each quadrant of a picture: top left, top right, bottom left,
 * bottom right, as B G R A bytes. */
static void quadrants(const guchar *bgra, int stride, int left, int top, int width, int height, guchar out[4][4]) {
    for (int q = 0; q < 4; q++) {
        int x = left + width * (q % 2 ? 3 : 1) / 4, y = top + height * (q / 2 ? 3 : 1) / 4;
        memcpy(out[q], bgra + y * stride + x * 4, 4);
    }
}

/* Phone videos whose display matrix turns them by 90, 180 or 270 degrees show upright, as ffmpeg
 * draws them, pillarboxed in a square view when they stand. */
static void rotated_view(const char *output_dir) {
    lv_player *p = lv_player_create();
    GtkWidget *widget = lv_player_view(p);
    if (!widget) return;
    GtkWidget *window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), widget);
    gtk_widget_set_size_request(widget, 400, 400);
    gtk_window_present(GTK_WINDOW(window));
    const char *hold = getenv("LUMIVANE_PLAYER_HOLD");
    static const int rotations[] = {90, 180, 270};
    for (size_t r = 0; r < sizeof rotations / sizeof *rotations; r++) {
        char name[64], reference[64], png[4096];
        snprintf(name, sizeof name, "rotated-%d.mp4", rotations[r]);
        snprintf(reference, sizeof reference, "rotated-%d-upright.png", rotations[r]);
        snprintf(png, sizeof png, "%s/view-rotated-%d.png", output_dir, rotations[r]);
        lv_player_load(p, media(name));
        CHECK(run_until(p, is_settled, 20), "%s settles", name);
        run_for(0.5);
        if (hold) {
            printf("showing %s\n", name);
            fflush(stdout);
            run_for(atof(hold));
        }
        int width = 0, height = 0;
        guchar *pixels = render_view(widget, &width, &height, png);
        GdkTexture *upright = gdk_texture_new_from_filename(media(reference), NULL);
        CHECK(pixels && upright && width == 400 && height == 400, "%s rendered, and ffmpeg's upright frame read", name);
        if (pixels && upright && width == 400 && height == 400) {
            /* Upright the frame keeps the aspect ffmpeg gives it, fitted in the middle. */
            const int uw = gdk_texture_get_width(upright), uh = gdk_texture_get_height(upright);
            const int pw = uw < uh ? 400 * uw / uh : 400, ph = uw < uh ? 400 : 400 * uh / uw;
            const int left = (400 - pw) / 2, top = (400 - ph) / 2;
            if (left > 0)
                CHECK(near(pixels + (200 * width + left / 2) * 4, 0, 0, 0) &&
                          near(pixels + (200 * width + 399 - left / 2) * 4, 0, 0, 0),
                      "%s: pillarboxed", name);
            if (top > 0)
                CHECK(near(pixels + ((top / 2) * width + 200) * 4, 0, 0, 0) &&
                          near(pixels + ((399 - top / 2) * width + 200) * 4, 0, 0, 0),
                      "%s: letterboxed", name);
            guchar *expected_pixels = g_malloc((gsize)uw * uh * 4);
            gdk_texture_download(upright, expected_pixels, (gsize)uw * 4);
            guchar shown[4][4], expected[4][4];
            quadrants(pixels, width * 4, left, top, pw, ph, shown);
            quadrants(expected_pixels, uw * 4, 0, 0, uw, uh, expected);
            for (int q = 0; q < 4; q++)
                CHECK(near(shown[q], expected[q][2], expected[q][1], expected[q][0]),
                      "%s quadrant %d: shown %d %d %d, ffmpeg %d %d %d", name, q, shown[q][2], shown[q][1], shown[q][0],
                      expected[q][2], expected[q][1], expected[q][0]);
            g_free(expected_pixels);
        }
        g_free(pixels);
        if (upright) g_object_unref(upright);
    }
    lv_player_destroy(p);
    gtk_window_destroy(GTK_WINDOW(window));
    run_for(0.1);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s MEDIA_DIR states|inputs|landing|truncated|headless|volume|view|cycles [OUTPUT_DIR]\n",
                argv[0]);
        return 2;
    }
    media_dir = argv[1];
    g_timeout_add(10, tick, NULL); /* wakes the blocking iteration now and then */
    if (strcmp(argv[2], "states") == 0) {
        null_handle_and_thread();
        before_any_load();
        formats();
        seeks();
        playback();
    } else if (strcmp(argv[2], "inputs") == 0) {
        inputs();
    } else if (strcmp(argv[2], "landing") == 0) {
        seek_while_preparing();
        pause_then_seek();
        positions_during_seeks();
        seek_past_end();
    } else if (strcmp(argv[2], "truncated") == 0) {
        truncated();
    } else if (strcmp(argv[2], "headless") == 0) {
        headless();
    } else if (strcmp(argv[2], "volume") == 0) {
        volume();
    } else if (strcmp(argv[2], "cycles") == 0) {
        cycles();
    } else if (strcmp(argv[2], "view") == 0) {
        CHECK(gtk_init_check(), "a display");
        view(argc > 3 ? argv[3] : ".");
        rotated_view(argc > 3 ? argv[3] : ".");
    } else {
        return 2;
    }
    printf("%s: %d failed checks\n", argv[2], failures);
    return failures ? 1 : 0;
}
