// Buffer primitives (format through the buffer~'s own messages, format copy,
// clone) and the constant-factor Paulstretch engine.
#include "buffers/orvo.commons.h"

#include "math/lumo_fft.h"
#include "values/lumo_math_utilities.h"
#include "buffers/orvo.utils.h"

#include "platform/systhread.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// --- format ---

t_orvo_err orvo_buffers_check(std::initializer_list<const t_buffer_obj*> buffers) {
    for (const t_buffer_obj* b : buffers)
        if (!b) return ORVO_ERR_NO_BUFFER;
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_array_check(long count, t_buffer_obj* const* buffers) {
    if (count > 0 && !buffers) return ORVO_ERR_NO_BUFFER;
    for (long i = 0; i < count; i++)
        if (!buffers[i]) return ORVO_ERR_NO_BUFFER;
    return ORVO_ERR_NONE;
}

namespace {

// Asks the buffer~ itself, by one of its messages, for a change of format.
t_orvo_err orvo_buffer_send(t_buffer_obj* buffer, const char* selector, short ac, t_atom* av) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    typedmess(buffer, gensym(selector), ac, av);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_send_float(t_buffer_obj* buffer, const char* selector, double value) {
    t_atom av;
    atom_setfloat(&av, value);
    return orvo_buffer_send(buffer, selector, 1, &av);
}

}  // namespace

t_atom_long orvo_buffer_get_size_samps(t_object*, t_buffer_obj* buffer) {
    return buffer_getframecount(buffer);
}

double orvo_buffer_get_size_ms(t_object* x, t_buffer_obj* buffer) {
    return 1000. * (double)orvo_buffer_get_size_samps(x, buffer) / orvo_buffer_get_sr(x, buffer);
}

double orvo_buffer_get_sr(t_object*, t_buffer_obj* buffer) {
    return buffer_getsamplerate(buffer);
}

t_atom_long orvo_buffer_get_numchannels(t_object*, t_buffer_obj* buffer) {
    return buffer_getchannelcount(buffer);
}

t_orvo_err orvo_buffer_set_size(t_object*, t_buffer_obj* buffer, long frames) {
    t_atom av;
    atom_setlong(&av, frames);
    return orvo_buffer_send(buffer, "sizeinsamps", 1, &av);
}

t_orvo_err orvo_buffer_set_sr(t_object*, t_buffer_obj* buffer, double sr) {
    return orvo_buffer_send_float(buffer, "sr", sr);
}

t_orvo_err orvo_buffer_set_size_and_numchannels(t_object*, t_buffer_obj* buffer, long frames, long channels) {
    t_atom av[2];
    atom_setlong(av, frames);
    atom_setlong(av + 1, channels);
    return orvo_buffer_send(buffer, "sizeinsamps", 2, av);
}

t_orvo_err orvo_buffer_set_numchannels(t_object* x, t_buffer_obj* buffer, long channels) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    return orvo_buffer_set_size_and_numchannels(x, buffer, orvo_buffer_get_size_samps(x, buffer), channels);
}

t_orvo_err orvo_buffer_crop_ms_inplace_maxapi(t_object*, t_buffer_obj* buffer, double start_ms, long end_ms) {
    t_atom av[2];
    atom_setfloat(av, start_ms);
    atom_setfloat(av + 1, (double)end_ms);
    return orvo_buffer_send(buffer, "crop", 2, av);
}

t_orvo_err orvo_buffer_normalize_inplace(t_object*, t_buffer_obj* buffer, double level) {
    return orvo_buffer_send_float(buffer, "normalize", level);
}

t_orvo_err orvo_buffer_copy_format(t_object* x, t_buffer_obj* source, t_buffer_obj* dest) {
    if (orvo_buffers_check({source, dest})) {
        object_error(x, "No buffer given");
        return ORVO_ERR_NO_BUFFER;
    }
    t_atom_long src_channels = orvo_buffer_get_numchannels(x, source);
    double src_sr = orvo_buffer_get_sr(x, source);
    t_atom_long dst_channels = orvo_buffer_get_numchannels(x, dest);
    double dst_sr = orvo_buffer_get_sr(x, dest);
    // Written as a negated equality so that a NaN rate counts as different.
    if (!(src_sr == dst_sr) || src_channels != dst_channels) {
        orvo_buffer_set_sr(x, dest, src_sr);
        orvo_buffer_set_numchannels(x, dest, src_channels);
    }
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_clone(t_object* x, t_buffer_obj* source, t_buffer_obj* dest) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    if (source == dest) return ORVO_ERR_NONE;

    float* src = buffer_locksamples(source);
    if (!src) {
        object_error(x, "Can't read from buffer");
        return ORVO_ERR_CANT_READ;
    }
    t_atom_long channels = orvo_buffer_get_numchannels(x, source);
    t_atom_long frames = orvo_buffer_get_size_samps(x, source);
    orvo_buffer_copy_format(x, source, dest);
    orvo_buffer_set_size(x, dest, frames);

    float* dst = nullptr;
    t_orvo_err err = orvo_buffer_lock_for_write(x, dest, frames, channels, &dst);
    if (err) {
        buffer_unlocksamples(source);
        return err;
    }
    sysmem_copyptr(src, dst, (long)(channels * frames * (t_atom_long)sizeof(float)));
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    buffer_unlocksamples(source);
    return ORVO_ERR_NONE;
}

// --- the sources and the destination of an operation ---

t_orvo_err orvo_source_lock(t_buffer_obj* source, t_buffer_obj* const* dests, long num_dests, t_orvo_source* s) {
    s->buffer = source;
    s->samples = nullptr;
    s->copy = nullptr;
    s->frames = 0;
    s->channels = 0;
    if (!source) return ORVO_ERR_NO_BUFFER;
    float* samples = buffer_locksamples(source);
    s->frames = buffer_getframecount(source);
    s->channels = buffer_getchannelcount(source);
    if (!samples) return ORVO_ERR_CANT_READ;
    s->samples = samples;
    bool written = false;
    for (long i = 0; i < num_dests; i++)
        if (dests[i] == source) written = true;
    if (!written) return ORVO_ERR_NONE;
    // The buffer holds this many samples, so the size cannot overflow.
    long bytes = (long)(s->frames * s->channels * (t_atom_long)sizeof(float));
    s->copy = (float*)sysmem_newptr(bytes > 0 ? bytes : 1);
    if (s->copy) sysmem_copyptr(samples, s->copy, bytes);
    buffer_unlocksamples(source);
    s->samples = s->copy;
    return s->copy ? ORVO_ERR_NONE : ORVO_ERR_GENERIC;
}

t_orvo_err orvo_source_open(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_orvo_source* s) {
    t_orvo_err err = orvo_source_lock(source, &dest, 1, s);
    if (err == ORVO_ERR_CANT_READ) object_error(x, "Can't read from buffer");
    return err;
}

void orvo_source_close(t_orvo_source* s) {
    if (s->copy)
        sysmem_freeptr(s->copy);
    else if (s->samples)
        buffer_unlocksamples(s->buffer);
    s->samples = nullptr;
    s->copy = nullptr;
}

t_orvo_source* orvo_sources_new(long n) {
    if (n < 0 || n > LONG_MAX / (long)sizeof(t_orvo_source)) return nullptr;
    return (t_orvo_source*)sysmem_newptrclear(n > 0 ? n * (long)sizeof(t_orvo_source) : 1);
}

t_orvo_err orvo_sources_open(t_object* x, t_buffer_obj* const* sources, long n, t_buffer_obj* dest,
                             t_orvo_source* views) {
    for (long i = 0; i < n; i++) {
        t_orvo_err err = orvo_source_lock(sources[i], &dest, 1, &views[i]);
        if (err == ORVO_ERR_GENERIC) return err;
        if (err) {
            object_error(x, "Can't write to buffer");
            return ORVO_ERR_CANT_WRITE;
        }
    }
    return ORVO_ERR_NONE;
}

void orvo_sources_close(t_orvo_source* views, long n) {
    for (long i = 0; i < n; i++) orvo_source_close(&views[i]);
}

void orvo_sources_free(t_orvo_source* views, long n) {
    orvo_sources_close(views, n);
    sysmem_freeptr(views);
}

bool orvo_combine_settled(t_object* x, t_buffer_obj* const* sources, long n, t_buffer_obj* dest, t_orvo_err* err) {
    if (orvo_buffers_check({dest}) || orvo_buffer_array_check(n, sources)) {
        *err = ORVO_ERR_NO_BUFFER;
        return true;
    }
    if (n <= 0) {
        orvo_buffer_set_size(x, dest, 0);
        *err = ORVO_ERR_NONE;
        return true;
    }
    return false;
}

t_orvo_err orvo_buffer_check_write_size(t_object* x, t_buffer_obj* dest, t_atom_long frames, t_atom_long channels) {
    bool frames_ok = buffer_getframecount(dest) == frames;
    bool channels_ok = channels < 1 || buffer_getchannelcount(dest) == channels;
    if (frames_ok && channels_ok) return ORVO_ERR_NONE;
    buffer_unlocksamples(dest);
    object_error(x, "Can't write to buffer");
    return ORVO_ERR_CANT_WRITE;
}

t_orvo_err orvo_buffer_lock_for_write(t_object* x, t_buffer_obj* dest, t_atom_long frames, t_atom_long channels,
                                      float** samples) {
    *samples = buffer_locksamples(dest);
    if (!*samples) {
        object_error(x, "Can't write to buffer");
        return ORVO_ERR_CANT_WRITE;
    }
    t_orvo_err err = orvo_buffer_check_write_size(x, dest, frames, channels);
    if (err) *samples = nullptr;
    return err;
}

// --- the Paulstretch engine ---

long optimize_windowsize(long n) {
    for (long candidate = n;; candidate++) {
        long rest = candidate;
        while (rest % 2 == 0 && rest > 0) rest /= 2;
        while (rest % 3 == 0 && rest > 0) rest /= 3;
        while (rest % 5 == 0 && rest > 0) rest /= 5;
        if (rest < 2) return candidate;
    }
}

namespace {

const double PAULSTRETCH_MIN_FACTOR = 0.00001;
const double PAULSTRETCH_TWO_PI = 6.283185307179586;
// Largest sample memory, in bytes, that a destination is asked to hold
// (64 GiB); it also bounds the frame count of the envelope's first pass.
const double PAULSTRETCH_MAX_BYTES = 68719476736.;
// The longest window (over six minutes at 44.1 kHz). A call needs about 80
// bytes of working memory per window sample, so a longer window could take
// more memory than the machine has.
const long PAULSTRETCH_MAX_WINDOW = 1L << 24;
const long PAULSTRETCH_MAX_THREADS = 8;
// Below this many transform samples in all (grains times window) a call is
// over before threads would pay for their start.
const double PAULSTRETCH_SMALL_WORK = 262144.;
// Working memory that the threads of one call may add up to; past it the
// call runs on fewer threads.
const double PAULSTRETCH_THREAD_BYTES = 536870912.;

// 0: as many threads as the machine has (at most 8); else that many.
std::atomic<long> paulstretch_forced_threads{0};

// count * each bytes in *bytes, false when a long cannot hold them.
bool paulstretch_bytes(t_atom_long count, t_atom_long each, long* bytes) {
    return count >= 0 && each >= 0 && !__builtin_mul_overflow(count, each, bytes);
}

// A straight fade to silence over the last 50 ms (at least 16 samples); a
// shorter sound takes the tail of the same line. The length stays a double:
// a rate in the billions gives a fade far longer than the sound.
void paulstretch_fade_out(float* samples, t_atom_long frames, t_atom_long channels, double sr) {
    double fade = 0.05 * sr;
    double length = fade > 16. ? floor(fade) : 16.;
    t_atom_long start = length < (double)frames ? frames - (t_atom_long)length : 0;
    double from = (double)frames - length;
    for (t_atom_long c = 0; c < channels; c++)
        for (t_atom_long f = start; f < frames; f++)
            samples[f * channels + c] =
                (float)(samples[f * channels + c] * rescale((double)f, from, (double)(frames - 1), 1., 0.));
}

void paulstretch_fill_window(float* window, long size) {
    for (long k = 0; k < size; k++) {
        double x = rescale((double)k, 0., (double)(size - 1), -1., 1.);
        window[k] = (float)pow(1. - x * x, 1.25);
    }
}

// The envelope's factor at an input position, raised to the smallest one;
// the warning is posted once, by the first pass.
double paulstretch_envelope_factor(t_orvo_envelope_iterator* it, double pos, t_atom_long frames, bool* warned,
                                   t_object* x) {
    long at;
    if (!double_to_long_checked(pos, &at)) at = frames;
    double e = orvo_envelope_iterator_walk_interp(it, at, frames);
    if (e < PAULSTRETCH_MIN_FACTOR) {
        if (warned && !*warned) {
            object_warn(x, "Stretch factor cannot be less than %f", PAULSTRETCH_MIN_FACTOR);
            *warned = true;
        }
        e = PAULSTRETCH_MIN_FACTOR;
    }
    return e;
}

// The input positions of the frames, asked for in frame order: a running sum
// of a constant step, or of steps that the envelope gives at each position.
struct paulstretch_positions {
    double pos = 0.;
    double step = 0.;
    t_orvo_envelope_iterator* envelope = nullptr;
    long size = 0;
    t_atom_long frames = 0;

    double next() {
        double at = pos;
        pos +=
            envelope ? (double)size * 0.5 / paulstretch_envelope_factor(envelope, at, frames, nullptr, nullptr) : step;
        return at;
    }
};

// One thread's transform blocks, phases and plans: a plan keeps scratch
// memory of its own while it runs, so no two threads share one.
struct paulstretch_scratch {
    kiss_fft_cpx* in;
    kiss_fft_cpx* out;
    double* phases;
    lumo_fft_cfg forward;
    lumo_fft_cfg inverse;
};

// One grain's place: the drawer leaves the grain's draws in it (the bare
// integers, half the memory traffic of the phases, for the one thread that
// the others wait on), the worker leaves the finished grain, and the two
// output blocks that the grain covers read it before the slot goes to the
// grain numslots later.
struct paulstretch_slot {
    int* draws;
    double* samples;
    t_atom_long owner;  // the grain that may take the slot next
    t_atom_long done;   // the grain whose samples are complete, or -1
    int readers;        // blocks still to read the finished grain
    std::condition_variable changed;
};

struct paulstretch_run;

struct paulstretch_worker {
    paulstretch_run* run;
    long index;
    t_systhread thread;
};

// One call of an engine: its buffers, quantities and working memory, which
// the destructor frees on every way out.
struct paulstretch_run {
    t_object* x = nullptr;
    t_buffer_obj* source = nullptr;
    t_buffer_obj* dest = nullptr;
    char spectral = 0;
    double sr = 0.;
    t_atom_long channels = 0;
    t_atom_long frames = 0;
    long size = 0;  // W
    long hop = 0;   // H
    t_atom_long numframes = 0;
    t_atom_long len = 0;
    t_atom_long grains = 0;  // numframes * channels, in the order of the draws
    float* dst = nullptr;
    paulstretch_positions positions;

    float* copy = nullptr;
    float* window = nullptr;
    long threads = 0;
    paulstretch_scratch* scratch = nullptr;
    paulstretch_worker* workers = nullptr;
    long numslots = 0;
    paulstretch_slot* slots = nullptr;
    double* slot_samples = nullptr;
    int* slot_draws = nullptr;

    // Between the threads, under the lock: the next grain to take, the
    // start of its frame, and how many grains have their phases.
    std::mutex lock;
    t_atom_long claimed = 0;
    t_atom_long frame_start = 0;
    t_atom_long drawn = 0;

    paulstretch_run() = default;
    paulstretch_run(const paulstretch_run&) = delete;
    paulstretch_run& operator=(const paulstretch_run&) = delete;
    ~paulstretch_run();
};

// The blocks that depend on the number of threads.
void paulstretch_free_blocks(paulstretch_run& r) {
    for (long k = 0; r.slots && k < r.numslots; k++) r.slots[k].~paulstretch_slot();
    sysmem_freeptr(r.slots);
    r.slots = nullptr;
    sysmem_freeptr(r.slot_samples);
    r.slot_samples = nullptr;
    sysmem_freeptr(r.slot_draws);
    r.slot_draws = nullptr;
    for (long k = 0; r.scratch && k < r.threads; k++) {
        sysmem_freeptr(r.scratch[k].in);
        sysmem_freeptr(r.scratch[k].out);
        sysmem_freeptr(r.scratch[k].phases);
        lumo_fft_free(r.scratch[k].forward);
        lumo_fft_free(r.scratch[k].inverse);
    }
    sysmem_freeptr(r.scratch);
    r.scratch = nullptr;
    sysmem_freeptr(r.workers);
    r.workers = nullptr;
    r.threads = 0;
    r.numslots = 0;
}

paulstretch_run::~paulstretch_run() {
    paulstretch_free_blocks(*this);
    sysmem_freeptr(window);
    sysmem_freeptr(copy);
}

// --- the stages before the destination is touched ---

// A rate that no window can be measured in is refused, and so is a window
// longer than the engine's limit; else W from the size search, rounded down
// to even, and H.
t_orvo_err paulstretch_check_format(paulstretch_run& r, long windowsize) {
    if (!(std::isfinite(r.sr) && r.sr > 0.)) {
        object_error(r.x, "Sample rate must be a positive number");
        return ORVO_ERR_GENERIC;
    }
    // checked before the search, which would otherwise run up to the size asked for
    if (windowsize > PAULSTRETCH_MAX_WINDOW) {
        object_error(r.x, "Window size too large");
        return ORVO_ERR_GENERIC;
    }
    long size = optimize_windowsize(windowsize > 16 ? windowsize : 16);
    size -= size % 2;
    if (size > PAULSTRETCH_MAX_WINDOW) {
        object_error(r.x, "Window size too large");
        return ORVO_ERR_GENERIC;
    }
    r.size = size;
    r.hop = size / 2;
    return ORVO_ERR_NONE;
}

// The source's format, read under its lock, a rate that no window can be
// measured in refused, the window size, and the copy of the samples; the
// source is let go at once, so that the destination may be the source.
t_orvo_err paulstretch_read_source(paulstretch_run& r, long windowsize) {
    float* src = buffer_locksamples(r.source);
    if (!src) {
        object_error(r.x, "Can't read from buffer");
        return ORVO_ERR_CANT_READ;
    }
    r.sr = buffer_getsamplerate(r.source);
    r.channels = buffer_getchannelcount(r.source);
    r.frames = buffer_getframecount(r.source);
    t_orvo_err err = paulstretch_check_format(r, windowsize);
    long bytes = 0;
    if (!err && (!paulstretch_bytes(r.channels * r.frames, (t_atom_long)sizeof(float), &bytes) ||
                 !(r.copy = (float*)sysmem_newptr(bytes)))) {
        object_error(r.x, "Not enough memory");
        err = ORVO_ERR_GENERIC;
    }
    if (!err) sysmem_copyptr(src, r.copy, bytes);
    buffer_unlocksamples(r.source);
    return err;
}

// Samples that are not numbers would spread over every grain that covers
// them: they are taken as silence.
void paulstretch_clear_non_finite(paulstretch_run& r) {
    bool found = false;
    for (t_atom_long k = 0; k < r.channels * r.frames; k++)
        if (!std::isfinite(r.copy[k])) {
            r.copy[k] = 0.f;
            found = true;
        }
    if (found) object_warn(r.x, "Input holds samples that are not numbers");
}

// A run between the two buffers: the source copied out and faded.
t_orvo_err paulstretch_begin(paulstretch_run& r, t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long windowsize,
                             char spectral) {
    r.x = x;
    r.source = source;
    r.dest = dest;
    r.spectral = spectral;
    if (!source || !dest) return ORVO_ERR_NO_BUFFER;
    t_orvo_err err = paulstretch_read_source(r, windowsize);
    if (err) return err;
    paulstretch_clear_non_finite(r);
    paulstretch_fade_out(r.copy, r.frames, r.channels, r.sr);
    r.positions.size = r.size;
    r.positions.frames = r.frames;
    return ORVO_ERR_NONE;
}

// Whether n frames give an output that the destination may be asked to hold.
bool paulstretch_length_fits(const paulstretch_run& r, double numframes) {
    double len = (double)r.size + (double)r.hop * (numframes - 1.);
    return len * (double)(r.channels > 0 ? r.channels : 1) * (double)sizeof(float) <= PAULSTRETCH_MAX_BYTES;
}

// A grain's slot is free again once the grain one channel row later is done,
// so one thread needs C + 1 slots; more threads keep more grains in flight
// (but never more than there are), so that the drawing thread seldom waits
// for a worker that lost its core.
double paulstretch_numslots(const paulstretch_run& r, long threads) {
    if (threads < 2) return (double)r.channels + 1.;
    double slots = 2. * (double)r.channels + 8. * (double)threads + 16.;
    double useful = (double)r.grains + (double)r.channels + 1.;
    return slots < useful ? slots : useful;
}

long paulstretch_thread_count(const paulstretch_run& r) {
    long forced = paulstretch_forced_threads.load();
    if (forced > 0) return forced < PAULSTRETCH_MAX_THREADS ? forced : PAULSTRETCH_MAX_THREADS;
    if (r.grains < 4 || (double)r.grains * (double)r.size < PAULSTRETCH_SMALL_WORK) return 1;
    long n = (long)std::thread::hardware_concurrency();
    if (n > PAULSTRETCH_MAX_THREADS) n = PAULSTRETCH_MAX_THREADS;
    if (n > r.grains) n = (long)r.grains;
    // per thread two complex blocks of 16 bytes a sample, the phases and two
    // plans, and the slots of 12 bytes a sample
    double thread_bytes = 40. * (double)r.size + 2. * lumo_fft_plan_bytes((int)r.size);
    while (n > 1 &&
           thread_bytes * (double)n + 12. * paulstretch_numslots(r, n) * (double)r.size > PAULSTRETCH_THREAD_BYTES)
        n--;
    return n > 1 ? n : 1;
}

// Every working block of the run for this many threads; false when one could
// not be had (the run's destructor frees what was).
bool paulstretch_alloc_blocks(paulstretch_run& r, long threads) {
    long size = r.size;
    if (!r.window) {
        r.window = (float*)sysmem_newptr(size * (long)sizeof(float));
        if (!r.window) return false;
        paulstretch_fill_window(r.window, size);
    }

    long numslots = 0;
    long slot_samples = 0;
    long slot_bytes = 0;
    long slot_records = 0;
    long draw_bytes = 0;
    if (!double_to_long_checked(paulstretch_numslots(r, threads), &numslots) ||
        !paulstretch_bytes(numslots, size, &slot_samples) ||
        !paulstretch_bytes(slot_samples, (t_atom_long)sizeof(double), &slot_bytes) ||
        !paulstretch_bytes(slot_samples, (t_atom_long)sizeof(int), &draw_bytes) ||
        !paulstretch_bytes(numslots, (t_atom_long)sizeof(paulstretch_slot), &slot_records))
        return false;
    r.scratch = (paulstretch_scratch*)sysmem_newptrclear(threads * (long)sizeof(paulstretch_scratch));
    if (!r.scratch) return false;
    r.threads = threads;
    for (long k = 0; k < threads; k++) {
        r.scratch[k].in = (kiss_fft_cpx*)sysmem_newptrclear(size * (long)sizeof(kiss_fft_cpx));
        r.scratch[k].out = (kiss_fft_cpx*)sysmem_newptr(size * (long)sizeof(kiss_fft_cpx));
        if (!r.scratch[k].in || !r.scratch[k].out) return false;
        if (r.spectral && !((r.scratch[k].phases = (double*)sysmem_newptr(size * (long)sizeof(double))) &&
                            (r.scratch[k].forward = lumo_fft_alloc((int)size, 0)) &&
                            (r.scratch[k].inverse = lumo_fft_alloc((int)size, 1))))
            return false;
    }
    r.workers = (paulstretch_worker*)sysmem_newptrclear(threads * (long)sizeof(paulstretch_worker));
    r.slot_samples = (double*)sysmem_newptr(slot_bytes);
    r.slot_draws = r.spectral ? (int*)sysmem_newptr(draw_bytes) : nullptr;
    void* slots = sysmem_newptr(slot_records);
    if (!r.workers || !r.slot_samples || (r.spectral && !r.slot_draws) || !slots) {
        sysmem_freeptr(slots);
        return false;
    }
    r.slots = (paulstretch_slot*)slots;
    r.numslots = numslots;
    for (long k = 0; k < numslots; k++) {
        new (&r.slots[k]) paulstretch_slot();
        r.slots[k].samples = r.slot_samples + k * size;
        r.slots[k].draws = r.slot_draws ? r.slot_draws + k * size : nullptr;
        r.slots[k].owner = k;
        r.slots[k].done = -1;
        r.slots[k].readers = 0;
    }
    return true;
}

// --- the grains ---

paulstretch_slot& paulstretch_slot_of(paulstretch_run& r, t_atom_long grain) {
    return r.slots[grain % r.numslots];
}

// The first input frame of the frame at this position (past the input's end
// when no integer holds it: the grain is then silence).
t_atom_long paulstretch_grain_start(const paulstretch_run& r, double pos) {
    long start;
    if (!double_to_long_checked(floor(pos), &start) || start > r.frames) start = r.frames;
    return start;
}

// One grain's draws, bin by bin: the draws of every call come from one
// thread, in the order frame, channel, bin, so that the sequence is the same
// on any number of threads.
void paulstretch_draw(const paulstretch_run& r, int* draws) {
    for (long k = 0; k < r.size; k++) draws[k] = rand();
}

// One grain of one channel: windowed input, then (spectral) magnitudes kept
// with the phases of the draws and windowed again; the grain is left in
// samples.
void paulstretch_grain(const paulstretch_run& r, paulstretch_scratch& s, t_atom_long start, t_atom_long channel,
                       const int* draws, double* samples) {
    long size = r.size;
    kiss_fft_cpx* in = s.in;
    for (long k = 0; k < size; k++) {
        t_atom_long f = start + k;
        in[k].r = f < r.frames ? (double)(r.copy[f * r.channels + channel] * r.window[k]) : 0.;
        in[k].i = 0.;
    }
    if (!r.spectral) {
        for (long k = 0; k < size; k++) samples[k] = in[k].r;
        return;
    }
    kiss_fft_cpx* out = s.out;
    lumo_fft_kiss(s.forward, (int)size, 0, in, out);
    for (long k = 0; k < size; k++) s.phases[k] = random_double_from_draw(draws[k], 0., PAULSTRETCH_TWO_PI);
    lumo_fft_randomize_phases(out, s.phases, size);
    lumo_fft_kiss(s.inverse, (int)size, 1, out, in);
    for (long k = 0; k < size; k++) samples[k] = in[k].r * r.window[k];
}

// Output block b of one channel (frames b * H to b * H + H - 1) is the
// second half of grain b - 1 plus the first half of grain b, added in that
// order in float as a zeroed destination would take them one by one; either
// grain may be missing at the ends.
void paulstretch_write_block(paulstretch_run& r, t_atom_long block, t_atom_long channel, const double* earlier,
                             const double* later) {
    long hop = r.hop;
    float* out = r.dst + block * hop * r.channels + channel;
    for (long k = 0; k < hop; k++) {
        float v = 0.f;
        if (earlier) v = (float)((double)v + earlier[hop + k]);
        if (later) v = (float)((double)v + later[k]);
        out[k * r.channels] = v;
    }
}

// Every grain in order on the calling thread.
void paulstretch_run_alone(paulstretch_run& r) {
    t_atom_long start = 0;
    for (t_atom_long g = 0; g < r.grains; g++) {
        t_atom_long frame = g / r.channels, channel = g % r.channels;
        if (channel == 0) start = paulstretch_grain_start(r, r.positions.next());
        paulstretch_slot& slot = paulstretch_slot_of(r, g);
        double* samples = slot.samples;
        if (r.spectral) paulstretch_draw(r, slot.draws);
        paulstretch_grain(r, r.scratch[0], start, channel, slot.draws, samples);
        paulstretch_write_block(r, frame, channel, frame > 0 ? paulstretch_slot_of(r, g - r.channels).samples : nullptr,
                                samples);
    }
    for (t_atom_long c = 0; c < r.channels && r.grains > 0; c++)
        paulstretch_write_block(r, r.numframes, c, paulstretch_slot_of(r, r.grains - r.channels + c).samples, nullptr);
}

// Called with the lock held, once per block that has read the grain.
void paulstretch_release(paulstretch_run& r, t_atom_long grain) {
    paulstretch_slot& slot = paulstretch_slot_of(r, grain);
    if (--slot.readers == 0) {
        slot.done = -1;
        slot.owner = grain + r.numslots;
        slot.changed.notify_all();
    }
}

// A worker: takes the next grain, waits for its phases (or, without them,
// for its slot), makes it and writes the blocks that it completes. A block
// is written by the thread that finishes the later of its two grains.
void paulstretch_work(paulstretch_run& r, long index) {
    t_atom_long C = r.channels;
    std::unique_lock<std::mutex> lock(r.lock);
    while (r.claimed < r.grains) {
        t_atom_long g = r.claimed++;
        if (g % C == 0) r.frame_start = paulstretch_grain_start(r, r.positions.next());
        t_atom_long start = r.frame_start;
        paulstretch_slot& slot = paulstretch_slot_of(r, g);
        slot.changed.wait(lock, [&] { return r.spectral ? r.drawn > g : slot.owner == g; });
        lock.unlock();

        paulstretch_grain(r, r.scratch[index], start, g % C, slot.draws, slot.samples);

        lock.lock();
        slot.done = g;
        slot.readers = 2;
        t_atom_long frame = g / C, channel = g % C;
        bool first = frame == 0 || paulstretch_slot_of(r, g - C).done == g - C;
        bool second = frame == r.numframes - 1 || paulstretch_slot_of(r, g + C).done == g + C;
        lock.unlock();
        // the grains that these blocks read stay in their slots until released
        if (first)
            paulstretch_write_block(r, frame, channel, frame > 0 ? paulstretch_slot_of(r, g - C).samples : nullptr,
                                    slot.samples);
        if (second)
            paulstretch_write_block(r, frame + 1, channel, slot.samples,
                                    frame < r.numframes - 1 ? paulstretch_slot_of(r, g + C).samples : nullptr);
        lock.lock();
        if (first) {
            if (frame > 0) paulstretch_release(r, g - C);
            paulstretch_release(r, g);
        }
        if (second) {
            paulstretch_release(r, g);
            if (frame < r.numframes - 1) paulstretch_release(r, g + C);
        }
    }
}

// The one thread that calls the generator: every grain's phases into its
// slot, in order, each as soon as the slot is free.
void paulstretch_draw_all(paulstretch_run& r) {
    for (t_atom_long g = 0; g < r.grains; g++) {
        paulstretch_slot& slot = paulstretch_slot_of(r, g);
        {
            std::unique_lock<std::mutex> lock(r.lock);
            slot.changed.wait(lock, [&] { return slot.owner == g; });
        }
        paulstretch_draw(r, slot.draws);
        {
            std::lock_guard<std::mutex> lock(r.lock);
            r.drawn = g + 1;
        }
        slot.changed.notify_all();
    }
}

void* paulstretch_worker_main(void* p) {
    paulstretch_worker* w = static_cast<paulstretch_worker*>(p);
    paulstretch_work(*w->run, w->index);
    return nullptr;
}

// The grains on the run's threads: the calling thread draws the phases, then
// takes grains as the others do. A thread that does not start leaves its
// share to the others; with none started the call runs alone.
void paulstretch_run_threads(paulstretch_run& r) {
    long started = 0;
    for (long k = 1; k < r.threads; k++) {
        paulstretch_worker& w = r.workers[started];
        w.run = &r;
        w.index = started + 1;
        if (systhread_create((method)paulstretch_worker_main, &w, 0, 0, 0, &w.thread) == 0) started++;
    }
    if (!started) {
        paulstretch_run_alone(r);
        return;
    }
    if (r.spectral) paulstretch_draw_all(r);
    paulstretch_work(r, 0);
    for (long k = 0; k < started; k++) {
        unsigned int status;
        systhread_join(r.workers[k].thread, &status);
    }
}

// Working blocks, then format and length of the destination, its lock and
// the grains; every block is had before the destination is touched, so that
// a failure leaves it as it was.
t_orvo_err paulstretch_render(paulstretch_run& r, double numframes) {
    r.numframes = (t_atom_long)numframes;  // at least 1, and bounded by paulstretch_length_fits
    r.len = r.size + r.hop * (r.numframes - 1);
    r.grains = r.numframes * r.channels;
    long threads = paulstretch_thread_count(r);
    if (!paulstretch_alloc_blocks(r, threads)) {
        paulstretch_free_blocks(r);
        if (threads == 1 || !paulstretch_alloc_blocks(r, 1)) {
            object_error(r.x, "Not enough memory");
            return ORVO_ERR_GENERIC;
        }
    }

    if (r.dest != r.source) orvo_buffer_copy_format(r.x, r.source, r.dest);
    orvo_buffer_set_size(r.x, r.dest, (long)r.len);
    t_orvo_err err = orvo_buffer_lock_for_write(r.x, r.dest, r.len, r.channels, &r.dst);
    if (err) return err;
    // every output sample is written once, so the destination needs no zeroing
    if (r.threads > 1)
        paulstretch_run_threads(r);
    else
        paulstretch_run_alone(r);
    buffer_setdirty(r.dest);
    buffer_unlocksamples(r.dest);
    return ORVO_ERR_NONE;
}

}  // namespace

void orvo_paulstretch_set_threads(long n) {
    paulstretch_forced_threads.store(n > 0 ? n : 0);
}

t_orvo_err orvo_buffer_paulstretch(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double factor,
                                   long windowsize, char spectral) {
    paulstretch_run r;
    t_orvo_err err = paulstretch_begin(r, x, source, dest, windowsize, spectral);
    if (err) return err;

    if (factor < PAULSTRETCH_MIN_FACTOR) {
        object_warn(x, "Stretch factor cannot be less than %f", PAULSTRETCH_MIN_FACTOR);
        factor = PAULSTRETCH_MIN_FACTOR;
    }
    if (!std::isfinite(factor)) {
        object_error(x, "Stretch factor must be a finite number");
        return ORVO_ERR_GENERIC;
    }
    double step = (double)r.size * 0.5 / factor;
    double numframes = ceil((double)r.frames / step);
    if (numframes < 1.) numframes = 1.;
    if (!paulstretch_length_fits(r, numframes)) {
        object_error(x, "Stretched sound too long");
        return ORVO_ERR_GENERIC;
    }
    r.positions.step = step;
    return paulstretch_render(r, numframes);
}

t_orvo_err orvo_buffer_paulstretch_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_llll* envelope,
                                            long windowsize, char spectral) {
    paulstretch_run r;
    t_orvo_err err = paulstretch_begin(r, x, source, dest, windowsize, spectral);
    if (err) return err;

    // First pass: the number of frames. A factor that is not finite would
    // never bring the position to the end, and one so large that the output
    // cannot be held stops the count: both are refused before any resize.
    t_orvo_envelope_iterator it = orvo_envelope_iterator_create(envelope, 0., 0);
    bool warned = false;
    double pos = 0.;
    double numframes = 0.;
    do {
        double e = paulstretch_envelope_factor(&it, pos, r.frames, &warned, x);
        if (!std::isfinite(e)) {
            object_error(x, "Stretch factor must be a finite number");
            return ORVO_ERR_GENERIC;
        }
        pos += (double)r.size * 0.5 / e;
        numframes += 1.;
        if (!paulstretch_length_fits(r, numframes)) {
            object_error(x, "Stretched sound too long");
            return ORVO_ERR_GENERIC;
        }
    } while (pos < (double)r.frames);
    orvo_envelope_iterator_reset(&it);
    r.positions.envelope = &it;
    return paulstretch_render(r, numframes);
}
