// The actions of a patch script: making buffers and objects, sending
// messages to their inlets, connecting and printing outlets, and loading
// bundles. Names are the script's own; a name that is not the script's may
// still be a symbol bound to an object (a buffer~, for one).
#include "host_script.h"

#include "platform/platform.h"

#include <dlfcn.h>

#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Runs a patch script by splitting each line into an action word and the text after it, then
// calling that action with the rest. The objects the actions make are kept in one shared list,
// where later lines find them by name and from which they are freed. An action that cannot go on
// throws through host_fail, and host_run_script catches it, so a bad line ends the script.
// Deferred calls are drained between lines, so a line sees the finished effects of the one before.
struct host_object {
    std::string name;
    t_object* obj;
};

// New entries go to the back. host_find, action_free and host_free_all rely on that order, as they
// work from the newest entry to the oldest.
std::vector<host_object>& host_objects() {
    static std::vector<host_object> objects;
    return objects;
}

// What a printing outlet is connected to: a tiny object of the host's own
// class whose every message is written to standard output.
struct printer_obj {
    // Must stay the first member, since the platform handles the printer through a t_object
    // pointer.
    t_object ob;
    char label[256];
};

// The zero size and null text ask atom_gettext to allocate the string, which is freed here once
// copied. An atom that cannot be turned into text gives an empty string.
std::string host_atom_text(const t_atom* a) {
    long size = 0;
    char* text = nullptr;
    t_atom copy = *a;
    if (atom_gettext(1, &copy, &size, &text, 0) != MAX_ERR_NONE || !text) return std::string();
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

void printer_anything(printer_obj* x, t_symbol* s, long ac, t_atom* av) {
    std::string line = x->label;
    line += ":";
    // Selectors that only state the type are left out: with the label "out", the list 1 2 prints
    // "out: 1 2" and the int 5 prints "out: 5", while foo 1 prints "out: foo 1" and a bang prints
    // "out: bang".
    bool bare = s == gensym("list") || ((s == gensym("int") || s == gensym("float")) && ac == 1);
    if (!bare) line += " " + std::string(s->s_name);
    for (long i = 0; i < ac; i++) line += " " + host_atom_text(av + i);
    std::cout << line << "\n";
    std::cout.flush();
}

void printer_bang(printer_obj* x) {
    printer_anything(x, gensym("bang"), 0, nullptr);
}

t_class* printer_class() {
    // Built once, at the first print action. The class is not registered by name; action_print
    // allocates printers straight from this pointer.
    static t_class* c = [] {
        t_class* k = class_new("orvo-host.printer", nullptr, nullptr, sizeof(printer_obj), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(printer_anything), "anything", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(printer_anything), "list", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(printer_bang), "bang", 0);
        return k;
    }();
    return c;
}

// readatom needs a writable, terminated buffer, hence the copy. It moves p and n forward on each
// call, so both must live across the loop; end leaves out the added terminator.
std::vector<t_atom> host_parse_atoms(const std::string& text) {
    std::vector<t_atom> atoms;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    char* p = buf.data();
    long n = 0;
    long end = static_cast<long>(text.size());
    t_atom a;
    char word[256];
    while (readatom(word, &p, &n, end, &a)) atoms.push_back(a);
    return atoms;
}

// Splits "name:3" into its name and number; the number defaults to 0.
bool host_split_port(const std::string& word, std::string* name, long* port) {
    // The last colon counts, so "a:b:2" is the name "a:b" and port 2. A word that starts with its
    // only colon, such as ":3", is a whole name with port 0.
    size_t colon = word.rfind(':');
    *port = 0;
    *name = word;
    if (colon == std::string::npos || colon == 0) return true;
    // "osc:" and "osc:x" are refused rather than taken as names. The digits-only test also keeps
    // out a minus sign.
    std::string digits = word.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    *name = word.substr(0, colon);
    *port = std::atol(digits.c_str());
    return true;
}

// The newest object wins when a name was used twice. Only then is the symbol's binding tried, and
// object_isvalid must accept what it holds before it is returned.
t_object* host_find(const std::string& name) {
    auto& objects = host_objects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (it->name == name) return it->obj;
    t_object* bound = gensym(name.c_str())->s_thing;
    return object_isvalid(bound) ? bound : nullptr;
}

struct host_line_error {
    std::string text;
};

// Does not return, so callers use it as a guard and go on without an else.
void host_fail(const std::string& text) {
    throw host_line_error{text};
}

// The first word of a line and the text after it.
std::string host_next_word(std::string* rest) {
    // For "new a cycle~ 440" this returns "new" and leaves " a cycle~ 440". The blank stays in
    // front, and the next call skips it. An empty or blank text gives an empty word, which the
    // actions treat as a missing argument.
    size_t start = rest->find_first_not_of(" \t");
    if (start == std::string::npos) {
        rest->clear();
        return std::string();
    }
    size_t end = rest->find_first_of(" \t", start);
    std::string word = rest->substr(start, end == std::string::npos ? std::string::npos : end - start);
    *rest = end == std::string::npos ? std::string() : rest->substr(end);
    return word;
}

// The line without its comment: a word that begins with "#" outside double
// quotes starts a comment that runs to the end of the line. A backslash
// escapes the character after it, as in the words of a message.
std::string host_strip_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\\') {
            i++;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The next word as the text of a message's word: double quotes keep blanks
// in it and a backslash escapes the character after it; empty when the
// line has no more words.
std::string host_next_text_word(std::string* rest) {
    size_t i = rest->find_first_not_of(" \t");
    std::string word;
    bool quoted = false;
    for (; i != std::string::npos && i < rest->size(); i++) {
        char c = (*rest)[i];
        if (c == '\\' && i + 1 < rest->size()) {
            word += (*rest)[++i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            break;
        } else {
            word += c;
        }
    }
    if (quoted) host_fail("a double quote is not closed");
    *rest = i == std::string::npos || i >= rest->size() ? std::string() : rest->substr(i);
    return word;
}

// The file or folder name that ends a line, one word or a name in double
// quotes: a name with blanks that is not quoted would otherwise be cut at
// its first blank without a word.
std::string host_last_path(std::string* rest, const char* what) {
    std::string path = host_next_text_word(rest);
    if (rest->find_first_not_of(" \t") != std::string::npos)
        host_fail(std::string("words after the ") + what +
                  ": quote a name with blanks in double quotes, or begin a comment with #");
    return path;
}

// A message from atoms as a message box sends it: a leading symbol is the
// selector; one number is "int" or "float"; several numbers are a "list".
void host_message_of(std::vector<t_atom>& atoms, t_symbol** sel, long* ac, t_atom** av) {
    *ac = static_cast<long>(atoms.size());
    *av = atoms.empty() ? nullptr : atoms.data();
    // "set 1 2" gives the selector set with two arguments, starting at the second atom. A single 5
    // gives int and keeps its one argument, and "1 foo" goes out as a list. The arguments point
    // into the caller's vector, which must outlive the send.
    if (atoms.empty()) {
        *sel = gensym("bang");
    } else if (atoms[0].a_type == A_SYM) {
        *sel = atoms[0].a_w.w_sym;
        (*ac)--;
        *av = *ac ? atoms.data() + 1 : nullptr;
    } else if (atoms.size() == 1 && atoms[0].a_type == A_LONG) {
        *sel = gensym("int");
    } else if (atoms.size() == 1 && atoms[0].a_type == A_FLOAT) {
        *sel = gensym("float");
    } else {
        *sel = gensym("list");
    }
}

// From here the list owns the object: action_free or host_free_all frees it. A repeated name is
// accepted and hides the older entry until the newer one is freed.
void host_keep(const std::string& name, t_object* obj) {
    host_objects().push_back({name, obj});
}

// The object and inlet (or outlet) of the next word, NAME or NAME:PORT.
t_object* host_port_of(std::string* rest, const char* action, const char* kind, long* port, std::string* name_out) {
    std::string word = host_next_word(rest);
    std::string name;
    // kind both picks which ports are counted and is the word used in the message, so it must be
    // exactly "inlet" or "outlet".
    bool inlet = std::string(kind) == "inlet";
    if (word.empty() || !host_split_port(word, &name, port))
        host_fail(std::string(action) + " needs NAME or NAME:" + (inlet ? "INLET" : "OUTLET"));
    t_object* x = host_find(name);
    if (!x) host_fail("no object named \"" + name + "\"");
    long count = inlet ? platform_inlet_count(x) : platform_outlet_count(x);
    // Ports count from 0: with two inlets, 0 and 1 pass and 2 fails.
    if (*port >= count) host_fail("\"" + name + "\" has no " + kind + " " + std::to_string(*port));
    if (name_out) *name_out = name;
    return x;
}

void action_buffer(std::string rest) {
    std::string name = host_next_word(&rest);
    if (name.empty()) host_fail("buffer needs a name");
    std::string file = host_last_path(&rest, "file");
    t_atom a;
    atom_setsym(&a, gensym(name.c_str()));
    auto* b = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("buffer~"), 1, &a));
    if (!b) host_fail("cannot make the buffer~ \"" + name + "\"");
    host_keep(name, b);
    if (!file.empty()) {
        // The buffer~ tells of a failed import only in the Max window: a
        // script that went on would work on an empty buffer.
        platform_clear_posts();
        atom_setsym(&a, gensym(file.c_str()));
        typedmess(b, gensym("importreplace"), 1, &a);
        for (const post_record& p : platform_posts())
            if (p.kind == post_kind::error && p.object == b)
                host_fail("cannot import \"" + file + "\" into the buffer~ \"" + name + "\"");
    }
}

void action_new(std::string rest) {
    std::string name = host_next_word(&rest);
    std::string cls = host_next_word(&rest);
    if (name.empty() || cls.empty()) host_fail("new needs a name and a class");
    // What is left after the name and the class becomes the box arguments: "new a cls 1 2.5"
    // passes 1 and 2.5.
    std::vector<t_atom> args = host_parse_atoms(rest);
    auto* x = static_cast<t_object*>(object_new_typed(
        gensym("box"), gensym(cls.c_str()), static_cast<long>(args.size()), args.empty() ? nullptr : args.data()));
    if (!x) host_fail("cannot make an object of class \"" + cls + "\"");
    host_keep(name, x);
}

void action_send(std::string rest) {
    long inlet = 0;
    t_object* x = host_port_of(&rest, "send", "inlet", &inlet, nullptr);
    // Must stay alive until platform_send returns, because av points into it.
    std::vector<t_atom> atoms = host_parse_atoms(rest);
    t_symbol* sel;
    long ac;
    t_atom* av;
    host_message_of(atoms, &sel, &ac, &av);
    platform_send(x, inlet, sel, ac, av);
}

void action_print(std::string rest) {
    long outlet = 0;
    std::string name;
    t_object* x = host_port_of(&rest, "print", "outlet", &outlet, &name);
    std::string label = host_next_word(&rest);
    // Without a label, outlet 0 of "osc" prints as "osc" and outlet 2 as "osc:2".
    if (label.empty()) label = outlet ? name + ":" + std::to_string(outlet) : name;
    auto* p = static_cast<printer_obj*>(object_alloc(printer_class()));
    if (!p) host_fail("out of memory");
    // Cuts a label longer than 255 characters and still ends it with a zero.
    snprintf_zero(p->label, sizeof p->label, "%s", label.c_str());
    // Kept after the objects made so far, so host_free_all frees the printer before them.
    host_keep(std::string(), &p->ob);
    platform_connect(x, outlet, &p->ob, 0);
}

void action_connect(std::string rest) {
    // The two are initialised in order, so from takes the first word and to the second.
    std::string from = host_next_word(&rest), to = host_next_word(&rest);
    std::string a, b;
    long outlet = 0, inlet = 0;
    if (from.empty() || to.empty() || !host_split_port(from, &a, &outlet) || !host_split_port(to, &b, &inlet))
        host_fail("connect needs NAME:OUTLET NAME:INLET");
    t_object* x = host_find(a);
    t_object* y = host_find(b);
    if (!x) host_fail("no object named \"" + a + "\"");
    if (!y) host_fail("no object named \"" + b + "\"");
    // Port numbers are not compared with the objects' counts here, as host_port_of does; a refusal
    // by platform_connect is what ends the line.
    if (platform_connect(x, outlet, y, inlet) != MAX_ERR_NONE) host_fail("cannot connect " + from + " to " + to);
}

void action_free(std::string rest) {
    std::string name = host_next_word(&rest);
    auto& objects = host_objects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (it->name == name) {
            object_free(it->obj);
            // A reverse iterator's base lies one element further on, so the base of the next one
            // points at the match itself, as erase needs. The loop must end here, since the erase
            // invalidates it.
            objects.erase(std::next(it).base());
            return;
        }
    host_fail("no object named \"" + name + "\"");
}

void action_search(std::string rest) {
    std::string dir = host_last_path(&rest, "folder");
    if (dir.empty()) host_fail("search needs a folder");
    static std::vector<std::string> dirs;
    dirs.push_back(dir);
    platform_set_search_path(dirs);
}

void action_load(std::string rest) {
    std::string path = host_last_path(&rest, "bundle");
    if (path.empty()) host_fail("load needs a bundle");
    if (host_load_bundle(path) != 0) host_fail("cannot load the bundle \"" + path + "\"");
}

void host_run_line(const std::string& line) {
    std::string rest = host_strip_comment(line);
    std::string action = host_next_word(&rest);
    if (action.empty()) return;
    static const std::map<std::string, void (*)(std::string)> actions = {
        {"buffer", action_buffer},   {"new", action_new},   {"send", action_send},     {"print", action_print},
        {"connect", action_connect}, {"free", action_free}, {"search", action_search}, {"load", action_load},
    };
    auto it = actions.find(action);
    if (it == actions.end()) host_fail("unknown action \"" + action + "\"");
    it->second(rest);
}

}  // namespace

int host_load_bundle(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "orvo-host: cannot load \"" << path << "\": " << dlerror() << "\n";
        return 1;
    }
    void* entry = dlsym(handle, "main");
    if (!entry) {
        std::cerr << "orvo-host: \"" << path << "\" has no main\n";
        return 1;
    }
    // The loader hands back the same handle for a file it already holds,
    // under whatever path it is named: a bundle's main runs once per process,
    // as in the real host, or its classes would be registered twice.
    static std::set<void*> loaded;
    if (!loaded.insert(handle).second) {
        dlclose(handle);
        return 0;
    }
    int rc = reinterpret_cast<int (*)(void)>(entry)();
    if (rc != 0) std::cerr << "orvo-host: the main of \"" << path << "\" returned " << rc << "\n";
    platform_drain();
    return 0;
}

int host_run_script(const std::vector<std::string>& lines, const std::string& source) {
    for (size_t i = 0; i < lines.size(); i++) {
        try {
            // A failed line returns without the drain below, and objects made by earlier lines
            // stay until host_free_all.
            host_run_line(lines[i]);
        } catch (const host_line_error& e) {
            std::cerr << "orvo-host: " << source << ":" << i + 1 << ": " << e.text << "\n";
            return 1;
        }
        platform_drain();
    }
    return 0;
}

void host_free_all(void) {
    auto& objects = host_objects();
    // Reads the last entry afresh on each turn and leaves the list empty, so a second call does
    // nothing.
    while (!objects.empty()) {
        object_free(objects.back().obj);
        objects.pop_back();
    }
}
