/*
 * Splits slash-separated path text using string searches alone; each splitting function finds the
 * last "/" with rfind.
 */
#include "platform/PathNames.h"

namespace qm {

std::string FolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string NameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string SystemFolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A slash at index 0 would leave an empty prefix, so the root comes back as "/" instead.
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The size guard stops the loop at one character, so "///" shrinks to "/" rather than to an empty
// string.
std::string NoSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace qm
