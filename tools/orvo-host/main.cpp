// orvo-host: starts the host stand-in, installs the lumo package, loads
// bundles and runs patch scripts; posts go to standard error as the Max
// window shows them, printed outlet messages to standard output.
#include "host_script.h"

#include "platform/buffer_controls.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// The caller picks the stream: standard output when help was asked for, standard error after an
// unknown option. The script lines listed here have to be kept in step by hand with the action
// table in host_run_line, and the default bundle with host_default_bundle.
void host_usage(std::ostream& out) {
    out << "usage: orvo-host [-b BUNDLE]... [-s DIR]... [--lumo normal|none|foreign] [-e LINE]... [SCRIPT]\n"
           "  -b BUNDLE  load a bundle and call its main (default: orvo.paulstretch~.so beside orvo-host)\n"
           "  -s DIR     add DIR to the search path for file names\n"
           "  --lumo M   how the lumo package is installed\n"
           "  -e LINE    run one script line (after the script file, if any)\n"
           "Script lines (a word that begins with \"#\" starts a comment to the end of the line):\n"
           "  buffer NAME [FILE]                  make a buffer~ named NAME, importing FILE into it\n"
           "  new NAME CLASS [ARGS...]            make an object from box text, known as NAME\n"
           "  send NAME[:INLET] MESSAGE...        send a message to an inlet of an object or buffer~\n"
           "  print NAME[:OUTLET] [LABEL]         print what an outlet sends, as LABEL\n"
           "  connect NAME[:OUTLET] NAME[:INLET]  connect an outlet to an inlet\n"
           "  free NAME                           free an object\n"
           "  search DIR                          add DIR to the search path\n"
           "  load BUNDLE                         load a bundle and call its main (once per bundle)\n"
           "A FILE, DIR or BUNDLE is one word, or a name in double quotes (\"my take.wav\"); nothing\n"
           "but a comment may follow it. Words are read as a message box reads them: double quotes\n"
           "keep blanks (and a \"#\") in a word, a backslash escapes the character after it.\n";
}

// Resolves the running executable through /proc/self/exe, so the default is found whatever the
// current directory is: /opt/x/orvo-host gives /opt/x/orvo.paulstretch~.so. An empty result means
// the link or the bundle could not be read; main then starts with no bundle instead of failing,
// unlike a bundle named with -b.
std::string host_default_bundle() {
    char self[4096];
    // readlink writes no terminating zero. Holding back one byte keeps self[n] inside the array
    // even when all 4095 bytes are filled.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = 0;
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/'));
    std::string bundle = dir + "/orvo.paulstretch~.so";
    return access(bundle.c_str(), R_OK) == 0 ? bundle : std::string();
}

// The lines of a script; false, with the reason, when the file cannot be
// read to its end (a folder, a read error part-way), so that a script never
// runs in part. Lines may end in CRLF.
bool host_read_lines(const std::string& path, std::vector<std::string>* lines, std::string* why) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before any data arrives; that is no failure, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            // The reason is taken before this call because close may change errno.
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    // Splitting starts only after the whole file is in memory, so a failed read leaves the
    // caller's lines untouched.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the newline. The script's word splitting treats just spaces and
        // tabs as blanks, so a carriage return left here would become part of the last word or
        // file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines are kept, since host_run_script reports the index plus one as the line
        // number.
        lines->push_back(line);
    }
    return true;
}

}  // namespace

// Exit status is 2 for a bad command line, 1 for an unreadable script, a bundle that cannot be
// loaded or a failing script line, and 0 otherwise.
int main(int argc, char** argv) {
    host_options opt{{}, {}, PLATFORM_LUMO_NORMAL};
    std::vector<std::string> extra_lines;
    std::string script;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        // This check is what makes each ++i below stay within argv.
        if ((a == "-b" || a == "-s" || a == "-e" || a == "--lumo") && !has_value) {
            std::cerr << "orvo-host: " << a << " needs a value\n";
            return 2;
        }
        if (a == "-b")
            opt.bundles.push_back(argv[++i]);
        else if (a == "-s")
            opt.search_dirs.push_back(argv[++i]);
        else if (a == "-e")
            extra_lines.push_back(argv[++i]);
        else if (a == "--lumo") {
            std::string m = argv[++i];
            if (m == "normal")
                opt.lumo_mode = PLATFORM_LUMO_NORMAL;
            else if (m == "none")
                opt.lumo_mode = PLATFORM_LUMO_NONE;
            else if (m == "foreign")
                opt.lumo_mode = PLATFORM_LUMO_FOREIGN;
            else {
                std::cerr << "orvo-host: unknown lumo mode \"" << m << "\"\n";
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            host_usage(std::cout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "orvo-host: unknown option \"" << a << "\"\n";
            host_usage(std::cerr);
            return 2;
        } else if (script.empty()) {
            script = a;
        } else {
            std::cerr << "orvo-host: only one script can be given\n";
            return 2;
        }
    }

    std::vector<std::string> lines;
    std::string why;
    // Reading comes before the platform starts, so an unreadable script ends the run with nothing
    // to undo.
    if (!script.empty() && !host_read_lines(script, &lines, &why)) {
        std::cerr << "orvo-host: cannot read the script \"" << script << "\": " << why << "\n";
        return 1;
    }

    platform_start();
    platform_echo_posts(1);
    platform_install_lumo(opt.lumo_mode);
    platform_set_search_path(opt.search_dirs);
    // One -b is enough to replace the default; the two are not combined.
    if (opt.bundles.empty()) {
        std::string bundle = host_default_bundle();
        if (!bundle.empty()) opt.bundles.push_back(bundle);
    }
    for (const std::string& b : opt.bundles)
        if (host_load_bundle(b) != 0) return 1;
    platform_drain();

    int rc = host_run_script(lines, script.empty() ? "-" : script);
    // The -e lines run only if the script file succeeded, and can use the objects it made. An
    // error in the second one is reported as "-e:2:".
    if (rc == 0) rc = host_run_script(extra_lines, "-e");
    // Reached after a failed script line too, so objects made before the failure are still freed.
    // The drain that follows lets calls deferred during the freeing run while the buffers still
    // exist.
    host_free_all();
    platform_drain();
    // Buffers that objects made under names the user gave are the user's,
    // not the objects': the host that ran the patch frees them last.
    platform_buffer_free_all();
    std::cout.flush();
    return rc;
}
