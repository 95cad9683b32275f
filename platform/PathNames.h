#pragma once
// How the program spells and splits file names: "/" is the only separator, and a folder
// is kept ending with one "/". Plain text work: nothing here asks the file system.
#include <string>
#include <string_view>

namespace qm {

// The folder part of path with its closing "/": "a/b/c" -> "a/b/", "/c" -> "/",
// "a/b/" -> "a/b/"; empty for a bare name. FolderOf(path) + NameOf(path) == path.
std::string FolderOf(std::string_view path);
// The part after the last "/": "a/b/c" -> "c"; the whole text for a bare name, empty
// when path ends with "/".
std::string NameOf(std::string_view path);
// The folder of path as a system call takes it: "a/b/c" -> "a/b", "/c" -> "/", and
// "." for a bare name, the current folder.
std::string SystemFolderOf(std::string_view path);

// A folder name as the program keeps it, ending with one "/" ("" gives "/"), and the
// same name without its closing slashes (the root stays "/"), as system calls take it.
std::string WithSlash(std::string folder);
std::string NoSlash(std::string folder);

}  // namespace qm
