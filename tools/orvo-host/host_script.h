// The command-line host's patch scripts: one action per line, run in order
// on the host's main thread, with the deferred calls drained after each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct host_options {
    std::vector<std::string> bundles;
    std::vector<std::string> search_dirs;
    int lumo_mode;  // a platform_lumo_mode
};

// Loads a bundle and calls its main; 0 when it was loaded and main ran
// (whatever main returned, which is reported when nonzero), or when it was
// already loaded, in which case main is not called again.
int host_load_bundle(const std::string& path);

// Runs the lines of a script; 0 when every line ran, 1 after the first bad
// line (reported on standard error with its number). `source` names the
// script in messages.
int host_run_script(const std::vector<std::string>& lines, const std::string& source);

// Frees what the scripts made, in reverse order.
void host_free_all(void);
