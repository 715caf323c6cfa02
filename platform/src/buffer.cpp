// The stand-in's "buffer~" class and the sample-buffer API: interleaved float
// samples behind a counting lock, the format, name binding with notifications
// to buffer references, the format messages, and the test controls (received
// messages, counters, injected failures, the record of misuse).
#include "buffer_internal.h"

#include "platform/buffer_controls.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

// A reference stores no buffer pointer, just the name to look up and the owner to notify. A null
// owner is allowed and is skipped when notifications go out.
struct _buffer_ref {
    t_object ob;
    t_object* owner;
    t_symbol* name;
};

namespace {

// The limit is in bytes, so buffer_resize divides it by the float size and the channel count
// before comparing it with the frames. Dividing also avoids multiplying frames by channels before
// the product is known to fit. With 2 channels the largest accepted frame count is 2^40 / 4 / 2 =
// 137438953472.
const t_atom_long BUFFER_MAX_BYTES = 1L << 40;

// The state shared by the whole process. The lock guards the three vectors and ref_new_countdown.
// It is not recursive, so code that holds it must not call buffer_fault, buffer_notify_refs or
// object_free on a buffer or reference, each of which takes it again.
struct buffer_registry {
    std::mutex lock;
    std::vector<t_buffer_obj*> buffers;
    std::vector<t_buffer_ref*> refs;
    std::vector<std::string> faults;
    bool empty_lock_fails = false;
    float fill = 0.f;
    long ref_new_countdown = 0;
    bool ref_notify_fails = false;
    t_class* buffer_class = nullptr;
    t_class* ref_class = nullptr;
};

buffer_registry& registry() {
    static buffer_registry* r = new buffer_registry;  // never destroyed: buffers may outlive static teardown
    return *r;
}

// Takes the registry lock itself, so call it with that lock released.
void buffer_fault(const std::string& text) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().faults.push_back(text);
}

// Works because the object header is the first member of t_buffer_stand, so both share one
// address. Nothing is checked here: pass a pointer that buffer_is_buffer accepts or that the
// class's own methods received.
buffer_state* buffer_state_of(t_buffer_obj* b) {
    return reinterpret_cast<t_buffer_stand*>(b)->state;
}

// Every ref set to name, as owners to notify; taken under the registry lock
// and called without it, since an owner may make or free refs as it reacts.
void buffer_notify_refs(t_symbol* name, t_symbol* msg, t_buffer_obj* b) {
    if (!name) return;
    std::vector<t_object*> owners;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        for (t_buffer_ref* r : registry().refs)
            if (r->name == name && r->owner) owners.push_back(r->owner);
    }
    // An owner without a "notify" method is skipped. An owner with several references to the name
    // is listed once per reference and so is notified that many times.
    for (t_object* owner : owners)
        if (object_getmethod(owner, gensym("notify")))
            object_method(owner, gensym("notify"), name, msg, (void*)b, (void*)b);
}

}  // namespace

// The atoms are copied, so the record outlives the caller's array. It takes the state's lock,
// which is not recursive, so message methods call it before they lock the state themselves.
void buffer_record(t_buffer_obj* b, t_symbol* s, long ac, t_atom* av) {
    buffer_state* st = buffer_state_of(b);
    std::lock_guard<std::mutex> g(st->lock);
    st->messages.push_back({s->s_name, std::vector<t_atom>(av, av + ac)});
}

// Reports the misuse but does not stop it: the caller goes on with its change. The lock count is
// atomic, so it is read without the state's lock.
void buffer_check_unlocked(t_buffer_obj* b, const char* what) {
    buffer_state* st = buffer_state_of(b);
    if (st->locks.load() > 0)
        buffer_fault(std::string(what) + " while the samples of '" + (st->name ? st->name->s_name : "") +
                     "' are locked");
}

// Recording and checking come before the argument count is tested, so a message with too few atoms
// still shows up in the record and can still raise a fault. A false result just tells the method
// to do nothing more.
bool buffer_message_begin(t_buffer_obj* b, t_symbol* s, long ac, t_atom* av, long min_args) {
    buffer_record(b, s, ac, av);
    buffer_check_unlocked(b, s->s_name);
    return ac >= min_args;
}

// --- sample memory ---

bool buffer_is_buffer(void* x) {
    // The null and validity tests must come before object_class reads the object. The last operand
    // covers the time before platform_buffer_setup, when the class is still null and must not
    // match anything.
    return x && object_isvalid(x) && object_class(x) == registry().buffer_class && registry().buffer_class;
}

// Replaces the memory without copying the old samples, and keeps the sample rate. The state is
// locked twice, for the injected failures and for the swap, so allocating and filling happen
// outside the lock. It does not check for locked samples; the message methods do that through
// buffer_message_begin.
bool buffer_resize(t_buffer_obj* b, t_atom_long frames, t_atom_long channels) {
    buffer_state* st = buffer_state_of(b);
    // A negative count is recorded as a fault and then treated as a request for an empty buffer,
    // so the resize still goes ahead.
    if (frames < 0) {
        buffer_fault("negative frame count asked of '" + std::string(st->name ? st->name->s_name : "") + "'");
        frames = 0;
    }
    // A buffer always has a channel.
    if (channels < 1) channels = 1;
    // Beyond a tebibyte no machine here has the memory: refused without asking.
    if (frames > BUFFER_MAX_BYTES / (t_atom_long)sizeof(float) / channels) return false;
    {
        std::lock_guard<std::mutex> g(st->lock);
        // The countdown moves while it is positive and fails the call that brings it to 0. Armed
        // with 2, the first resize lowers it to 1 and passes, the second reaches 0 and fails, and
        // later ones pass again. While refuse_resize is on, the countdown stands still.
        if (st->refuse_resize || (st->fail_resize_countdown > 0 && --st->fail_resize_countdown == 0)) return false;
    }
    long count = (long)(frames * channels);
    // An empty buffer also gets a block: for zero frames this asks for 0 bytes, and a null answer
    // counts as failure just as it does for a larger size.
    float* mem = (float*)sysmem_newptr(count * (long)sizeof(float));
    if (!mem) return false;
    float fill = registry().fill;
    std::fill(mem, mem + count, fill);
    // Everything that can fail is done by now, so a false result leaves the old block and shape
    // intact. After the swap, pointers obtained earlier from buffer_locksamples or buffer_getinfo
    // refer to freed memory.
    std::lock_guard<std::mutex> g(st->lock);
    sysmem_freeptr(st->samples);
    st->samples = mem;
    st->frames = frames;
    st->channels = channels;
    return true;
}

namespace {

// The content swap itself; the caller holds the state's lock.
void buffer_take_samples(buffer_state* st, float* samples, t_atom_long frames, t_atom_long channels, double sr) {
    // The old block goes first, so samples must be a different block from the one the buffer
    // already holds.
    sysmem_freeptr(st->samples);
    st->samples = samples;
    st->frames = frames;
    st->channels = channels;
    st->sr = sr;
}

}  // namespace

// The shape is stored as given, without the clamping and size limit of buffer_resize, so samples
// must hold frames * channels floats. Code that already holds the state's lock calls
// buffer_take_samples instead, since locking twice would deadlock.
void buffer_replace_samples(t_buffer_obj* b, float* samples, t_atom_long frames, t_atom_long channels, double sr) {
    buffer_state* st = buffer_state_of(b);
    std::lock_guard<std::mutex> g(st->lock);
    buffer_take_samples(st, samples, frames, channels, sr);
}

// --- the buffer~ class ---

namespace {

// Builds the state first, then enters the buffer in the registry, and binds the name last, so that
// a notified owner meets a complete buffer. At that point it is still empty, with one channel at
// 44100 Hz.
void* buffer_new(t_symbol*, long ac, t_atom* av) {
    t_buffer_stand* x = (t_buffer_stand*)object_alloc(registry().buffer_class);
    if (!x) return nullptr;
    x->state = new (std::nothrow) buffer_state;
    // When the state itself is missing, the samples are not asked for and deleting null does
    // nothing. The pointer is cleared before object_free because buffer_free returns at once on a
    // null state, which skips the registry and the name for a buffer that never reached them.
    if (!x->state || !(x->state->samples = (float*)sysmem_newptr(0))) {
        delete x->state;
        x->state = nullptr;
        object_free(x);
        return nullptr;
    }
    // Without a leading symbol the buffer has no name. It still works through its pointer, but no
    // reference can find it.
    t_symbol* name = (ac > 0 && atom_gettype(av) == A_SYM) ? atom_getsym(av) : nullptr;
    x->state->name = name;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        registry().buffers.push_back(&x->ob);
    }
    if (name) {
        // The first buffer to claim a name gets it. A later one keeps the name in its state but
        // stays unbound, even after the first is freed, since nothing binds it then. The binding
        // is set before notifying, so an owner that asks its reference straight away finds the new
        // buffer.
        if (!name->s_thing) {
            name->s_thing = &x->ob;
            buffer_notify_refs(name, gensym("globalsymbol_binding"), &x->ob);
        } else {
            object_warn(&x->ob, "buffer~ name %s already in use", name->s_name);
        }
    }
    return x;
}

// Undoes buffer_new while the state still exists, because the notified owners receive this object
// and may query it. The state pointer is cleared at the end.
void buffer_free(t_buffer_stand* x) {
    if (!x->state) return;
    t_symbol* name = x->state->name;
    // Freeing a locked buffer is recorded as a fault and then carried out all the same.
    if (x->state->locks.load() > 0)
        buffer_fault("buffer '" + std::string(name ? name->s_name : "") + "' freed while locked");
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& v = registry().buffers;
        v.erase(std::remove(v.begin(), v.end(), &x->ob), v.end());
    }
    // The unbinding reaches the references before the object goes away.
    if (name && name->s_thing == &x->ob) {
        // Cleared before the notification, so an owner that asks its reference while reacting gets
        // null. The test above leaves the name alone when it belongs to another buffer of the same
        // name.
        name->s_thing = nullptr;
        buffer_notify_refs(name, gensym("globalsymbol_unbinding"), &x->ob);
    }
    // The state has no destructor that frees the samples, so the block must be released before the
    // state is deleted.
    sysmem_freeptr(x->state->samples);
    delete x->state;
    x->state = nullptr;
}

// With one argument the channel count is kept: 1000 sent to a stereo buffer gives 1000 frames of 2
// channels, 2000 floats. A refused resize leaves the buffer unchanged and posts nothing.
void buffer_sizeinsamps(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    if (!buffer_message_begin(x, s, ac, av, 1)) return;
    buffer_state* st = buffer_state_of(x);
    t_atom_long frames = atom_getlong(av);
    t_atom_long channels = ac > 1 ? atom_getlong(av + 1) : st->channels;
    buffer_resize(x, frames, channels);
}

void buffer_sr(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    if (!buffer_message_begin(x, s, ac, av, 1)) return;
    buffer_state* st = buffer_state_of(x);
    std::lock_guard<std::mutex> g(st->lock);
    // Changes just the rate. The samples are not resampled, so the same frames now last a
    // different time.
    st->sr = atom_getfloat(av);
}

// Keeps the part between two times in milliseconds. At 44100 Hz, 100 and 500 become frames 4410
// and 22050, which leaves 17640 frames if the buffer is long enough.
void buffer_crop(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    if (!buffer_message_begin(x, s, ac, av, 2)) return;
    buffer_state* st = buffer_state_of(x);
    // Held from the first read of the format to the swap, as normalising
    // holds it, so that a crop and a normalisation never see each other's
    // samples halfway, nor a crop read memory another crop has freed.
    std::lock_guard<std::mutex> g(st->lock);
    double msr = st->sr / 1000.;
    t_atom_long from = (t_atom_long)std::llround(atom_getfloat(av) * msr);
    t_atom_long to = (t_atom_long)std::llround(atom_getfloat(av + 1) * msr);
    // The start is clamped to the buffer and the end to the range from the start to the last
    // frame. An end before the start therefore gives an empty buffer: 500 and 100 become 22050 and
    // 22050.
    from = std::max<t_atom_long>(0, std::min(from, st->frames));
    to = std::max(from, std::min(to, st->frames));
    long count = (long)((to - from) * st->channels);
    float* mem = (float*)sysmem_newptr(count * (long)sizeof(float));
    // Nothing has been changed yet, so without memory the buffer keeps its full content.
    if (!mem) return;
    // Samples are interleaved, so frame positions are multiplied by the channel count to get float
    // offsets.
    std::copy(st->samples + from * st->channels, st->samples + to * st->channels, mem);
    buffer_take_samples(st, mem, to - from, st->channels, st->sr);
}

// Scales the whole buffer so that its largest absolute sample reaches the given level. One peak is
// taken over all channels, which keeps their balance. With a peak of 0.5 and a level of 1 the gain
// is 2, and a sample of -0.25 becomes -0.5.
void buffer_normalize(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    if (!buffer_message_begin(x, s, ac, av, 1)) return;
    buffer_state* st = buffer_state_of(x);
    std::lock_guard<std::mutex> g(st->lock);
    long count = (long)(st->frames * st->channels);
    float peak = 0.f;
    for (long k = 0; k < count; k++) peak = std::max(peak, std::fabs(st->samples[k]));
    // Silence, or an empty buffer, has no peak to scale from, and dividing by it would give
    // infinities or NaN.
    if (peak == 0.f) return;
    double gain = atom_getfloat(av) / peak;
    for (long k = 0; k < count; k++) st->samples[k] = (float)(st->samples[k] * gain);
}

// Messages the stand-in takes without acting on them, recorded for tests.
void buffer_record_only(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    // There is no check for locked samples, because the buffer does not change.
    buffer_record(x, s, ac, av);
}

// Takes the reference off the list so that later notifications cannot reach it. This needs the
// registry lock, which is why buffer_notify_refs releases it before calling owners that may free
// their references.
void ref_free(t_buffer_ref* r) {
    std::lock_guard<std::mutex> g(registry().lock);
    auto& v = registry().refs;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

}  // namespace

// Every entry point that may come first calls this. The class pointer marks the work as done, so
// later calls return at once and the classes are registered a single time.
void platform_buffer_setup(void) {
    buffer_registry& r = registry();
    if (r.buffer_class) return;
    t_class* c = class_new("buffer~", buffer_method(buffer_new), buffer_method(buffer_free), sizeof(t_buffer_stand),
                           nullptr, A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_sizeinsamps), "sizeinsamps", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_sr), "sr", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_crop), "crop", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_normalize), "normalize", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_record_only), "set", A_GIMME, 0);
    // The file messages are added while the class is still being built, before it is registered.
    buffer_add_file_methods(c);
    class_register(gensym("box"), c);
    r.buffer_class = c;

    t_class* rc = class_new("buffer_ref", nullptr, buffer_method(ref_free), sizeof(t_buffer_ref), nullptr, 0, 0);
    class_register(gensym("nobox"), rc);
    r.ref_class = rc;

    polybuffer_setup();
}

// --- buffer references ---

t_buffer_ref* buffer_ref_new(t_object* self, t_symbol* name) {
    // A reference may be made before any buffer exists, so the classes are set up here too.
    platform_buffer_setup();
    {
        std::lock_guard<std::mutex> g(registry().lock);
        long& n = registry().ref_new_countdown;
        // Counted before anything is allocated, so an injected failure leaves nothing behind.
        // Armed with 1, the next call fails.
        if (n > 0 && --n == 0) return nullptr;
    }
    t_buffer_ref* r = (t_buffer_ref*)object_alloc(registry().ref_class);
    if (!r) return nullptr;
    // The fields are filled in before the reference joins the list, where buffer_notify_refs may
    // read them. Creation sends no notification, even when the name is already bound.
    r->owner = self;
    r->name = name;
    std::lock_guard<std::mutex> g(registry().lock);
    registry().refs.push_back(r);
    return r;
}

// The registry lock is needed because buffer_notify_refs compares names under it. The owner is not
// told about the change.
void buffer_ref_set(t_buffer_ref* ref, t_symbol* name) {
    if (!ref) return;
    std::lock_guard<std::mutex> g(registry().lock);
    ref->name = name;
}

// Follows the name to whatever it is bound to now, so the result may differ from call to call. A
// name can also be bound to something else, such as a polybuffer, and then the answer is null.
t_buffer_obj* buffer_ref_getobject(t_buffer_ref* ref) {
    if (!ref || !ref->name) return nullptr;
    t_object* thing = ref->name->s_thing;
    return buffer_is_buffer(thing) ? thing : nullptr;
}

t_atom_long buffer_ref_exists(t_buffer_ref* ref) {
    return buffer_ref_getobject(ref) ? 1 : 0;
}

t_max_err buffer_ref_notify(t_buffer_ref*, t_symbol*, t_symbol*, void*, void*) {
    // The binding is read from the name when asked, so there is nothing to update.
    return registry().ref_notify_fails ? MAX_ERR_GENERIC : MAX_ERR_NONE;
}

// --- samples and format ---

float* buffer_locksamples(t_buffer_obj* buffer) {
    // Something that is not a buffer gives null and no fault here, unlike in buffer_unlocksamples.
    if (!buffer_is_buffer(buffer)) return nullptr;
    buffer_state* st = buffer_state_of(buffer);
    {
        std::lock_guard<std::mutex> g(st->lock);
        // A failed attempt does not raise the lock count, so a caller that gets null must not
        // unlock.
        if (st->fail_lock_countdown > 0 && --st->fail_lock_countdown == 0) return nullptr;
        if (st->frames == 0 && registry().empty_lock_fails) return nullptr;
    }
    // This is a count, not exclusive access: several callers may hold the samples at once. It does
    // not hold back a resize; it lets buffer_check_unlocked report one.
    st->locks.fetch_add(1);
    return st->samples;
}

void buffer_unlocksamples(t_buffer_obj* buffer) {
    if (!buffer_is_buffer(buffer)) {
        buffer_fault("unlock of something that is not a buffer");
        return;
    }
    buffer_state* st = buffer_state_of(buffer);
    long n = st->locks.load();
    // Lowers the count while it is positive, so unlocks racing each other cannot push it below
    // zero. A failed exchange reloads n and tries again. After a successful one n still holds the
    // old value, at least 1, so the fault below is raised just when there was nothing to unlock.
    while (n > 0 && !st->locks.compare_exchange_weak(n, n - 1)) {}
    if (n <= 0) buffer_fault("unlock of '" + std::string(st->name ? st->name->s_name : "") + "', which is not locked");
}

namespace {

// Shared by the calls below: a wrong pointer is recorded under the getter's name, and the null
// result makes them return zero or an error code.
buffer_state* buffer_state_for_getter(t_buffer_obj* buffer, const char* getter) {
    if (buffer_is_buffer(buffer)) return buffer_state_of(buffer);
    buffer_fault(std::string(getter) + " given no buffer");
    return nullptr;
}

}  // namespace

t_atom_long buffer_getframecount(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_getframecount");
    return st ? st->frames : 0;
}

t_atom_long buffer_getchannelcount(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_getchannelcount");
    return st ? st->channels : 0;
}

t_atom_float buffer_getsamplerate(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_getsamplerate");
    return st ? st->sr : 0.;
}

t_atom_float buffer_getmillisamplerate(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_getmillisamplerate");
    return st ? st->sr / 1000. : 0.;
}

t_max_err buffer_setdirty(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_setdirty");
    if (!st) return MAX_ERR_INVALID_PTR;
    st->dirty++;
    return MAX_ERR_NONE;
}

t_max_err buffer_view(t_buffer_obj* buffer) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_view");
    if (!st) return MAX_ERR_INVALID_PTR;
    st->views++;
    return MAX_ERR_NONE;
}

// A null info gives the error code without a fault, provided the buffer itself is valid.
t_max_err buffer_getinfo(t_buffer_obj* buffer, t_buffer_info* info) {
    buffer_state* st = buffer_state_for_getter(buffer, "buffer_getinfo");
    if (!st || !info) return MAX_ERR_INVALID_PTR;
    // Fields of the struct that are not set below read as zero.
    std::memset(info, 0, sizeof(*info));
    // Held so that pointer and shape belong together. The samples pointer is handed out without
    // raising the lock count, so a later resize that frees the block is not reported.
    std::lock_guard<std::mutex> g(st->lock);
    info->b_name = st->name;
    info->b_samples = st->samples;
    info->b_frames = st->frames;
    info->b_nchans = st->channels;
    // Counted in samples, not bytes: 1000 frames of 2 channels give 2000.
    info->b_size = st->frames * st->channels;
    info->b_sr = (float)st->sr;
    // The modification time is the number of buffer_setdirty calls, so it grows with each one but
    // is no clock time.
    info->b_modtime = st->dirty;
    return MAX_ERR_NONE;
}

// --- controls ---

t_buffer_obj* platform_buffer_new(const char* name, long frames, long channels, double sr) {
    platform_buffer_setup();
    t_atom a;
    atom_setsym(&a, gensym(name));
    // Goes through the host's normal creation, so buffer_new binds the name and notifies
    // references before the size and rate below are set.
    t_buffer_obj* b = (t_buffer_obj*)object_new_typed(gensym("box"), gensym("buffer~"), 1, &a);
    if (!b) return nullptr;
    // The result is not passed on: after a failed resize the caller gets a valid but empty buffer.
    // platform_buffer_new_with compares the shape for this reason.
    buffer_resize(b, frames, channels);
    buffer_state_of(b)->sr = sr;
    return b;
}

t_buffer_obj* platform_buffer_new_with(const char* name, long frames, long channels, double sr, const float* samples) {
    t_buffer_obj* b = platform_buffer_new(name, frames, channels, sr);
    if (!b) return nullptr;
    // A buffer that did not get the size keeps its old block, which the
    // samples would overrun: it is no buffer with these samples.
    buffer_state* st = buffer_state_of(b);
    // A channel count below 1 is compared as 1, since that is what buffer_resize stores.
    if (st->frames != frames || st->channels != (channels < 1 ? 1 : channels)) {
        object_free(b);
        return nullptr;
    }
    std::copy(samples, samples + frames * channels, st->samples);
    return b;
}

long platform_buffer_count(void) {
    std::lock_guard<std::mutex> g(registry().lock);
    return (long)registry().buffers.size();
}

// Works on a copy of the list, because freeing a buffer takes the registry lock and removes the
// buffer from the original.
void platform_buffer_free_all(void) {
    std::vector<t_buffer_obj*> left;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        left = registry().buffers;
    }
    for (t_buffer_obj* b : left) object_free(b);
}

// This and the three counters below accept anything and answer null or 0 without recording a
// fault, so looking at a buffer does not disturb the record of misuse.
const float* platform_buffer_samples(t_buffer_obj* buffer) {
    return buffer_is_buffer(buffer) ? buffer_state_of(buffer)->samples : nullptr;
}

long platform_buffer_lockcount(t_buffer_obj* buffer) {
    return buffer_is_buffer(buffer) ? buffer_state_of(buffer)->locks.load() : 0;
}

long platform_buffer_dirtycount(t_buffer_obj* buffer) {
    return buffer_is_buffer(buffer) ? buffer_state_of(buffer)->dirty : 0;
}

long platform_buffer_viewcount(t_buffer_obj* buffer) {
    return buffer_is_buffer(buffer) ? buffer_state_of(buffer)->views : 0;
}

// Returns a copy, which later messages or a clear do not affect.
std::vector<buffer_message> platform_buffer_messages(t_buffer_obj* buffer) {
    if (!buffer_is_buffer(buffer)) return {};
    buffer_state* st = buffer_state_of(buffer);
    std::lock_guard<std::mutex> g(st->lock);
    return st->messages;
}

void platform_buffer_clear_messages(t_buffer_obj* buffer) {
    if (!buffer_is_buffer(buffer)) return;
    buffer_state* st = buffer_state_of(buffer);
    std::lock_guard<std::mutex> g(st->lock);
    st->messages.clear();
}

namespace {

// Arms one of the buffer's failure countdowns; zero or less disarms it.
void buffer_arm_countdown(t_buffer_obj* buffer, long buffer_state::*countdown, long n) {
    if (!buffer_is_buffer(buffer)) return;
    buffer_state* st = buffer_state_of(buffer);
    std::lock_guard<std::mutex> g(st->lock);
    st->*countdown = n > 0 ? n : 0;
}

}  // namespace

// Fails the nth lock from now, once; with 1 it is the very next. Attempts on an empty buffer count
// too.
void platform_buffer_fail_lock(t_buffer_obj* buffer, long n) {
    buffer_arm_countdown(buffer, &buffer_state::fail_lock_countdown, n);
}

void platform_buffer_fail_resize(t_buffer_obj* buffer, long n) {
    buffer_arm_countdown(buffer, &buffer_state::fail_resize_countdown, n);
}

// Stays in force until switched off, unlike the countdown, which fails one resize.
void platform_buffer_refuse_resize(t_buffer_obj* buffer, int on) {
    if (!buffer_is_buffer(buffer)) return;
    buffer_state* st = buffer_state_of(buffer);
    std::lock_guard<std::mutex> g(st->lock);
    st->refuse_resize = on != 0;
}

void platform_buffer_empty_lock_fails(int on) {
    registry().empty_lock_fails = on != 0;
}

// Applies to resizes from now on, including those of new buffers. Samples already in place keep
// their values.
void platform_buffer_set_fill(float value) {
    registry().fill = value;
}

// Counts calls for all owners together, since it belongs to the registry and not to one buffer.
void platform_buffer_fail_ref_new(long n) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().ref_new_countdown = n > 0 ? n : 0;
}

void platform_buffer_fail_ref_notify(int on) {
    registry().ref_notify_fails = on != 0;
}

std::vector<std::string> platform_buffer_faults() {
    std::lock_guard<std::mutex> g(registry().lock);
    return registry().faults;
}

long platform_buffer_fault_count(void) {
    std::lock_guard<std::mutex> g(registry().lock);
    return (long)registry().faults.size();
}

void platform_buffer_clear_faults(void) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().faults.clear();
}
