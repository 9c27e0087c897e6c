/*
 * Builds Portuguese messages for failed file operations and display forms of file names.
 * file_error_description picks a sentence from the errno value and quotes the item and folder
 * through display_text, which repairs invalid UTF-8. display_name and parent_display_name reduce a
 * path to its last component or its parent's, falling back to the root or the current directory.
 * An errno with no sentence gives an empty string.
 */
#include "error_descriptions.h"

#include "handle.h"

#include <glib.h>

#include <cerrno>
#include <filesystem>

namespace lv::desktop {
namespace {

const char *verb(FileOperation operation) {
    switch (operation) {
    case FileOperation::move: return "mover";
    case FileOperation::copy: return "copiar";
    case FileOperation::save: return "salvar";
    case FileOperation::remove: return "remover";
    }
    // This is reached only for a value outside the four listed operations.
    return "usar";
}

// The name is UTF-8-repaired first, then wrapped in typographic quotes.
std::string quoted(const std::string &name) { return "“" + display_text(name) + "”"; }

}  // namespace

std::string file_error_description(FileOperation operation, int error, const std::string &item,
                                   const std::string &folder) {
    const std::string start = std::string("Não foi possível ") + verb(operation) + " " + quoted(item);
    switch (error) {
    case EEXIST:
    case ENOTEMPTY: return start + " porque já existe um item com o mesmo nome em " + quoted(folder) + ".";
    case ENOENT:
        // With no folder given, the missing thing is taken to be the item itself.
        if (folder.empty()) return start + " porque o item não existe.";
        return start + " porque a pasta " + quoted(folder) + " não existe.";
    case ENOTDIR: return start + " porque " + quoted(folder) + " não é uma pasta.";
    case EACCES:
        // This names the folder when one is given, else the item.
        return start + " porque você não tem permissão para acessar " + quoted(folder.empty() ? item : folder) + ".";
    case EPERM:  // a sticky folder, an immutable or append-only item
        return start + " porque você não tem permissão para alterar " + quoted(folder.empty() ? item : folder) + ".";
    case EROFS: return start + " porque o volume de " + quoted(folder.empty() ? item : folder) + " é somente leitura.";
    case ENOSPC:
    case EDQUOT: return start + " porque não há espaço suficiente em " + quoted(folder.empty() ? item : folder) + ".";
    case EXDEV: return start + " para " + quoted(folder) + " porque os dois estão em volumes diferentes.";
    case EBUSY:
    case ETXTBSY: return start + " porque o item está em uso.";
    case ENAMETOOLONG: return start + " porque o nome é longo demais.";
    case EINVAL: return start + " para dentro de si mesmo.";
    default: return "";
    }
}

std::string display_text(const std::string &name) {
    // Valid text comes back unchanged. Otherwise g_utf8_make_valid replaces the bad sequences, and
    // the Handle frees its result with g_free after the copy into the returned string.
    if (g_utf8_validate_len(name.data(), name.size(), nullptr)) return name;
    const Handle<char, g_free> valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    return valid.get();
}

std::string display_name(const std::string &path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // trailing "/"
    // A bare root such as "/" returns the root itself, and an empty path returns the path
    // unchanged.
    if (!p.has_relative_path()) return display_text(p.empty() ? path : p.root_path().string());
    return display_text(p.filename().string());
}

std::string parent_display_name(const std::string &path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    std::filesystem::path parent = p.parent_path();
    // A plain name such as "file.txt" has no parent, so the current directory is used. If that
    // lookup fails, the result is an empty path, which display_name returns as "".
    if (parent.empty()) {
        std::error_code ignored;
        parent = std::filesystem::current_path(ignored);
    }
    return display_name(parent.string());
}

}  // namespace lv::desktop
