// File paths on POSIX texts: folders get path ids on first use, names are
// searched in a list of directories that the host (or a test) sets, and
// package file usage is recorded for whoever asked for it.
#include "objects_private.h"
#include "platform/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Turns path texts into small folder ids and back, finds files by name in a directory list that
// can be replaced, and gathers package file usage in handles the caller owns. Texts are tidied
// before their folder is stored, and an id is the folder's position in a shared list plus one. One
// mutex guards both the folder list and the search list. The same thread cannot take it twice, so
// code that holds it must let go before asking for an id.
std::mutex& paths_mutex() {
    static std::mutex m;
    return m;
}

// The vector is never destroyed, so it stays usable while other static objects are torn down at
// exit.
std::vector<std::string>& path_folders() {
    static auto* v = new std::vector<std::string>;
    return *v;
}

std::vector<std::string>& search_dirs() {
    static auto* v = new std::vector<std::string>;
    return *v;
}

// Splits on slashes, drops empty and "." parts and joins the rest, so /a//b/./c/ becomes /a/b/c.
// Parts named ".." stay as they are, and the disk is not consulted.
std::string path_conform(const std::string& src) {
    std::string out;
    bool absolute = !src.empty() && src[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes size() so that the part after a trailing slash is visited too; it is
    // empty and dropped. After the last part i is at least size() + 1, which ends the loop.
    while (i <= src.size()) {
        size_t j = src.find('/', i);
        if (j == std::string::npos) j = src.size();
        std::string part = src.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    if (absolute) out = "/";
    for (size_t k = 0; k < parts.size(); k++) {
        if (k) out += "/";
        out += parts[k];
    }
    // A relative text with nothing left, such as "./", becomes "."; only an empty text gives an
    // empty result.
    if (out.empty()) out = src.empty() ? "" : ".";
    return out;
}

// Folders are compared as plain text and never removed, so an id keeps its meaning for the life of
// the process.
t_filepath path_id_of(const std::string& folder) {
    std::lock_guard<std::mutex> lock(paths_mutex());
    auto& v = path_folders();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == folder) return static_cast<t_filepath>(i + 1);
    // A full table still finds the folders it knows; a new one gets 0, which callers treat as
    // failure.
    if (v.size() >= 32000) return 0;
    v.push_back(folder);
    return static_cast<t_filepath>(v.size());
}

bool path_folder_of(t_filepath id, std::string* folder) {
    std::lock_guard<std::mutex> lock(paths_mutex());
    auto& v = path_folders();
    // Id 1 reads v[0]. Zero and ids not yet handed out are refused, and folder is left untouched.
    if (id < 1 || static_cast<size_t>(id) > v.size()) return false;
    *folder = v[static_cast<size_t>(id - 1)];
    return true;
}

std::string path_make_absolute(const std::string& name) {
    if (!name.empty() && name[0] == '/') return path_conform(name);
    char cwd[MAX_PATH_CHARS];
    if (!getcwd(cwd, sizeof cwd)) return path_conform(name);
    return path_conform(std::string(cwd) + "/" + name);
}

bool path_exists(const std::string& p, bool* is_dir) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    return true;
}

void path_copy_out(char* dst, const std::string& s, size_t size) {
    if (!dst) return;
    // One byte is kept for the terminator: size 4 turns "hello" into "hel". The size must be at
    // least 1, since size - 1 is unsigned and would wrap.
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

t_fourcc path_type_of(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    auto code = [](const char* s) {
        // Packs four characters with the first in the highest byte, so "WAVE" gives 0x57415645.
        // Each literal needs four characters, hence the space that ends "Mp3 ".
        return static_cast<t_fourcc>((static_cast<unsigned char>(s[0]) << 24) |
                                     (static_cast<unsigned char>(s[1]) << 16) |
                                     (static_cast<unsigned char>(s[2]) << 8) | static_cast<unsigned char>(s[3]));
    };
    if (ext == "wav" || ext == "wave") return code("WAVE");
    if (ext == "aif" || ext == "aiff") return code("AIFF");
    if (ext == "flac") return code("FLAC");
    if (ext == "mp3") return code("Mp3 ");
    if (ext == "txt") return code("TEXT");
    return 0;
}

}  // namespace

short path_frompathname(const char* name, t_filepath* path, char* filename) {
    if (!name || !*name) return 1;
    std::string full = path_make_absolute(name);
    bool is_dir = false;
    if (!path_exists(full, &is_dir)) return 1;
    std::string folder = full, file;
    if (!is_dir) {
        size_t slash = full.rfind('/');
        // For /a.wav the slash is at 0 and substr would give an empty folder, so the root is named
        // outright.
        folder = slash == 0 ? "/" : full.substr(0, slash);
        file = full.substr(slash + 1);
    }
    t_filepath id = path_id_of(folder);
    if (!id) return 1;
    if (path) *path = id;
    // When the path is a folder, file is empty and so is the name handed back.
    path_copy_out(filename, file, MAX_FILENAME_CHARS);
    return 0;
}

short path_topathname(const t_filepath path, const char* file, char* name) {
    std::string folder;
    if (!path_folder_of(path, &folder)) return 1;
    std::string full = folder;
    // The root already ends in a slash, so none is added there. Whether the file exists is not
    // checked.
    if (file && *file) full += (folder == "/" ? "" : "/") + std::string(file);
    path_copy_out(name, full, MAX_PATH_CHARS);
    return 0;
}

short path_nameconform(const char* src, char* dst, long, long) {
    if (!src || !dst) return 1;
    path_copy_out(dst, path_conform(src), MAX_PATH_CHARS);
    return 0;
}

short locatefile_extended(char* name, t_filepath* outvol, t_fourcc* outtype, const t_fourcc*, short) {
    if (!name || !*name) return 1;
    std::vector<std::string> dirs;
    {
        std::lock_guard<std::mutex> lock(paths_mutex());
        // Works on a copy because path_id_of takes the same mutex below; holding it through the
        // loop would deadlock. It also keeps disk access outside the lock.
        dirs = search_dirs();
    }
    std::string text = name;
    for (const std::string& d : dirs) {
        std::string candidate = path_conform(d + "/" + text);
        bool is_dir = false;
        // A folder with the wanted name does not count as a hit, so the search goes on to the next
        // directory.
        if (!path_exists(candidate, &is_dir) || is_dir) continue;
        size_t slash = candidate.rfind('/');
        std::string folder = slash == 0 ? "/" : candidate.substr(0, slash);
        t_filepath id = path_id_of(folder);
        if (!id) return 1;
        if (outvol) *outvol = id;
        if (outtype) *outtype = path_type_of(text);
        return 0;
    }
    return 1;
}

short path_absolutepath(char* returned_path, const char* name, const t_fourcc* filetypelist, short numtypes) {
    if (!returned_path || !name || !*name) return 1;
    std::string text = name;
    if (text[0] != '/') {
        char copy[MAX_FILENAME_CHARS];
        path_copy_out(copy, text, sizeof copy);
        t_filepath id = 0;
        // A name that is not found is no error: text stays relative and is then resolved against
        // the current directory.
        if (locatefile_extended(copy, &id, nullptr, filetypelist, numtypes) == 0) {
            std::string folder;
            path_folder_of(id, &folder);
            text = folder + "/" + text;
        }
    }
    path_copy_out(returned_path, path_make_absolute(text), MAX_PATH_CHARS);
    return 0;
}

void platform_set_search_path(const std::vector<std::string>& dirs) {
    std::lock_guard<std::mutex> lock(paths_mutex());
    search_dirs() = dirs;
}

void platform_clear_search_path(void) {
    std::lock_guard<std::mutex> lock(paths_mutex());
    search_dirs().clear();
}

namespace {

struct fileusage_handle {
    std::vector<platform_fileusage_record> records;
};

}  // namespace

void* platform_fileusage_new(void) {
    return new fileusage_handle;
}

void platform_fileusage_free(void* w) {
    delete static_cast<fileusage_handle*>(w);
}

std::vector<platform_fileusage_record> platform_fileusage_records(void* w) {
    return w ? static_cast<fileusage_handle*>(w)->records : std::vector<platform_fileusage_record>();
}

void fileusage_addpackage(void* w, const char* name, t_object* subfoldernames) {
    if (!w) return;
    platform_fileusage_record r{name ? name : "", {}};
    long ac = 0;
    t_atom* av = nullptr;
    // Without an array, or when its atoms cannot be read, the record is still added, with no
    // folders.
    if (subfoldernames && atomarray_getatoms(reinterpret_cast<t_atomarray*>(subfoldernames), &ac, &av) == MAX_ERR_NONE)
        for (long i = 0; i < ac; i++) r.folders.push_back(atom_getsym(av + i)->s_name);
    static_cast<fileusage_handle*>(w)->records.push_back(r);
}
