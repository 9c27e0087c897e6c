/* lumivane-demo: a GTK 4 host application over libLumivaneImage and libLumivaneUpdater,
 * written the way a real host uses them.
 *
 *   lumivane-demo [FILE...]
 *
 * Files given on the command line, chosen with "Abrir…" or sent to the application's file
 * service are handled by kind: a video or audio file plays in the player, an image has its
 * text and QR codes read, an RTF or plain-text file is converted into a Word document beside
 * it. Each result goes to the window's log and to standard output.
 *
 * Threads, as the libraries require: the player, the file service and the updater's start
 * and check run on the main thread (the one that runs GTK); recognition and conversion run
 * on worker threads (GTask) and hand their results back to the main thread.
 *
 * Run from an application bundle (Demo.app/Contents/MacOS/lumivane-demo with
 * Demo.app/Contents/Info.plist), it also has a login item and, with "SUFeedURL" and
 * "SUPublicEDKey" in its Info.plist, updates. */
#include <lumivane_image.h>
#include <lumivane_updater.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <json-glib/json-glib.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if !LUMIVANE_CHECK_VERSION(1, 0, 0)
#error "lumivane-demo needs the Lumivane libraries 1.0 or newer"
#endif

/* Used as the GtkApplication id. A second launch with the same id hands its files to the running
   instance's open signal. */
#define APP_ID "org.lumivane.Demo"

/* State shared by all the callbacks below. There is one static instance, and the callbacks reach
   it directly instead of through their data pointers. */
typedef struct {
    GtkWindow *window;
    GtkTextBuffer *log;
    lv_player *player; /* ours from lv_player_create to lv_player_destroy */
    GtkWidget *play_button, *position;
    /* follow_player compares against this to log only changes. play_media sets it back to 0 for
       each newly loaded file. */
    int player_state; /* the last lv_player_state reported */
    int conversions;  /* the updater holds a relaunch back while one runs */
    /* Set once in on_startup. add_actions reads it to enable or disable the update actions. */
    gboolean updater_started;
} Host;

/* Being static, it starts zeroed: log stays null until side_panel sets it, so earlier lines go
   only to standard output. */
static Host host;

/* ---- The log: the window's text view and standard output (main thread only) ---- */

static void log_line(const char *format, ...) G_GNUC_PRINTF(1, 2);
/* The line is formatted once and sent to both outputs. It is always written to stdout and flushed
   at once, so output that is piped elsewhere keeps pace with the window. */
static void log_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char *line = g_strdup_vprintf(format, args);
    va_end(args);
    printf("%s\n", line);
    fflush(stdout);
    /* Null until the window's log view exists. */
    if (host.log) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(host.log, &end);
        gtk_text_buffer_insert(host.log, &end, line, -1);
        gtk_text_buffer_insert(host.log, &end, "\n", 1);
    }
    g_free(line);
}

/* The object of a JSON text, or null when it does not parse. */
static JsonObject *json_object_of(JsonParser *parser, const char *text) {
    /* Loading replaces the parser's previous root, so the returned object is valid only until the
       next load or until the parser is released. */
    if (!text || !json_parser_load_from_data(parser, text, -1, NULL)) return NULL;
    JsonNode *root = json_parser_get_root(parser);
    /* A root that parses but is not an object, such as an array, also gives null. */
    return JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : NULL;
}

/* ---- Reading images: text and QR codes, on a worker thread ---- */

typedef struct {
    char *text_json; /* from lv_read_text, released with lv_free_text */
    char *qr_json;   /* from lv_read_qr, likewise */
} ImageReading;

/* Serves as the destroy notify for the task's result, and is also called directly once image_read
   has shown the result. */
static void image_reading_free(gpointer data) {
    ImageReading *reading = data;
    lv_free_text(reading->text_json);
    lv_free_text(reading->qr_json);
    g_free(reading);
}

/* The whole file at `path` for a call that takes at most 2 GiB, or null after returning the
 * task's error. */
static GBytes *file_bytes(GTask *task, const char *path) {
    char *bytes = NULL;
    gsize length = 0;
    GError *error = NULL;
    /* On failure, ownership of the GError passes to the task. */
    if (!g_file_get_contents(path, &bytes, &length, &error)) {
        g_task_return_error(task, error);
        return NULL;
    }
    /* The library calls take an int32_t length, so anything above G_MAXINT32 would wrap when cast.
       Such a file is refused before any call. */
    if (length > G_MAXINT32) {
        g_free(bytes);
        g_task_return_new_error(task, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: arquivo grande demais", path);
        return NULL;
    }
    /* The GBytes takes ownership of the buffer, so a single g_bytes_unref frees it. */
    return g_bytes_new_take(bytes, length);
}

/* Runs on a worker thread, where path is the task data set by read_image. When file_bytes fails,
   it has already returned the task's error, so returning here is enough. */
static void read_image_in_thread(GTask *task, gpointer source, gpointer path, GCancellable *cancellable) {
    (void)source;
    (void)cancellable;
    GBytes *image = file_bytes(task, path);
    if (!image) return;
    gsize length = 0;
    const void *bytes = g_bytes_get_data(image, &length);
    ImageReading *reading = g_new0(ImageReading, 1);
    /* The image bytes are needed only for these two calls. The JSON strings they return belong to
       reading until image_reading_free. */
    reading->text_json = lv_read_text(bytes, (int32_t)length);
    reading->qr_json = lv_read_qr(bytes, (int32_t)length);
    g_bytes_unref(image);
    /* If the result is never propagated, GTask itself frees reading with image_reading_free. */
    g_task_return_pointer(task, reading, image_reading_free);
}

static void show_text_lines(const char *name, JsonObject *result) {
    /* A result without "Linhas" is reported with its "Erro" text if it has one, otherwise with
       "?". Null input from an unparsable result takes the same path. */
    if (!result || !json_object_has_member(result, "Linhas")) {
        log_line("%s: texto não lido: %s", name,
                 result && json_object_has_member(result, "Erro") ? json_object_get_string_member(result, "Erro")
                                                                  : "?");
        return;
    }
    /* Each line is expected to be an object with "Texto", "Confianca" and an "Area" object with
       "X" and "Y". */
    JsonArray *lines = json_object_get_array_member(result, "Linhas");
    log_line("%s: %u linha(s) de texto", name, json_array_get_length(lines));
    for (guint i = 0; i < json_array_get_length(lines); i++) {
        JsonObject *line = json_array_get_object_element(lines, i);
        JsonObject *area = json_object_get_object_member(line, "Area");
        log_line("  texto: %s (confiança %.2f, em %.2f,%.2f)", json_object_get_string_member(line, "Texto"),
                 json_object_get_double_member(line, "Confianca"), json_object_get_double_member(area, "X"),
                 json_object_get_double_member(area, "Y"));
    }
}

/* The codes are expected as an array of strings under "Codigos". An empty array logs nothing after
   the text lines. */
static void show_codes(const char *name, JsonObject *result) {
    if (!result || !json_object_has_member(result, "Codigos")) {
        log_line("%s: códigos não lidos", name);
        return;
    }
    JsonArray *codes = json_object_get_array_member(result, "Codigos");
    for (guint i = 0; i < json_array_get_length(codes); i++)
        log_line("  qr: %s", json_array_get_string_element(codes, i));
}

/* Called on the main thread, the one whose context created the task in read_image. name is the
   basename passed as callback data, and it is freed on both the failure and the success path. */
static void image_read(GObject *source, GAsyncResult *result, gpointer name) {
    (void)source;
    GError *error = NULL;
    ImageReading *reading = g_task_propagate_pointer(G_TASK(result), &error);
    if (!reading) {
        log_line("%s: %s", (char *)name, error->message);
        g_error_free(error);
        g_free(name);
        return;
    }
    JsonParser *parser = json_parser_new();
    /* Each object is used up before the parser is loaded again with the next JSON text, as
       json_object_of requires. */
    show_text_lines(name, json_object_of(parser, reading->text_json));
    show_codes(name, json_object_of(parser, reading->qr_json));
    g_object_unref(parser);
    image_reading_free(reading);
    g_free(name);
}

static void read_image(const char *path) {
    /* The basename goes to the callback for the log, and the full path goes to the worker as task
       data, freed with the task. */
    GTask *task = g_task_new(NULL, NULL, image_read, g_path_get_basename(path));
    g_task_set_task_data(task, g_strdup(path), g_free);
    g_task_run_in_thread(task, read_image_in_thread);
    /* Only this function's reference is dropped. The running task keeps itself alive until its
       callback has run. */
    g_object_unref(task);
}

/* ---- Converting text to DOCX, on a worker thread, with the updater told we are busy ---- */

typedef struct {
    /* The source path, the type identifier passed to lv_text_to_docx, and the path to write. */
    char *path, *type, *output;
} Conversion;

static void conversion_free(gpointer data) {
    Conversion *conversion = data;
    g_free(conversion->path);
    g_free(conversion->type);
    g_free(conversion->output);
    g_free(conversion);
}

/* Runs on a worker thread. Success is only a return value of exactly 1 from lv_text_to_docx. */
static void convert_in_thread(GTask *task, gpointer source, gpointer data, GCancellable *cancellable) {
    (void)source;
    (void)cancellable;
    Conversion *conversion = data;
    GBytes *text = file_bytes(task, conversion->path);
    if (!text) return;
    gsize length = 0;
    const void *bytes = g_bytes_get_data(text, &length);
    int32_t written = lv_text_to_docx(bytes, (int32_t)length, conversion->type, conversion->output);
    g_bytes_unref(text);
    /* Any other return value gives FALSE with no GError, which converted logs without a reason. */
    g_task_return_boolean(task, written == 1);
}

static void converted(GObject *source, GAsyncResult *result, gpointer data) {
    (void)source;
    (void)data;
    /* The result object is the task itself, so its task data is still alive here. */
    Conversion *conversion = g_task_get_task_data(G_TASK(result));
    GError *error = NULL;
    if (g_task_propagate_boolean(G_TASK(result), &error)) log_line("docx: %s", conversion->output);
    else
        log_line("docx: não foi possível converter %s%s%s", conversion->path, error ? ": " : "",
                 error ? error->message : "");
    g_clear_error(&error);
    /* Only the last conversion to finish clears the busy flag, balancing the first one to start in
       convert_to_docx. */
    if (--host.conversions == 0) LVUpdaterSetBusy(0);
}

/* The output sits beside the source, with its last extension replaced. For example,
   "/home/a/notes.txt" gives "/home/a/notes.docx". In "/home/a.b/notes" the last dot is followed by
   a '/', so the whole path is kept and gives "/home/a.b/notes.docx". */
static void convert_to_docx(const char *path, const char *type) {
    Conversion *conversion = g_new0(Conversion, 1);
    conversion->path = g_strdup(path);
    conversion->type = g_strdup(type);
    const char *dot = strrchr(path, '.');
    char *stem = dot && !strchr(dot, '/') ? g_strndup(path, (gsize)(dot - path)) : g_strdup(path);
    conversion->output = g_strconcat(stem, ".docx", NULL);
    g_free(stem);

    /* Only the first of overlapping conversions marks the updater busy. The counter is touched
       only on the main thread, here and in converted. */
    if (host.conversions++ == 0) LVUpdaterSetBusy(1);
    GTask *task = g_task_new(NULL, NULL, converted, NULL);
    g_task_set_task_data(task, conversion, conversion_free);
    g_task_run_in_thread(task, convert_in_thread);
    g_object_unref(task);
}

/* ---- The player (main thread) ---- */

static void play_media(const char *path) {
    /* The player is null if lv_player_create failed, or after on_shutdown. */
    if (!host.player) {
        log_line("player indisponível: %s", path);
        return;
    }
    lv_player_load(host.player, path);
    lv_player_play(host.player, 1);
    /* Resetting the state makes follow_player log the new file's readiness even when the previous
       file was also ready. */
    host.player_state = 0;
    log_line("mídia: %s", path);
}

static void on_play_clicked(GtkButton *button, gpointer data) {
    (void)button;
    (void)data;
    int32_t playing = 0;
    /* Only the playing flag is needed, so the other outputs are null and the message buffer has
       size 0. */
    lv_player_state(host.player, NULL, NULL, &playing, NULL, 0);
    lv_player_play(host.player, !playing);
}

/* Emitted only when the user moves the slider: a seek there. */
static gboolean on_position_moved(GtkRange *range, GtkScrollType scroll, double seconds, gpointer data) {
    (void)range;
    (void)scroll;
    (void)data;
    /* Returning FALSE lets the scale apply the new value itself. */
    lv_player_seek(host.player, seconds);
    return FALSE;
}

/* The value runs from 0 to 10 and is passed to the player as a float. */
static void on_volume_changed(GtkRange *range, gpointer data) {
    (void)data;
    lv_player_volume(host.player, (float)gtk_range_get_value(range));
}

/* Follows the player four times a second: readiness, failure, position and playing. */
static gboolean follow_player(gpointer data) {
    (void)data;
    double position = 0, duration = 0;
    int32_t playing = 0;
    char message[256] = "";
    /* State 1 means ready and -1 means failed, with the reason written into message. Other values
       change only the logged state and the controls. */
    int state = lv_player_state(host.player, &position, &duration, &playing, message, sizeof message);
    /* This runs every 250 ms, so logging only on change keeps the log from repeating the same
       line. */
    if (state != host.player_state) {
        if (state == 1) log_line("mídia pronta: %.1f s", duration);
        if (state == -1) log_line("mídia: %s", message);
        host.player_state = state;
    }
    gtk_button_set_label(GTK_BUTTON(host.play_button), playing ? "Pausar" : "Reproduzir");
    /* The play button is usable only while the media is ready, and the slider only when the media
       also has a duration. */
    gtk_widget_set_sensitive(host.play_button, state == 1);
    gtk_widget_set_sensitive(host.position, state == 1 && duration > 0);
    /* While lv_player_seeking is true, the slider is left alone, so the position the user moved it
       to is not replaced by the old one. */
    if (state == 1 && duration > 0 && !lv_player_seeking(host.player)) {
        gtk_range_set_range(GTK_RANGE(host.position), 0, duration);
        gtk_range_set_value(GTK_RANGE(host.position), position);
    }
    return G_SOURCE_CONTINUE;
}

/* ---- Opening a file by its kind ---- */

static void open_path(const char *path) {
    GFile *file = g_file_new_for_path(path);
    GError *error = NULL;
    /* G_FILE_QUERY_INFO_NONE follows symbolic links, so a link to a regular file is treated as
       that file. */
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                        G_FILE_QUERY_INFO_NONE, NULL, &error);
    g_object_unref(file);
    if (!info) {
        log_line("%s: %s", path, error->message);
        g_error_free(error);
        return;
    }
    const char *type = g_file_info_get_content_type(info);
    /* Order matters. g_content_type_is_a also accepts subtypes, so RTF is tested under both of its
       names before the broader text/plain. */
    if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR || !type) log_line("%s: não é um arquivo", path);
    else if (g_str_has_prefix(type, "image/")) read_image(path);
    else if (g_str_has_prefix(type, "video/") || g_str_has_prefix(type, "audio/")) play_media(path);
    else if (g_content_type_is_a(type, "text/rtf") || g_content_type_is_a(type, "application/rtf"))
        convert_to_docx(path, "public.rtf");
    else if (g_content_type_is_a(type, "text/plain")) convert_to_docx(path, "public.utf8-plain-text");
    else log_line("%s: tipo %s sem ação", path, type);
    /* The content type string belongs to info, so info is released only after the last use of
       type. */
    g_object_unref(info);
}

/* The file service: the paths arrive as a JSON array, valid during the call. */
static void on_files_received(const char *paths_json) {
    /* Malformed JSON or a root that is not an array is ignored without a log line. open_path
       copies any path it keeps, which fits paths that are valid only during this call. */
    JsonParser *parser = json_parser_new();
    if (json_parser_load_from_data(parser, paths_json, -1, NULL) &&
        JSON_NODE_HOLDS_ARRAY(json_parser_get_root(parser))) {
        JsonArray *paths = json_node_get_array(json_parser_get_root(parser));
        log_line("serviço: %u arquivo(s) recebido(s)", json_array_get_length(paths));
        for (guint i = 0; i < json_array_get_length(paths); i++) open_path(json_array_get_string_element(paths, i));
    }
    g_object_unref(parser);
}

static void on_file_chosen(GtkNativeDialog *dialog, int response, gpointer data) {
    (void)data;
    if (response == GTK_RESPONSE_ACCEPT) {
        /* g_file_get_path returns null for a location without a local path, and such a choice is
           skipped. */
        GFile *file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        char *path = g_file_get_path(file);
        if (path) open_path(path);
        g_free(path);
        g_object_unref(file);
    }
    /* Drops the reference created by gtk_file_chooser_native_new in on_open_clicked, on every
       response including cancel. */
    g_object_unref(dialog);
}

static void on_open_clicked(GtkButton *button, gpointer data) {
    (void)button;
    (void)data;
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new("Abrir", host.window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                               "_Abrir", "_Cancelar");
    /* The window does not own the native dialog. Its only reference is released in on_file_chosen. */
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_chosen), NULL);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

/* ---- Login item and updates: application actions, which the switches and the button
 * show and which a menu, a shortcut or `gapplication action` can trigger as well ---- */

static void on_login_change_state(GSimpleAction *action, GVariant *state, gpointer data) {
    (void)data;
    /* The switch changes only when lv_login_set succeeds. On failure the action keeps its old
       state, so the switch goes back and the reason is logged. */
    gboolean on = g_variant_get_boolean(state);
    char message[512];
    if (!lv_login_set(on, message, sizeof message)) {
        log_line("login: %s", message);
        return;
    }
    g_simple_action_set_state(action, state);
    log_line("login: %s", on ? "ligado" : "desligado");
}

static void on_automatic_change_state(GSimpleAction *action, GVariant *state, gpointer data) {
    (void)data;
    /* The setting is read back instead of taking the requested state, so the switch shows what the
       updater actually holds. */
    LVUpdaterSetAutomatic(g_variant_get_boolean(state));
    gboolean on = LVUpdaterAutomatic();
    g_simple_action_set_state(action, g_variant_new_boolean(on));
    log_line("atualizações automáticas: %s", on ? "ligadas" : "desligadas");
}

static void on_check_activated(GSimpleAction *action, GVariant *parameter, gpointer data) {
    (void)action;
    (void)parameter;
    (void)data;
    LVUpdaterCheck();
}

static void add_actions(GApplication *app) {
    /* The login item exists only for an application bundle: -1 outside one. */
    int login = lv_login_status();
    /* Status 1 means the item is on. -1, outside an application bundle, disables the action, and
       with it the switch bound to it. */
    GSimpleAction *action = g_simple_action_new_stateful("login", NULL, g_variant_new_boolean(login == 1));
    g_simple_action_set_enabled(action, login >= 0);
    g_signal_connect(action, "change-state", G_CALLBACK(on_login_change_state), NULL);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);

    action = g_simple_action_new_stateful("automatic-updates", NULL, g_variant_new_boolean(LVUpdaterAutomatic()));
    /* Both update actions depend on updater_started, so LVUpdaterStart must run before
       add_actions. */
    g_simple_action_set_enabled(action, host.updater_started);
    g_signal_connect(action, "change-state", G_CALLBACK(on_automatic_change_state), NULL);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);

    action = g_simple_action_new("check-updates", NULL);
    g_simple_action_set_enabled(action, host.updater_started);
    g_signal_connect(action, "activate", G_CALLBACK(on_check_activated), NULL);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
}

static void add_switch(GtkWidget *box, const char *text, const char *action_name) {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget *toggle = gtk_switch_new();
    /* A GtkSwitch bound to a stateful boolean action shows its state. Toggling it sends
       change-state, whose handler decides the new state. */
    gtk_actionable_set_action_name(GTK_ACTIONABLE(toggle), action_name);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), toggle);
    gtk_box_append(GTK_BOX(box), row);
}

/* ---- The window ---- */

static void set_margins(GtkWidget *widget, int margin) {
    gtk_widget_set_margin_start(widget, margin);
    gtk_widget_set_margin_end(widget, margin);
    gtk_widget_set_margin_top(widget, margin);
    gtk_widget_set_margin_bottom(widget, margin);
}

static GtkWidget *player_area(void) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    set_margins(box, 6);
    /* The view may be missing either because there is no player or because lv_player_view returned
       none. Either way a label takes its place. */
    GtkWidget *view = host.player ? lv_player_view(host.player) : NULL;
    if (view) {
        /* The view is the player's; the box takes a reference of its own. */
        gtk_widget_set_size_request(view, 480, 270);
        gtk_widget_set_vexpand(view, TRUE);
        gtk_box_append(GTK_BOX(box), view);
    } else {
        gtk_box_append(GTK_BOX(box), gtk_label_new("Sem vídeo"));
    }
    GtkWidget *controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    host.play_button = gtk_button_new_with_label("Reproduzir");
    g_signal_connect(host.play_button, "clicked", G_CALLBACK(on_play_clicked), NULL);
    /* The 0 to 1 range holds only until follow_player sets the real duration. */
    host.position = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.1);
    gtk_scale_set_draw_value(GTK_SCALE(host.position), FALSE);
    gtk_widget_set_hexpand(host.position, TRUE);
    /* change-value fires only when the user moves the slider, so the gtk_range_set_value calls in
       follow_player do not cause a seek. */
    g_signal_connect(host.position, "change-value", G_CALLBACK(on_position_moved), NULL);
    /* 0 is silent, 1 as recorded, up to 10 times louder. */
    GtkWidget *volume = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 0.1);
    /* Set before the handler is connected, so the player is not sent a volume at startup. */
    gtk_range_set_value(GTK_RANGE(volume), 1);
    gtk_widget_set_size_request(volume, 120, -1);
    g_signal_connect(volume, "value-changed", G_CALLBACK(on_volume_changed), NULL);
    gtk_box_append(GTK_BOX(controls), host.play_button);
    gtk_box_append(GTK_BOX(controls), host.position);
    gtk_box_append(GTK_BOX(controls), gtk_label_new("Volume"));
    gtk_box_append(GTK_BOX(controls), volume);
    gtk_box_append(GTK_BOX(box), controls);
    return box;
}

static GtkWidget *side_panel(void) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    set_margins(box, 6);
    GtkWidget *log_view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(log_view), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(log_view), 6);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(log_view), 6);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(log_view), GTK_WRAP_WORD_CHAR);
    /* From here on, log_line also writes into this view. */
    host.log = gtk_text_view_get_buffer(GTK_TEXT_VIEW(log_view));
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), log_view);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_box_append(GTK_BOX(box), scrolled);

    /* The "app." prefix names the application actions added in add_actions, which must exist for
       the switches to be enabled. */
    add_switch(box, "Abrir ao iniciar a sessão", "app.login");
    add_switch(box, "Procurar atualizações automaticamente", "app.automatic-updates");
    return box;
}

static void build_window(GtkApplication *app) {
    host.window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(host.window, "Lumivane — exemplo");
    gtk_window_set_default_size(host.window, 1000, 560);

    GtkWidget *header = gtk_header_bar_new();
    GtkWidget *open = gtk_button_new_with_mnemonic("_Abrir…");
    g_signal_connect(open, "clicked", G_CALLBACK(on_open_clicked), NULL);
    GtkWidget *check = gtk_button_new_with_label("Procurar atualizações");
    /* The button's sensitivity follows whether the check-updates action is enabled. */
    gtk_actionable_set_action_name(GTK_ACTIONABLE(check), "app.check-updates");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), open);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), check);
    gtk_window_set_titlebar(host.window, header);

    GtkWidget *panes = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(panes), player_area());
    gtk_paned_set_end_child(GTK_PANED(panes), side_panel());
    gtk_paned_set_position(GTK_PANED(panes), 560);
    gtk_window_set_child(host.window, panes);
    /* 250 ms gives four updates a second. The source id is not kept, so the timeout runs until the
       process ends. */
    g_timeout_add(250, follow_player, NULL);
}

/* ---- The application ---- */

static void on_startup(GApplication *app, gpointer data) {
    (void)data;
    /* The order is required. player_area uses the player, add_actions reads updater_started, and
       the log view exists before the first log_line. */
    host.player = lv_player_create();
    host.updater_started = LVUpdaterStart();
    add_actions(app);
    build_window(GTK_APPLICATION(app));
    log_line("lumivane %s", LUMIVANE_VERSION);
    log_line("atualizações: %s", host.updater_started ? "ativas" : "não configuradas");
    log_line("login: %d", lv_login_status());
    /* Needs the registered application: the action is added to it. */
    log_line("serviço: %s", lv_register_file_service(on_files_received) ? "registrado" : "indisponível");
}

static void on_activate(GApplication *app, gpointer data) {
    (void)app;
    (void)data;
    /* The window was built in on_startup, so a later activation, such as a second launch, only
       brings it forward. */
    gtk_window_present(host.window);
}

static void on_open(GApplication *app, GFile **files, int count, const char *hint, gpointer data) {
    (void)hint;
    /* Shows the window first, so files opened from the command line or by a second launch have a
       visible log. */
    on_activate(app, data);
    for (int i = 0; i < count; i++) {
        char *path = g_file_get_path(files[i]);
        /* Locations without a local path are skipped. */
        if (path) open_path(path);
        g_free(path);
    }
}

static void on_shutdown(GApplication *app, gpointer data) {
    (void)app;
    (void)data;
    /* The view stays an empty widget until the window that holds it goes. */
    lv_player_destroy(host.player);
    /* Cleared so that later checks such as the one in play_media see that there is no player. */
    host.player = NULL;
}

static gboolean on_signal(gpointer app) {
    /* g_unix_signal_add delivers the signal as a main-loop source, so the quit happens on the main
       thread. Returning continue keeps the handler in place for a repeated signal. */
    g_application_quit(app);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    /* G_APPLICATION_HANDLES_OPEN turns file arguments into the open signal instead of activate. */
    GtkApplication *app = gtk_application_new(APP_ID, G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), NULL);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
    g_signal_connect(app, "open", G_CALLBACK(on_open), NULL);
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), NULL);
    g_unix_signal_add(SIGTERM, on_signal, app);
    g_unix_signal_add(SIGINT, on_signal, app);
    /* Runs startup once, then activate or open, then shutdown when the application quits. */
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
