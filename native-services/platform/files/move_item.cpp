#include "move_item.h"

#include "item_copy.h"
#include "item_removal.h"
#include "item_survey.h"
#include "move_fault.h"
#include "move_paths.h"

#include <error_descriptions.h>
#include <file_descriptor.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace lv {
namespace {

std::string quoted(const std::string &name) { return "“" + name + "”"; }

// The sentence for `fault`, naming the moved item and the one at fault as the user sees them.
std::string move_description(const MoveFault &fault, const std::string &source, const std::string &destination) {
    const std::string moved = desktop::display_name(source);
    const std::string culprit = fault.at_destination ? desktop::parent_display_name(destination)
                                                     : desktop::display_text(fault.item);
    const std::string start = "Não foi possível mover " + quoted(moved);
    const std::string stays_in = " durante a cópia e continua em " + quoted(desktop::display_text(fault.folder)) + ".";
    switch (fault.kind) {
    case MoveFault::Kind::mount_point:
        return start + " porque " + quoted(culprit) + " é o ponto de montagem de outro volume.";
    case MoveFault::Kind::changed:
        if (culprit.empty()) return start + " porque o item foi alterado durante a cópia.";
        return start + " por completo: " + quoted(culprit) + " foi alterado" + stays_in;
    case MoveFault::Kind::arrived: return start + " por completo: " + quoted(culprit) + " foi criado" + stays_in;
    case MoveFault::Kind::error:
        if (fault.code == EOPNOTSUPP)
            return start + " porque " + quoted(culprit) + " não pode ser levado para outro volume.";
        return desktop::file_error_description(desktop::FileOperation::move, fault.code, moved, culprit);
    }
    return "";
}

bool move_between_volumes(const std::string &source, const std::string &destination, MoveFault &fault) {
    const PathParts from = split_path(source), to = split_path(destination);
    if (from.name == "." || from.name == ".." || from.name == "/") return fail_at(&fault, EBUSY, from.name.c_str());
    const FileDescriptor from_folder(open(from.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!from_folder) return (fault = rename_fault(errno, source, destination)), false;
    const FileDescriptor to_folder(open(to.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!to_folder) return (fault = rename_fault(errno, source, destination)), false;
    // A final slash asks for a folder, and a link is not one, as a rename on one volume says.
    struct stat item;
    if ((from.trailing_slash || to.trailing_slash) &&
        fstatat(from_folder.get(), from.name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(item.st_mode))
        return fail_at(&fault, ENOTDIR, from.name.c_str());

    const std::string source_folder_name = folder_name(from.folder);
    MovedItem root;
    if (!survey_item(from_folder.get(), from.folder, source_folder_name, from.name.c_str(), root, &fault)) return false;
    if (!copy_tree(from_folder.get(), to_folder.get(), to.name.c_str(), root, &fault)) return false;
    if (root.state == ItemState::gone) return fail_at(&fault, ENOENT, "");

    MoveFault stayed;
    bool any_stayed = false;
    if (!remove_copied(from_folder.get(), source_folder_name.c_str(), to_folder.get(), to.name.c_str(), root, &stayed,
                       &any_stayed, &fault)) {
        // What was removed comes back from the copy, then the copy goes: a failed move leaves
        // both sides as they were. Should that fail too, the copy stays: nothing is lost.
        if (put_back(from_folder.get(), to_folder.get(), to.name.c_str(), root, nullptr))
            take_back(to_folder.get(), to.name.c_str(), root);
        return false;
    }
    if (!any_stayed) return true;
    fault = stayed;
    if (root.state == ItemState::changed) {  // the item itself: nothing was moved
        fault.kind = MoveFault::Kind::changed;
        fault.set_item("");
    }
    return false;
}

}  // namespace

bool move_item(const std::string &source, const std::string &destination, PlatformError *error) {
    MoveFault fault;
    // RENAME_NOREPLACE: an item that appears at the destination meanwhile is never replaced.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) fault = rename_fault(errno, source, destination);
    else if (move_between_volumes(source, destination, fault)) return true;
    return report_failure(error, fault.code, move_description(fault, source, destination));
}

}  // namespace lv
