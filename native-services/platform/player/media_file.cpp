/*
 * Checks a load's path in two steps: stat first, which opens nothing, then open only when the file
 * is regular. Each failure becomes a Portuguese sentence. refuse picks the sentence for an errno
 * from kReasons, falling back to kOtherReason. sentence puts the shown name in place of the single
 * %s, and the code and text go to report_failure.
 */
#include "media_file.h"

#include <error_descriptions.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lv::player {
namespace {

// Sentences about the file, each with one “%s” for its name.
struct Reason {
    int code;
    const char *sentence;
};

constexpr Reason kReasons[] = {
    {ENOENT, "O arquivo “%s” não foi encontrado."},
    {ENOTDIR, "O arquivo “%s” não foi encontrado."},
    {EACCES, "Você não tem permissão para abrir o arquivo “%s”."},
    {EPERM, "Você não tem permissão para abrir o arquivo “%s”."},
    {ELOOP, "Não foi possível abrir “%s” porque o caminho tem links demais."},
    {ENAMETOOLONG, "Não foi possível abrir “%s” porque o nome é longo demais."},
    {EISDIR, "“%s” é uma pasta, não um arquivo de mídia."},
};
constexpr const char *kOtherReason = "Não foi possível abrir o arquivo “%s”.";
constexpr const char *kNotRegular = "“%s” não é um arquivo comum e não pode ser reproduzido.";

// The name shown to the user: bytes that are not UTF-8 become U+FFFD, in the message only.
std::string shown_name(const char *path) {
    const std::string name = lv::desktop::display_name(path);
    gchar *valid = g_utf8_make_valid(name.data(), gssize(name.size()));
    std::string shown = valid;
    g_free(valid);
    return shown;
}

std::string sentence(const char *form, const char *path) {
    std::string text = form;
    // The find always succeeds, since every form holds exactly one %s. The name is inserted, not
    // formatted, so a % inside it stays as it is.
    text.replace(text.find("%s"), 2, shown_name(path));
    return text;
}

bool refuse(PlatformError *error, int code, const char *path) {
    const char *form = kOtherReason;
    // Each code appears in kReasons at most once. Codes absent from the table keep kOtherReason.
    for (const Reason &reason : kReasons)
        if (reason.code == code) form = reason.sentence;
    return report_failure(error, code, sentence(form, path));
}

}  // namespace

bool check_media_file(const char *path, PlatformError *error) {
    struct stat status;
    if (stat(path, &status) != 0) return refuse(error, errno, path);
    if (S_ISDIR(status.st_mode)) return refuse(error, EISDIR, path);
    // Pipes, sockets and devices get EINVAL and kNotRegular without ever being opened.
    if (!S_ISREG(status.st_mode)) return report_failure(error, EINVAL, sentence(kNotRegular, path));
    // A regular file: opening it cannot block or act on anything.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // The descriptor only proves that the file can be read, and it is closed at once.
    if (descriptor < 0) return refuse(error, errno, path);
    close(descriptor);
    return true;
}

}  // namespace lv::player
