// The time-stretching object "orvo.paulstretch~" and the bundle's entry
// point: main checks the lumo installation and registers the class; each
// instance stretches the buffers named at its left inlet by the factor or
// envelope stored from its right inlet and sends the output buffer names.
#include "buffers/orvo.object.h"
#include "buffers/orvo.conversions.h"
#include "buffers/orvo.utils.h"
#include "buffers/orvo.commons.h"
#include "framework/llllobj.h"
#include "framework/llll_maxinterface.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/llll_append.h"
#include "parsers/strparser/strparser.h"

#include <cstring>

namespace {

typedef struct _buf_paulstretch {
    t_orvobufobj e_ob;
    t_llll* factor;  // one number or envelope per input buffer
    double winsize;  // in the object's time unit
    char spectral;
} t_buf_paulstretch;

t_class* s_tag_class = nullptr;

const char* const lumo_web_address = "https://lumo.example.org";

// The host counts a message's atoms in a short: more arguments than this
// cannot be looked through for attributes.
const long BUF_PAULSTRETCH_MAX_ATOMS = 32767;
// A deferred message carries the inlet and the native flag ahead of the
// atoms it queues, and its count is a short too.
const long BUF_PAULSTRETCH_MAX_QUEUED_ATOMS = BUF_PAULSTRETCH_MAX_ATOMS - 2;

t_object* buf_paulstretch_object(t_buf_paulstretch* x) {
    return reinterpret_cast<t_object*>(x);
}

void buf_paulstretch_release_llll(void* p) {
    llll_free(static_cast<t_llll*>(p));
}

}  // namespace

void orvo_error_lumocheck(void);
long orvo_check_lumo_version(void);
void* buf_paulstretch_new(t_symbol* s, long ac, t_atom* av);
void buf_paulstretch_free(t_buf_paulstretch* x);
void buf_paulstretch_int(t_buf_paulstretch* x, t_atom_long n);
void buf_paulstretch_float(t_buf_paulstretch* x, double f);
void buf_paulstretch_anything_deferred(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av);
void buf_paulstretch_bang_deferred(t_buf_paulstretch* x);
void buf_paulstretch_anything(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av);
void buf_paulstretch_bang(t_buf_paulstretch* x);
void buf_paulstretch_assist(t_buf_paulstretch* x, void* b, long m, long a, char* s);
void buf_paulstretch_inletinfo(t_buf_paulstretch* x, void* b, long a, char* t);

// ===========================================================================
// Entry point and start-up errors
// ===========================================================================

__attribute__((visibility("default"))) int main(void) {
    common_symbols_init();
    if (llllobj_common_symbols_init()) return 1;

    if (llllobj_check_version(lumo_get_current_llll_version()) || llllobj_test()) {
        orvo_error_lumocheck();
        return 1;
    }

    t_class* c = class_new("orvo.paulstretch~", llllobj_method(buf_paulstretch_new),
                           llllobj_method(buf_paulstretch_free), sizeof(t_buf_paulstretch), nullptr, A_GIMME, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_int), "int", A_LONG, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_float), "float", A_FLOAT, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_anything_deferred), "anything", A_GIMME, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_anything_deferred), "list", A_GIMME, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_bang_deferred), "bang", 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_assist), "assist", A_CANT, 0);
    class_addmethod(c, llllobj_method(buf_paulstretch_inletinfo), "inletinfo", A_CANT, 0);
    orvobufobj_add_common_methods(c);

    orvobufobj_class_add_outname_attr(c);
    orvobufobj_class_add_naming_attr(c);
    orvobufobj_class_add_timeunit_attr(c);
    orvobufobj_class_add_envtimeunit_attr(c);

    class_addattr(
        c, attr_offset_new("winsize", gensym("float64"), 0, nullptr, nullptr, offsetof(t_buf_paulstretch, winsize)));
    CLASS_ATTR_STYLE_LABEL(c, "winsize", 0, "text", "Windows Size");
    CLASS_ATTR_BASIC(c, "winsize", 0);

    class_addattr(
        c, attr_offset_new("spectral", gensym("char"), 0, nullptr, nullptr, offsetof(t_buf_paulstretch, spectral)));
    CLASS_ATTR_STYLE_LABEL(c, "spectral", 0, "onoff", "Frequency Domain");

    class_register(CLASS_BOX, c);
    s_tag_class = c;
    return 0;
}

void orvo_error_lumocheck(void) {
    if (!gensym("lumo")->s_thing) {
        object_error(nullptr, "error: orvo needs lumo to be installed in order to work (%s).", lumo_web_address);
        return;
    }
    // The version text is read only from a shared object that passed the
    // check, and never past its field; anything else bound has none.
    char version[2048] = "";
    if (lumo) {
        char field[sizeof(lumo->version_string_verbose) + 1];
        memcpy(field, lumo->version_string_verbose, sizeof(lumo->version_string_verbose));
        field[sizeof(field) - 1] = 0;
        snprintf_zero(version, sizeof version, "%s", field);
    }
    object_error(nullptr, "error: orvo needs a lumo version of at least 0.8.");
    if (*version)
        object_error(nullptr, "   Your lumo version is %s. Please upgrade lumo.", version);
    else
        object_error(nullptr, "   You have installed an older version. Please upgrade lumo.");
}

long orvo_check_lumo_version(void) {
    t_object* bound = gensym("lumo")->s_thing;
    // only a valid shared object becomes the library's
    llllobj_check_version(lumo_get_current_llll_version());
    if (!bound || !lumo) return 1;
    return (unsigned long long)lumo->version < 80000ULL ? 1 : 0;
}

// ===========================================================================
// Creation and freeing
// ===========================================================================

void* buf_paulstretch_new(t_symbol* s, long ac, t_atom* av) {
    (void)s;
    // A longer box is refused rather than read in part.
    if (ac > BUF_PAULSTRETCH_MAX_ATOMS) {
        object_error(nullptr, "orvo.paulstretch~: %ld arguments are more than the host's limit of %ld", ac,
                     BUF_PAULSTRETCH_MAX_ATOMS);
        return nullptr;
    }
    short sac = (short)ac;
    long n = attr_args_offset(sac, av);
    t_buf_paulstretch* x = static_cast<t_buf_paulstretch*>(object_alloc(s_tag_class));
    if (!x) return nullptr;
    t_object* ob = buf_paulstretch_object(x);

    x->factor = llll_from_text_buf("1.", 0, 0);
    x->winsize = 250.;
    x->spectral = 1;

    t_llll* args = llll_parse(n, av, 0);
    if (!args) {
        object_error(ob, "Bad input llll");
        args = llll_get();
    }
    t_llll* names = orvobufobj_extract_names_from_args(&x->e_ob, args);
    if (args->head) {
        llll_clear(x->factor);
        llll_appendhatom_clone(x->factor, &args->head->value);
    }

    orvobufobj_init(&x->e_ob, ORVOBUFOBJ_FLAG_NO_INLET_COPIES | ORVOBUFOBJ_FLAG_ALLOW_COPY_NAMING);
    attr_args_process(x, sac, av);
    orvobufobj_setup(&x->e_ob, "E4", "E", names);

    llll_free(args);
    llll_free(names);
    return x;
}

void buf_paulstretch_free(t_buf_paulstretch* x) {
    llll_free(x->factor);
    x->factor = nullptr;
    orvobufobj_free(&x->e_ob);
}

// ===========================================================================
// Messages
// ===========================================================================

namespace {

// The handler of a list that arrived at an inlet (the inlet of arrival,
// also for a queued call); the list stays the caller's.
void buf_paulstretch_handle_list(t_buf_paulstretch* x, long inlet, t_llll* ll) {
    if (!ll->size) return;
    if (inlet == 0) {
        long n = (long)ll->size;
        orvobufobj_resize_store(&x->e_ob, ORVOBUFOBJ_INLET, 0, n, 1);
        orvobufobj_resize_store(&x->e_ob, ORVOBUFOBJ_OUTLET, 0, n, 1);
        orvobufobj_store_buffer_list(&x->e_ob, ll, 0, 1);
        buf_paulstretch_bang(x);
    } else {
        orvobufobj_mutex_lock(&x->e_ob);
        llll_free(x->factor);
        x->factor = llll_clone(ll);
        orvobufobj_mutex_unlock(&x->e_ob);
    }
}

void buf_paulstretch_anything_at_inlet(t_buf_paulstretch* x, long inlet, t_symbol* s, long ac, t_atom* av) {
    t_llll* ll = orvobufobj_parse_gimme(&x->e_ob, LLLLOBJ_VANILLA, s, ac, av);
    if (!ll) return;
    buf_paulstretch_handle_list(x, inlet, ll);
    llll_free(ll);
}

// A queued call: av[0] the inlet of arrival; av[1] 1 when av[2] holds a
// list already resolved at arrival, 0 when the message's atoms follow.
void buf_paulstretch_anything_queued(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 2) return;
    long inlet = (long)atom_getlong(av);
    if (atom_getlong(av + 1) && ac >= 3) {
        t_llll* ll = static_cast<t_llll*>(atom_getobj(av + 2));
        llllobj_remove_from_release_pool(buf_paulstretch_object(x), LLLLOBJ_VANILLA, ll);
        substitute_polybuffers(ll, buf_paulstretch_object(x));
        buf_paulstretch_handle_list(x, inlet, ll);
        llll_free(ll);
    } else {
        buf_paulstretch_anything_at_inlet(x, inlet, s, ac - 2, av + 2);
    }
}

// Queues a message for the main thread with its inlet of arrival. A native
// list is resolved now: its sender may reload it before the call runs. The
// list waits in the release pool, so that freeing the object (which drops
// the queued call) frees it too.
void buf_paulstretch_queue(t_buf_paulstretch* x, long inlet, t_symbol* s, long ac, t_atom* av) {
    t_object* ob = buf_paulstretch_object(x);
    t_symbol* native = _llllobj_common_symbols->sym_lumo_llll;
    bool is_native = s == native || (!s && ac == 2 && atom_gettype(av) == A_SYM && atom_getsym(av) == native);
    if (is_native) {
        t_llll* ll = llllobj_parse_llll(ob, LLLLOBJ_VANILLA, s, ac, av, LLLLOBJ_PARSE_CLONE, 0);
        if (!ll) return;
        llllobj_add_to_release_pool(ob, LLLLOBJ_VANILLA, ll, buf_paulstretch_release_llll);
        t_atom q[3];
        atom_setlong(q, inlet);
        atom_setlong(q + 1, 1);
        atom_setobj(q + 2, ll);
        defer(x, llllobj_method(buf_paulstretch_anything_queued), s, 3, q);
        return;
    }
    // A longer message is refused, not cut.
    if (ac > BUF_PAULSTRETCH_MAX_QUEUED_ATOMS) {
        object_error(ob, "A message of %ld atoms is more than the host's limit of %ld for a queued call", ac,
                     BUF_PAULSTRETCH_MAX_QUEUED_ATOMS);
        return;
    }
    long count = ac;
    t_atom* q = static_cast<t_atom*>(sysmem_newptr((count + 2) * (long)sizeof(t_atom)));
    if (!q) return;
    atom_setlong(q, inlet);
    atom_setlong(q + 1, 0);
    if (count) memcpy(q + 2, av, count * sizeof(t_atom));
    defer(x, llllobj_method(buf_paulstretch_anything_queued), s, (short)(count + 2), q);
    sysmem_freeptr(q);
}

}  // namespace

void buf_paulstretch_anything(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av) {
    buf_paulstretch_anything_at_inlet(x, proxy_getinlet(buf_paulstretch_object(x)), s, ac, av);
}

void buf_paulstretch_anything_deferred(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av) {
    if (systhread_ismainthread())
        buf_paulstretch_anything(x, s, ac, av);
    else
        buf_paulstretch_queue(x, proxy_getinlet(buf_paulstretch_object(x)), s, ac, av);
}

namespace {

// A number is a one-element list, handled on the thread that delivered it;
// at inlet 0 from another thread it is queued, since a request would touch
// the stores and the registry.
void buf_paulstretch_number(t_buf_paulstretch* x, t_atom* a) {
    long inlet = proxy_getinlet(buf_paulstretch_object(x));
    if (inlet == 0 && !systhread_ismainthread())
        buf_paulstretch_queue(x, inlet, _sym_list, 1, a);
    else
        buf_paulstretch_anything_at_inlet(x, inlet, _sym_list, 1, a);
}

}  // namespace

void buf_paulstretch_int(t_buf_paulstretch* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    buf_paulstretch_number(x, &a);
}

void buf_paulstretch_float(t_buf_paulstretch* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    buf_paulstretch_number(x, &a);
}

namespace {

void buf_paulstretch_bang_do(t_buf_paulstretch* x, t_symbol* s, long ac, t_atom* av) {
    (void)s;
    (void)ac;
    (void)av;
    buf_paulstretch_bang(x);
}

}  // namespace

void buf_paulstretch_bang_deferred(t_buf_paulstretch* x) {
    defer(x, llllobj_method(buf_paulstretch_bang_do), nullptr, 0, nullptr);
}

// ===========================================================================
// The processing step
// ===========================================================================

void buf_paulstretch_bang(t_buf_paulstretch* x) {
    t_object* ob = buf_paulstretch_object(x);
    t_orvobufobj_store* in_store = orvobufobj_get_store(&x->e_ob, ORVOBUFOBJ_INLET, 0);
    long count = in_store ? (long)in_store->count : 0;

    orvobufobj_refresh_outlet_names(&x->e_ob, 0);

    orvobufobj_mutex_lock(&x->e_ob);
    t_llllelem* e = x->factor ? x->factor->head : nullptr;
    for (long i = 0; i < count; i++) {
        t_buffer_obj* in = orvobufobj_get_inlet_buffer_obj(&x->e_ob, 0, i);
        t_buffer_obj* out = orvobufobj_get_outlet_buffer_obj(&x->e_ob, 0, i);
        if (!in) continue;
        t_llll* env = orvobufobj_llllelem_to_env_samples(&x->e_ob, e, in);
        if (!env || !env->size) {
            object_error(ob, "No stretch factor defined.");
            if (out && out != in) orvo_buffer_clone(ob, in, out);
            llll_free(env);
            continue;
        }
        long window = orvobufobj_input_to_samps(&x->e_ob, x->winsize, in);
        if (env->depth == 1)
            orvo_buffer_paulstretch(ob, in, out, hatom_getdouble(&env->head->value), window, x->spectral);
        else
            orvo_buffer_paulstretch_envelope(ob, in, out, env, window, x->spectral);
        llll_free(env);
        if (e && e->next) e = e->next;
    }
    orvobufobj_mutex_unlock(&x->e_ob);

    orvobufobj_outlet_buffer(&x->e_ob, 0);
}

// ===========================================================================
// Host-called methods
// ===========================================================================

void buf_paulstretch_assist(t_buf_paulstretch* x, void* b, long m, long a, char* s) {
    (void)x;
    (void)b;
    if (m == 1) {
        if (a == 0)
            strcpy(s, "symbol/list/llll: Incoming Buffer Names");
        else
            strcpy(s, "float/list/llll: Stretch Factor or Envelope");
    } else {
        strcpy(s, "symbol/list: Output Buffer Names");
    }
}

void buf_paulstretch_inletinfo(t_buf_paulstretch* x, void* b, long a, char* t) {
    (void)x;
    (void)b;
    if (a) *t = 1;
}
