// Inlets, outlets and patch cords: outlets placed right to left as the host
// does, proxies that write their inlet number before the method runs, cords
// from an outlet to an inlet of another object, and probes that record what
// an outlet sends.
#include "objects_private.h"

#include <algorithm>

struct platform_probe {
    outlet_rec* outlet;
    std::mutex lock;
    std::vector<platform_message> messages;
};

struct outlet_rec {
    t_object* owner;
    std::string type;
    std::vector<connection_rec> cords;
    std::vector<platform_probe*> probes;
};

struct proxy_rec {
    t_object ob;
    t_object* owner;
    long id;
    long* stuffloc;
};

namespace {

void proxy_free(proxy_rec* p) {
    object_extra* e = p->owner ? object_extra_of(p->owner) : nullptr;
    if (e) e->proxies.erase(std::remove(e->proxies.begin(), e->proxies.end(), p), e->proxies.end());
}

t_class* proxy_class() {
    static t_class* c = class_internal("proxy", sizeof(proxy_rec), reinterpret_cast<method>(proxy_free));
    return c;
}

void* outlet_add(void* x, const char* type) {
    outlet_vec* list = object_outlets_of(x);
    if (!list) return nullptr;
    auto* o = new outlet_rec{static_cast<t_object*>(x), type ? type : "", {}, {}};
    list->insert(list->begin(), o);
    return o;
}

outlet_rec* outlet_at(t_object* x, long index) {
    outlet_vec* list = object_outlets_of(x);
    if (!list || index < 0 || index >= static_cast<long>(list->size())) return nullptr;
    return (*list)[static_cast<size_t>(index)];
}

void* outlet_send(void* ov, t_symbol* s, long ac, t_atom* av) {
    auto* o = static_cast<outlet_rec*>(ov);
    if (!o) return nullptr;
    for (platform_probe* p : o->probes) {
        std::lock_guard<std::mutex> lock(p->lock);
        p->messages.push_back({s, std::vector<t_atom>(av, av + (ac > 0 ? ac : 0))});
    }
    // A receiver may change the cords while it runs.
    std::vector<connection_rec> cords = o->cords;
    for (const connection_rec& c : cords) platform_send(c.to, c.inlet, s, ac, av);
    return nullptr;
}

void cord_remove_incoming(t_object* to, outlet_rec* from, long inlet) {
    object_extra* e = object_is_live(to) ? object_extra_of(to) : nullptr;
    if (!e) return;
    auto& in = e->incoming;
    in.erase(std::remove_if(in.begin(), in.end(),
                            [&](const connection_rec& c) { return c.from == from && (inlet < 0 || c.inlet == inlet); }),
             in.end());
}

}  // namespace

void outlets_object_freed(t_object* x) {
    object_extra* e = object_extra_of(x);
    // Cords that end here go first, so nothing reaches the freed object.
    for (const connection_rec& c : e->incoming) {
        auto& cords = c.from->cords;
        cords.erase(std::remove_if(cords.begin(), cords.end(), [&](const connection_rec& k) { return k.to == x; }),
                    cords.end());
    }
    e->incoming.clear();
    outlet_vec* list = object_outlets_of(x);
    for (outlet_rec* o : *list) {
        for (const connection_rec& c : o->cords) cord_remove_incoming(c.to, o, -1);
        for (platform_probe* p : o->probes) p->outlet = nullptr;
        delete o;
    }
    list->clear();
    for (proxy_rec* p : e->proxies) p->owner = nullptr;
    e->proxies.clear();
}

void* outlet_new(void* x, const char* s) {
    return outlet_add(x, s);
}

void* bangout(void* x) {
    return outlet_add(x, "bang");
}

void* intout(void* x) {
    return outlet_add(x, "int");
}

void* floatout(void* x) {
    return outlet_add(x, "float");
}

void* listout(void* x) {
    return outlet_add(x, "list");
}

void* outlet_bang(void* o) {
    return outlet_send(o, gensym("bang"), 0, nullptr);
}

void* outlet_int(void* o, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    return outlet_send(o, gensym("int"), 1, &a);
}

void* outlet_float(void* o, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    return outlet_send(o, gensym("float"), 1, &a);
}

void* outlet_list(void* o, t_symbol*, short ac, t_atom* av) {
    return outlet_send(o, gensym("list"), ac, av);
}

void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av) {
    return outlet_send(o, s, ac, av);
}

void* proxy_new(void* x, long id, long* stuffloc) {
    object_extra* e = object_extra_of(x);
    if (!e || id < 1) return nullptr;
    auto* p = static_cast<proxy_rec*>(object_alloc(proxy_class()));
    if (!p) return nullptr;
    p->owner = static_cast<t_object*>(x);
    p->id = id;
    p->stuffloc = stuffloc;
    e->proxies.push_back(p);
    return p;
}

namespace {

// A message on its way into an object on this thread. Deliveries nest (an
// object's outlet sends while it handles a message), so each keeps the one
// it interrupted; the inlet of arrival belongs to the delivery, not to the
// object, so that another thread's message cannot change it mid-handler.
struct delivery_rec {
    t_object* to;
    long inlet;
    delivery_rec* outer;
};

thread_local delivery_rec* delivery_innermost = nullptr;
thread_local long delivery_depth = 0;
thread_local bool delivery_overflow_posted = false;

// Deeper than this, a patch is taken to loop: the host drops the message
// rather than let the thread's stack run out.
const long delivery_max_depth = 256;

// Enters a delivery; leaves it, and forgets an overflow once the outermost
// delivery is over, when it goes out of scope.
struct delivery_scope {
    delivery_rec rec;
    delivery_scope(t_object* to, long inlet) : rec{to, inlet, delivery_innermost} {
        delivery_innermost = &rec;
        delivery_depth++;
    }
    ~delivery_scope() {
        delivery_innermost = rec.outer;
        if (--delivery_depth == 0) delivery_overflow_posted = false;
    }
    delivery_scope(const delivery_scope&) = delete;
    delivery_scope& operator=(const delivery_scope&) = delete;
};

// True when one more delivery would pass the depth; posts once per overflow.
bool delivery_too_deep(t_object* x) {
    if (delivery_depth < delivery_max_depth) return false;
    if (!delivery_overflow_posted) {
        delivery_overflow_posted = true;
        object_error(x, "stack overflow");
    }
    return true;
}

}  // namespace

long proxy_getinlet(t_object* master) {
    for (delivery_rec* d = delivery_innermost; d; d = d->outer)
        if (d->to == master) return d->inlet;
    return 0;
}

long platform_inlet_count(t_object* x) {
    object_extra* e = object_extra_of(x);
    if (!e) return 0;
    long n = 1;
    for (proxy_rec* p : e->proxies) n = std::max(n, p->id + 1);
    return n;
}

void* platform_send(t_object* x, long inlet, t_symbol* sel, long ac, t_atom* av) {
    object_extra* e = object_extra_of(x);
    if (!e || !object_is_live(x)) return nullptr;
    proxy_rec* proxy = nullptr;
    if (inlet > 0) {
        auto it = std::find_if(e->proxies.begin(), e->proxies.end(), [&](proxy_rec* p) { return p->id == inlet; });
        if (it == e->proxies.end()) return nullptr;
        proxy = *it;
    }
    if (delivery_too_deep(x)) return nullptr;
    // The object's own word says only where the latest message arrived, as
    // the host's does; threads may write it at once.
    if (proxy && proxy->stuffloc) __atomic_store_n(proxy->stuffloc, inlet, __ATOMIC_RELAXED);
    delivery_scope scope(x, inlet > 0 ? inlet : 0);
    return message_deliver(x, sel, ac, av);
}

long platform_connect(t_object* from, long outlet, t_object* to, long inlet) {
    outlet_rec* o = object_is_live(from) ? outlet_at(from, outlet) : nullptr;
    object_extra* e = object_is_live(to) ? object_extra_of(to) : nullptr;
    if (!o || !e || inlet < 0 || inlet >= platform_inlet_count(to)) return MAX_ERR_GENERIC;
    o->cords.push_back({o, to, inlet});
    e->incoming.push_back({o, to, inlet});
    return MAX_ERR_NONE;
}

long platform_disconnect(t_object* from, long outlet, t_object* to, long inlet) {
    outlet_rec* o = object_is_live(from) ? outlet_at(from, outlet) : nullptr;
    if (!o) return MAX_ERR_GENERIC;
    auto& cords = o->cords;
    size_t before = cords.size();
    cords.erase(std::remove_if(cords.begin(), cords.end(),
                               [&](const connection_rec& c) { return c.to == to && c.inlet == inlet; }),
                cords.end());
    cord_remove_incoming(to, o, inlet);
    return cords.size() < before ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

long platform_outlet_count(t_object* x) {
    outlet_vec* list = object_outlets_of(x);
    return list ? static_cast<long>(list->size()) : 0;
}

void* platform_outlet(t_object* x, long index) {
    return outlet_at(x, index);
}

const char* platform_outlet_type(t_object* x, long index) {
    outlet_rec* o = outlet_at(x, index);
    return o ? o->type.c_str() : nullptr;
}

platform_probe* platform_probe_new(t_object* x, long outlet) {
    outlet_rec* o = outlet_at(x, outlet);
    if (!o) return nullptr;
    auto* p = new platform_probe;
    p->outlet = o;
    o->probes.push_back(p);
    return p;
}

void platform_probe_free(platform_probe* p) {
    if (!p) return;
    if (p->outlet) {
        auto& v = p->outlet->probes;
        v.erase(std::remove(v.begin(), v.end(), p), v.end());
    }
    delete p;
}

std::vector<platform_message> platform_probe_messages(platform_probe* p) {
    if (!p) return {};
    std::lock_guard<std::mutex> lock(p->lock);
    return p->messages;
}

void platform_probe_clear(platform_probe* p) {
    if (!p) return;
    std::lock_guard<std::mutex> lock(p->lock);
    p->messages.clear();
}
