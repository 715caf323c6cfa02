// Buffer primitives (format through the buffer~'s own messages, format copy,
// clone) and the constant-factor Paulstretch engine.
#include "orvo.commons.h"

#include "lumo_fft.h"
#include "lumo_math_utilities.h"
#include "orvo.utils.h"

#include <climits>
#include <cmath>

// --- format ---

t_orvo_err orvo_buffers_check(std::initializer_list<const t_buffer_obj*> buffers)
{
    for (const t_buffer_obj* b : buffers)
        if (!b)
            return ORVO_ERR_NO_BUFFER;
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_array_check(long count, t_buffer_obj* const* buffers)
{
    if (count > 0 && !buffers)
        return ORVO_ERR_NO_BUFFER;
    for (long i = 0; i < count; i++)
        if (!buffers[i])
            return ORVO_ERR_NO_BUFFER;
    return ORVO_ERR_NONE;
}

namespace {

// Asks the buffer~ itself, by one of its messages, for a change of format.
t_orvo_err orvo_buffer_send(t_buffer_obj* buffer, const char* selector, short ac, t_atom* av)
{
    if (t_orvo_err err = orvo_buffers_check({buffer}))
        return err;
    typedmess(buffer, gensym(selector), ac, av);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_send_float(t_buffer_obj* buffer, const char* selector, double value)
{
    t_atom av;
    atom_setfloat(&av, value);
    return orvo_buffer_send(buffer, selector, 1, &av);
}

}  // namespace

t_atom_long orvo_buffer_get_size_samps(t_object*, t_buffer_obj* buffer)
{
    return buffer_getframecount(buffer);
}

double orvo_buffer_get_size_ms(t_object* x, t_buffer_obj* buffer)
{
    return 1000. * (double)orvo_buffer_get_size_samps(x, buffer) / orvo_buffer_get_sr(x, buffer);
}

double orvo_buffer_get_sr(t_object*, t_buffer_obj* buffer)
{
    return buffer_getsamplerate(buffer);
}

t_atom_long orvo_buffer_get_numchannels(t_object*, t_buffer_obj* buffer)
{
    return buffer_getchannelcount(buffer);
}

t_orvo_err orvo_buffer_set_size(t_object*, t_buffer_obj* buffer, long frames)
{
    t_atom av;
    atom_setlong(&av, frames);
    return orvo_buffer_send(buffer, "sizeinsamps", 1, &av);
}

t_orvo_err orvo_buffer_set_sr(t_object*, t_buffer_obj* buffer, double sr)
{
    return orvo_buffer_send_float(buffer, "sr", sr);
}

t_orvo_err orvo_buffer_set_size_and_numchannels(t_object*, t_buffer_obj* buffer, long frames, long channels)
{
    t_atom av[2];
    atom_setlong(av, frames);
    atom_setlong(av + 1, channels);
    return orvo_buffer_send(buffer, "sizeinsamps", 2, av);
}

t_orvo_err orvo_buffer_set_numchannels(t_object* x, t_buffer_obj* buffer, long channels)
{
    if (t_orvo_err err = orvo_buffers_check({buffer}))
        return err;
    return orvo_buffer_set_size_and_numchannels(x, buffer, orvo_buffer_get_size_samps(x, buffer), channels);
}

t_orvo_err orvo_buffer_crop_ms_inplace_maxapi(t_object*, t_buffer_obj* buffer, double start_ms, long end_ms)
{
    t_atom av[2];
    atom_setfloat(av, start_ms);
    atom_setfloat(av + 1, (double)end_ms);
    return orvo_buffer_send(buffer, "crop", 2, av);
}

t_orvo_err orvo_buffer_normalize_inplace(t_object*, t_buffer_obj* buffer, double level)
{
    return orvo_buffer_send_float(buffer, "normalize", level);
}

t_orvo_err orvo_buffer_copy_format(t_object* x, t_buffer_obj* source, t_buffer_obj* dest)
{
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

t_orvo_err orvo_buffer_clone(t_object* x, t_buffer_obj* source, t_buffer_obj* dest)
{
    if (t_orvo_err err = orvo_buffers_check({source, dest}))
        return err;
    if (source == dest)
        return ORVO_ERR_NONE;

    float* src = buffer_locksamples(source);
    if (!src) {
        object_error(x, "Can't read from buffer");
        return ORVO_ERR_CANT_READ;
    }
    t_atom_long channels = orvo_buffer_get_numchannels(x, source);
    t_atom_long frames = orvo_buffer_get_size_samps(x, source);
    orvo_buffer_copy_format(x, source, dest);
    orvo_buffer_set_size(x, dest, frames);

    float* dst = buffer_locksamples(dest);
    if (!dst) {
        object_error(x, "Can't write to buffer");
        buffer_unlocksamples(source);
        return ORVO_ERR_CANT_WRITE;
    }
    // A buffer that could not take the size asked for is not written past its end.
    if (buffer_getframecount(dest) < frames || buffer_getchannelcount(dest) != channels) {
        object_error(x, "Can't write to buffer");
        buffer_unlocksamples(dest);
        buffer_unlocksamples(source);
        return ORVO_ERR_CANT_WRITE;
    }
    sysmem_copyptr(src, dst, (long)(channels * frames * (t_atom_long)sizeof(float)));
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    buffer_unlocksamples(source);
    return ORVO_ERR_NONE;
}

// --- the Paulstretch engine ---

long optimize_windowsize(long n)
{
    for (long candidate = n;; candidate++) {
        long rest = candidate;
        while (rest % 2 == 0 && rest > 0)
            rest /= 2;
        while (rest % 3 == 0 && rest > 0)
            rest /= 3;
        while (rest % 5 == 0 && rest > 0)
            rest /= 5;
        if (rest < 2)
            return candidate;
    }
}

namespace {

const double PAULSTRETCH_MIN_FACTOR = 0.00001;
const double PAULSTRETCH_TWO_PI = 6.283185307179586;
// Largest sample memory, in bytes, that a destination is asked to hold
// (64 GiB); it also bounds the frame count of the envelope's first pass.
const double PAULSTRETCH_MAX_BYTES = 68719476736.;

// Everything one call allocates, so that every exit frees the same way.
struct paulstretch_work {
    float* copy = nullptr;
    float* window = nullptr;
    kiss_fft_cpx* in = nullptr;
    kiss_fft_cpx* out = nullptr;
    double* phases = nullptr;
    lumo_fft_cfg forward = nullptr;
    lumo_fft_cfg inverse = nullptr;
};

void paulstretch_work_free(paulstretch_work& w)
{
    lumo_fft_free(w.forward);
    lumo_fft_free(w.inverse);
    sysmem_freeptr(w.in);
    sysmem_freeptr(w.out);
    sysmem_freeptr(w.phases);
    sysmem_freeptr(w.copy);
    sysmem_freeptr(w.window);
}

// A straight fade to silence over the last 50 ms (at least 16 samples); a
// shorter sound takes the tail of the same line.
void paulstretch_fade_out(float* samples, t_atom_long frames, t_atom_long channels, double sr)
{
    double fade = 0.05 * sr;
    t_atom_long length = fade > 16. ? (t_atom_long)fade : 16;
    t_atom_long start = frames > length ? frames - length : 0;
    for (t_atom_long c = 0; c < channels; c++)
        for (t_atom_long f = start; f < frames; f++)
            samples[f * channels + c] = (float)(samples[f * channels + c] *
                                                rescale((double)f, (double)(frames - length), (double)(frames - 1), 1., 0.));
}

void paulstretch_fill_window(float* window, long size)
{
    for (long k = 0; k < size; k++) {
        double x = rescale((double)k, 0., (double)(size - 1), -1., 1.);
        window[k] = (float)pow(1. - x * x, 1.25);
    }
}

// One grain of one channel: windowed input, then (spectral) magnitudes kept
// with random phases and windowed again, left in w.in's real parts.
void paulstretch_grain(paulstretch_work& w, long size, const float* copy, t_atom_long frames, t_atom_long channels,
                       t_atom_long start, t_atom_long channel, char spectral)
{
    kiss_fft_cpx* in = w.in;
    for (long k = 0; k < size; k++) {
        t_atom_long f = start + k;
        in[k].r = f < frames ? (double)(copy[f * channels + channel] * w.window[k]) : 0.;
        in[k].i = 0.;
    }
    if (!spectral)
        return;
    kiss_fft_cpx* out = w.out;
    lumo_fft_kiss(w.forward, (int)size, 0, in, out);
    // The phases are drawn first, bin by bin as the sequence requires, so that
    // the polar conversions that follow do not wait on the generator's lock.
    for (long k = 0; k < size; k++)
        w.phases[k] = random_double_in_range(0., PAULSTRETCH_TWO_PI);
    lumo_fft_randomize_phases(out, w.phases, size);
    lumo_fft_kiss(w.inverse, (int)size, 1, out, in);
    for (long k = 0; k < size; k++)
        in[k].r *= w.window[k];
}


// The shared stages of both engines. A stage that fails has posted what it
// must and left nothing locked; the caller frees the work.
struct paulstretch_run {
    t_object* x;
    t_buffer_obj* source;
    t_buffer_obj* dest;
    char spectral;
    double sr;
    t_atom_long channels;
    t_atom_long frames;
    long size;  // W
    long hop;   // H
    t_atom_long numframes;
    t_atom_long len;
    float* dst;
    paulstretch_work w;
};

// Copies the source out under its lock and lets it go at once, so that the
// destination may be the source.
t_orvo_err paulstretch_copy_source(paulstretch_run& r)
{
    if (!r.source || !r.dest)
        return ORVO_ERR_NO_BUFFER;
    float* src = buffer_locksamples(r.source);
    if (!src) {
        object_error(r.x, "Can't read from buffer");
        return ORVO_ERR_CANT_READ;
    }
    r.sr = buffer_getsamplerate(r.source);
    r.channels = buffer_getchannelcount(r.source);
    r.frames = buffer_getframecount(r.source);
    long bytes = (long)(r.channels * r.frames * (t_atom_long)sizeof(float));
    r.w.copy = (float*)sysmem_newptr(bytes);
    if (!r.w.copy) {
        buffer_unlocksamples(r.source);
        return ORVO_ERR_GENERIC;
    }
    sysmem_copyptr(src, r.w.copy, bytes);
    buffer_unlocksamples(r.source);
    return ORVO_ERR_NONE;
}

// W from the size search, rounded down to even, and H; then the fade-out.
t_orvo_err paulstretch_window_size(paulstretch_run& r, long windowsize)
{
    // The transform size must be a 32-bit int, and the search must not run past it.
    if (windowsize > INT_MAX) {
        object_error(r.x, "Window size too large");
        return ORVO_ERR_GENERIC;
    }
    long size = optimize_windowsize(windowsize > 16 ? windowsize : 16);
    size -= size % 2;
    if (size > INT_MAX) {
        object_error(r.x, "Window size too large");
        return ORVO_ERR_GENERIC;
    }
    r.size = size;
    r.hop = size / 2;
    paulstretch_fade_out(r.w.copy, r.frames, r.channels, r.sr);
    return ORVO_ERR_NONE;
}

// Whether n frames give an output that the destination may be asked to hold.
bool paulstretch_length_fits(const paulstretch_run& r, double numframes)
{
    double len = (double)r.size + (double)r.hop * (numframes - 1.);
    return len * (double)(r.channels > 0 ? r.channels : 1) * (double)sizeof(float) <= PAULSTRETCH_MAX_BYTES;
}

// Format and length of the destination, the window, the destination's lock
// and the working blocks; the destination is zeroed and stays locked.
t_orvo_err paulstretch_prepare_dest(paulstretch_run& r)
{
    r.len = r.size + r.hop * (r.numframes - 1);
    if (r.dest != r.source)
        orvo_buffer_copy_format(r.x, r.source, r.dest);
    orvo_buffer_set_size(r.x, r.dest, (long)r.len);

    r.w.window = (float*)sysmem_newptr(r.size * (long)sizeof(float));
    if (!r.w.window)
        return ORVO_ERR_GENERIC;
    paulstretch_fill_window(r.w.window, r.size);

    r.dst = buffer_locksamples(r.dest);
    if (!r.dst) {
        object_error(r.x, "Can't write to buffer");
        return ORVO_ERR_CANT_WRITE;
    }
    // A destination that did not get the size asked for is not written past its end.
    if (buffer_getframecount(r.dest) < r.len || buffer_getchannelcount(r.dest) != r.channels) {
        buffer_unlocksamples(r.dest);
        object_error(r.x, "Can't write to buffer");
        return ORVO_ERR_CANT_WRITE;
    }

    long size = r.size;
    r.w.in = (kiss_fft_cpx*)sysmem_newptrclear(size * (long)sizeof(kiss_fft_cpx));
    r.w.out = (kiss_fft_cpx*)sysmem_newptr(size * (long)sizeof(kiss_fft_cpx));
    r.w.phases = (double*)sysmem_newptr(size * (long)sizeof(double));
    if (r.w.in && r.w.out && r.w.phases) {
        r.w.forward = lumo_fft_alloc((int)size, 0);
        if (r.w.forward)
            r.w.inverse = lumo_fft_alloc((int)size, 1);
    }
    if (!r.w.inverse) {
        buffer_unlocksamples(r.dest);
        return ORVO_ERR_GENERIC;
    }
    for (t_atom_long k = 0; k < r.channels * r.len; k++)
        r.dst[k] = 0.f;
    return ORVO_ERR_NONE;
}

// Frame i at input position pos, every channel, added at output frame i * H.
void paulstretch_frame(paulstretch_run& r, t_atom_long i, double pos)
{
    t_atom_long start = (t_atom_long)floor(pos);
    float* grain_dst = r.dst + i * r.hop * r.channels;
    for (t_atom_long c = 0; c < r.channels; c++) {
        paulstretch_grain(r.w, r.size, r.w.copy, r.frames, r.channels, start, c, r.spectral);
        for (long k = 0; k < r.size; k++)
            grain_dst[k * r.channels + c] = (float)((double)grain_dst[k * r.channels + c] + r.w.in[k].r);
    }
}

// A run between the two buffers, the source already copied out.
t_orvo_err paulstretch_begin(paulstretch_run& r, t_object* x, t_buffer_obj* source, t_buffer_obj* dest, char spectral)
{
    r.x = x;
    r.source = source;
    r.dest = dest;
    r.spectral = spectral;
    return paulstretch_copy_source(r);
}

void paulstretch_finish(paulstretch_run& r)
{
    buffer_setdirty(r.dest);
    buffer_unlocksamples(r.dest);
}

}  // namespace

t_orvo_err orvo_buffer_paulstretch(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double factor,
                                   long windowsize, char spectral)
{
    paulstretch_run r = {};
    t_orvo_err err = paulstretch_begin(r, x, source, dest, spectral);
    if (err) {
        paulstretch_work_free(r.w);
        return err;
    }

    if (factor < PAULSTRETCH_MIN_FACTOR) {
        object_warn(x, "Stretch factor cannot be less than %f", PAULSTRETCH_MIN_FACTOR);
        factor = PAULSTRETCH_MIN_FACTOR;
    }
    if (!std::isfinite(factor)) {
        object_error(x, "Stretch factor must be a finite number");
        paulstretch_work_free(r.w);
        return ORVO_ERR_GENERIC;
    }
    err = paulstretch_window_size(r, windowsize);
    if (err) {
        paulstretch_work_free(r.w);
        return err;
    }

    double step = (double)r.size * 0.5 / factor;
    double numframes = ceil((double)r.frames / step);
    if (numframes < 1.)
        numframes = 1.;
    if (!paulstretch_length_fits(r, numframes)) {
        object_error(x, "Stretched sound too long");
        paulstretch_work_free(r.w);
        return ORVO_ERR_GENERIC;
    }
    r.numframes = (t_atom_long)numframes;

    err = paulstretch_prepare_dest(r);
    if (err) {
        paulstretch_work_free(r.w);
        return err;
    }
    double pos = 0.;
    for (t_atom_long i = 0; i < r.numframes; i++, pos += step)
        paulstretch_frame(r, i, pos);
    paulstretch_finish(r);
    paulstretch_work_free(r.w);
    return ORVO_ERR_NONE;
}

namespace {

// The factor at an input position, raised to the smallest one; the warning
// is posted once, by the first pass.
double paulstretch_envelope_factor(t_orvo_envelope_iterator* it, double pos, t_atom_long frames, bool* warned,
                                   t_object* x)
{
    double e = orvo_envelope_iterator_walk_interp(it, (long)pos, (long)frames);
    if (e < PAULSTRETCH_MIN_FACTOR) {
        if (warned && !*warned) {
            object_warn(x, "Stretch factor cannot be less than %f", PAULSTRETCH_MIN_FACTOR);
            *warned = true;
        }
        e = PAULSTRETCH_MIN_FACTOR;
    }
    return e;
}

}  // namespace

t_orvo_err orvo_buffer_paulstretch_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_llll* envelope,
                                            long windowsize, char spectral)
{
    paulstretch_run r = {};
    t_orvo_err err = paulstretch_begin(r, x, source, dest, spectral);
    if (!err)
        err = paulstretch_window_size(r, windowsize);
    if (err) {
        paulstretch_work_free(r.w);
        return err;
    }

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
            paulstretch_work_free(r.w);
            return ORVO_ERR_GENERIC;
        }
        pos += (double)r.size * 0.5 / e;
        numframes += 1.;
        if (!paulstretch_length_fits(r, numframes)) {
            object_error(x, "Stretched sound too long");
            paulstretch_work_free(r.w);
            return ORVO_ERR_GENERIC;
        }
    } while (pos < (double)r.frames);
    r.numframes = (t_atom_long)numframes;
    orvo_envelope_iterator_reset(&it);

    err = paulstretch_prepare_dest(r);
    if (err) {
        paulstretch_work_free(r.w);
        return err;
    }
    pos = 0.;
    for (t_atom_long i = 0; i < r.numframes; i++) {
        paulstretch_frame(r, i, pos);
        pos += (double)r.size * 0.5 / paulstretch_envelope_factor(&it, pos, r.frames, nullptr, x);
    }
    paulstretch_finish(r);
    paulstretch_work_free(r.w);
    return ORVO_ERR_NONE;
}
