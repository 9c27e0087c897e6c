// The standard windows, with GTK 4, in Portuguese: one window at a time, replaced as the
// update moves on. Each button, and closing the window, carries its own action; the window is
// gone before the action runs, so every action runs at most once and may show the next window.
#include "user_driver.h"

#include "application.h"
#include "byte_count.h"
#include "c_boundary.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace lv::updates {
namespace {

using Action = std::function<void()>;

// GTK is initialised once per process, and a failed start is remembered too, so without a display
// every show_ call gets null from open() and takes its fallback without retrying.
bool ensure_gtk() {
    static const bool ready = gtk_init_check();
    return ready;
}

// Headings go through g_markup_printf_escaped, so characters such as < or & show as written
// instead of being read as markup.
GtkWidget *label(const std::string &text, bool heading = false) {
    GtkWidget *widget = gtk_label_new(nullptr);
    if (heading) {
        char *markup = g_markup_printf_escaped("<b><big>%s</big></b>", text.c_str());
        gtk_label_set_markup(GTK_LABEL(widget), markup);
        g_free(markup);
    } else {
        gtk_label_set_text(GTK_LABEL(widget), text.c_str());
    }
    // Long texts wrap at about 60 characters and align left, keeping windows near their default
    // width.
    gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(widget), 60);
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    return widget;
}

// Release notes sit in a read-only, cursorless text view inside a framed scroller that grows with
// its text from 80 to 280 pixels and scrolls vertically beyond that, never horizontally.
GtkWidget *notes_view(const std::string &notes) {
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    // The four margin setters share one signature, so one loop gives every side 8 pixels.
    for (auto margin : {gtk_text_view_set_left_margin, gtk_text_view_set_right_margin, gtk_text_view_set_top_margin,
                        gtk_text_view_set_bottom_margin})
        margin(GTK_TEXT_VIEW(view), 8);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), notes.c_str(), -1);
    GtkWidget *scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 80);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 280);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller), TRUE);
    return scroller;
}

// A null action is allowed: the button then only closes the window, since run() skips empty
// actions.
struct Button {
    const char *text;
    Action action;
    bool primary = false;
};

// Holds at most one window; progress_, download_figures_ and pulse_source_ belong to it and are
// reset whenever it goes.
class GtkUserDriver final : public UserDriver {
public:
    // Destroying the driver closes its window and stops its pulse timer, so no signal or timer is
    // left pointing at a freed driver.
    ~GtkUserDriver() override { dismiss(); }

    // Cancel is both the button's action and the close action, so Escape, the title bar's close
    // button and "Cancelar" all cancel the check.
    void show_checking(Action cancel) override {
        GtkWidget *box = open("Procurando atualizações", "Procurando atualizações…");
        if (!box) return;
        gtk_box_append(GTK_BOX(box), pulsing_bar());
        present(box, {{"Cancelar", cancel}}, cancel);
    }

    // Without a display the offer is printed to standard error and answered at once with later, so
    // the caller still gets its reply.
    void show_update_found(const UpdateOffer &offer, std::function<void(UpdateChoice)> reply) override {
        GtkWidget *box = open("Atualização disponível", "Há uma nova versão de " + offer.application_name + "!");
        if (!box) {
            std::fprintf(stderr, "Lumivane: %s %s está disponível.\n", offer.application_name.c_str(),
                         offer.new_version.c_str());
            return reply(UpdateChoice::later);
        }
        gtk_box_append(GTK_BOX(box), label(offer.application_name + " " + offer.new_version +
                                           " está disponível — você tem a versão " + offer.running_version +
                                           ". Deseja instalá-la agora?"));
        if (!offer.notes.empty()) {
            gtk_box_append(GTK_BOX(box), label("Notas da versão:"));
            gtk_box_append(GTK_BOX(box), notes_view(offer.notes));
        } else if (!offer.notes_link.empty()) {
            gtk_box_append(GTK_BOX(box), label("Não foi possível carregar as notas da versão."));
            GtkWidget *link = gtk_link_button_new_with_label(offer.notes_link.c_str(), "Abrir as notas da versão");
            gtk_widget_set_halign(link, GTK_ALIGN_START);
            gtk_box_append(GTK_BOX(box), link);
        }
        // Each choice becomes its own action holding a copy of reply; closing the window counts as
        // later.
        auto choose = [reply](UpdateChoice choice) { return [reply, choice] { reply(choice); }; };
        present(box,
                {{"Pular esta versão", choose(UpdateChoice::skip)},
                 {"Lembrar mais tarde", choose(UpdateChoice::later)},
                 {"Instalar atualização", choose(UpdateChoice::install), true}},
                choose(UpdateChoice::later));
    }

    void show_up_to_date(const std::string &application_name, const std::string &running_version) override {
        GtkWidget *box = open("Nenhuma atualização", "Você está atualizado!");
        if (!box) return;
        gtk_box_append(GTK_BOX(box),
                       label(application_name + " " + running_version + " é a versão mais recente disponível."));
        present(box, {{"OK", nullptr, true}}, nullptr);
    }

    // The bar and the figures label are kept for show_download_progress, starting at 0 received
    // against the expected size.
    void show_download_started(uint64_t expected, Action cancel) override {
        GtkWidget *box = open("Baixando atualização", "Baixando atualização…");
        if (!box) return;
        progress_ = gtk_progress_bar_new();
        gtk_box_append(GTK_BOX(box), progress_);
        download_figures_ = label(download_progress_text(0, expected));
        gtk_box_append(GTK_BOX(box), download_figures_);
        present(box, {{"Cancelar", cancel}}, cancel);
    }

    void show_download_progress(uint64_t received, uint64_t expected) override {
        if (!download_figures_) return;  // the download window is gone: progress arriving late
        gtk_label_set_text(GTK_LABEL(download_figures_), download_progress_text(received, expected).c_str());
        // With a known size the bar fills in proportion, clamped at 1 when more arrives than
        // announced (210 MB of 200 MB shows full); with size 0 it only pulses.
        if (expected > 0)
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                          std::min(1.0, double(received) / double(expected)));
        else gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
    }

    // No buttons and no close action: closing this window only removes it.
    void show_installing() override {
        GtkWidget *box = open("Instalando atualização", "Instalando atualização…");
        if (!box) return;
        gtk_box_append(GTK_BOX(box), pulsing_bar());
        present(box, {}, nullptr);
    }

    void show_ready_to_restart(const UpdateOffer &installed, Action restart) override {
        GtkWidget *box = open("Atualização instalada", "A atualização foi instalada");
        std::string text = installed.application_name + " " + installed.new_version + " está pronto.";
        if (!box) {
            std::fprintf(stderr, "Lumivane: %s A nova versão será aberta na próxima vez.\n", text.c_str());
            return;
        }
        gtk_box_append(GTK_BOX(box), label(text + " Reinicie o aplicativo para começar a usar a nova versão."));
        // "Mais tarde" and closing carry no action, so only "Reiniciar agora" runs restart.
        present(box, {{"Mais tarde", nullptr}, {"Reiniciar agora", restart, true}}, nullptr);
    }

    void show_restart_postponed() override {
        GtkWidget *box = open("Atualização instalada", "A atualização será concluída em breve");
        if (!box) return;
        gtk_box_append(GTK_BOX(box), label("O aplicativo será reiniciado assim que terminar o trabalho em andamento."));
        present(box, {{"OK", nullptr, true}}, nullptr);
    }

    void show_restart_on_quit(const UpdateOffer &installed) override {
        GtkWidget *box = open("Atualização instalada", "Feche o aplicativo para concluir a atualização");
        std::string text = installed.application_name + " " + installed.new_version +
                           " será aberto assim que você fechar o aplicativo.";
        if (!box) {
            std::fprintf(stderr, "Lumivane: %s\n", text.c_str());
            return;
        }
        gtk_box_append(GTK_BOX(box), label(text));
        present(box, {{"OK", nullptr, true}}, nullptr);
    }

    void show_error(const std::string &message) override {
        GtkWidget *box = open("Falha na atualização", "Falha na atualização");
        if (!box) {
            std::fprintf(stderr, "Lumivane: %s\n", message.c_str());
            return;
        }
        gtk_box_append(GTK_BOX(box), label(message));
        present(box, {{"OK", nullptr, true}}, nullptr);
    }

    // The timer is removed before the window goes, since its data is a bar inside that window; the
    // widget fields are cleared so late progress reports return early.
    void dismiss() override {
        if (pulse_source_) g_source_remove(pulse_source_);
        pulse_source_ = 0;
        progress_ = download_figures_ = nullptr;
        actions_.clear();
        if (GtkWidget *window = std::exchange(window_, nullptr)) gtk_window_destroy(GTK_WINDOW(window));
    }

private:
    // Replaces the window shown with a new one under `heading`; the caller fills the returned
    // box and presents it. Null when there is no display.
    GtkWidget *open(const char *title, const std::string &heading) {
        // The previous window and its actions are dropped first, which keeps one window at a time.
        dismiss();
        if (!ensure_gtk()) return nullptr;
        window_ = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window_), title);
        gtk_window_set_default_size(GTK_WINDOW(window_), 480, -1);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        // Closing runs action 0; returning TRUE stops GTK's own close, which run() has already
        // done by dismissing, or which must not happen when run() failed and the window should
        // stay.
        g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow *, gpointer self) -> gboolean {
                             static_cast<GtkUserDriver *>(self)->run(0);
                             return TRUE;  // run() has destroyed it already
                         }),
                         this);
        // Escape triggers the window.close action, which emits close-request, so it acts exactly
        // like closing the window.
        GtkEventController *keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape,
                                                                                     GdkModifierType(0)),
                                                              gtk_named_action_new("window.close")));
        gtk_widget_add_controller(window_, keys);
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_margin_start(box, 20);
        gtk_widget_set_margin_end(box, 20);
        gtk_widget_set_margin_top(box, 20);
        gtk_widget_set_margin_bottom(box, 20);
        gtk_box_append(GTK_BOX(box), label(heading, true));
        return box;
    }

    // Shows the window with its buttons; `on_close` runs when the user closes it instead.
    void present(GtkWidget *box, std::initializer_list<Button> buttons, Action on_close) {
        // The close action always takes index 0, so button indices start at 1; each button stores
        // its index before its action is appended, matching the action's position. For
        // show_update_found: 0 later, 1 skip, 2 later, 3 install.
        actions_.push_back(std::move(on_close));
        if (buttons.size()) {
            GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            gtk_widget_set_halign(row, GTK_ALIGN_END);
            for (const Button &button : buttons) {
                GtkWidget *widget = gtk_button_new_with_label(button.text);
                g_object_set_data(G_OBJECT(widget), "lv-action", GSIZE_TO_POINTER(actions_.size()));
                actions_.push_back(button.action);
                g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton *pressed, gpointer self) {
                                     size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(pressed), "lv-action"));
                                     static_cast<GtkUserDriver *>(self)->run(index);
                                 }),
                                 this);
                gtk_box_append(GTK_BOX(row), widget);
                // The primary button gets the suggested style and becomes the default widget, so
                // Enter activates it.
                if (button.primary) {
                    gtk_widget_add_css_class(widget, "suggested-action");
                    gtk_window_set_default_widget(GTK_WINDOW(window_), widget);
                }
            }
            gtk_box_append(GTK_BOX(box), row);
        }
        gtk_window_set_child(GTK_WINDOW(window_), box);
        gtk_window_present(GTK_WINDOW(window_));
    }

    // Closes the window, then runs its action number `index` (0: the close action). Called by
    // GTK's signals: when it fails, the window stays as it was, to be answered again.
    void run(size_t index) noexcept {
        // c_boundary keeps any exception from unwinding into GTK's C signal code.
        lv::desktop::c_boundary([&] {
            // The action is copied out before dismiss() clears actions_, which would otherwise
            // destroy the function while it runs; an index past the end yields no action.
            Action action = index < actions_.size() ? actions_[index] : nullptr;
            dismiss();
            if (action) action();
        });
    }

    // The pulse timer fires every 120 ms with the bar as its data, and its id is kept so dismiss()
    // can remove it; each window shown here holds at most one pulsing bar.
    GtkWidget *pulsing_bar() {
        GtkWidget *bar = gtk_progress_bar_new();
        pulse_source_ = g_timeout_add(
            120,
            +[](gpointer bar) -> gboolean {
                gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
                return G_SOURCE_CONTINUE;
            },
            bar);
        return bar;
    }

    GtkWidget *window_ = nullptr;
    GtkWidget *progress_ = nullptr;
    GtkWidget *download_figures_ = nullptr;
    unsigned pulse_source_ = 0;
    std::vector<Action> actions_;  // [0] runs on close, the rest on the buttons
};

}  // namespace

// Each call returns a separate driver with no window until a show_ method runs.
std::unique_ptr<UserDriver> make_gtk_user_driver() { return std::make_unique<GtkUserDriver>(); }

// Brings the active window forward when lv::desktop::application() is a GtkApplication that has
// one; otherwise nothing happens.
void activate_application() {
    if (GtkApplication *gtk = GTK_IS_APPLICATION(lv::desktop::application())
                                  ? GTK_APPLICATION(lv::desktop::application())
                                  : nullptr)
        if (GtkWindow *window = gtk_application_get_active_window(gtk)) gtk_window_present(window);
}

}  // namespace lv::updates
